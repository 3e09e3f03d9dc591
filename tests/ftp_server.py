"""An FTP server for the tests: one user with write rights on one folder, on 127.0.0.1.

Prints the port it listens on as its first line, then serves until killed. Every command it
gets goes to the log file, one per line (a password as "PASS" alone), and so do the sessions'
"CONNECT" and "DISCONNECT", so a test can read the order of things and whether sessions overlap.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--user", required=True)
parser.add_argument("--password", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--rate", type=int, default=0, help="bytes per second a data connection reads")
parser.add_argument("--abort-after", type=int, default=-1,
                    help="the first upload's data connection is closed after that many bytes")
parser.add_argument("--tls-cert", default="",
                    help="explicit TLS required on control and data; a self-signed certificate and its "
                         "key are made in this PEM file when it does not exist")
parser.add_argument("--no-rename", action="store_true", help="every rename is refused")
parser.add_argument("--refuse-login", action="store_true", help="every login is refused, in two lines")
parser.add_argument("--withhold-226", action="store_true",
                    help="an upload's data is taken but its final reply never comes: the session falls "
                         "silent, as a hung server does")
parser.add_argument("--disk-full", action="store_true", help="every upload is refused for want of room")
args = parser.parse_args()


def make_certificate(path):
    from OpenSSL import crypto
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.get_subject().CN = "pixamoor-test"
    cert.set_serial_number(1)
    cert.gmtime_adj_notBefore(-60)
    cert.gmtime_adj_notAfter(86400)
    cert.set_issuer(cert.get_subject())
    cert.set_pubkey(key)
    cert.sign(key, "sha256")
    with open(path, "wb") as out:
        out.write(crypto.dump_certificate(crypto.FILETYPE_PEM, cert))
        out.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))


if args.tls_cert and not os.path.exists(args.tls_cert):
    make_certificate(args.tls_cert)

log = open(args.log, "a", buffering=1, encoding="utf-8")


class Dtp(TLS_DTPHandler if args.tls_cert else ThrottledDTPHandler if args.rate > 0 else DTPHandler):
    read_limit = args.rate
    aborts_left = 1 if args.abort_after >= 0 else 0

    def handle_read(self):
        super().handle_read()
        self.abort_when_due()

    if not args.tls_cert:  # TLS reads through its own handshake-aware event
        handle_read_event = handle_read

    def readable(self):
        # pyftpdlib closes a data connection that speaks before the transfer command; a TLS
        # client's handshake does, so it is read while the handshake runs.
        if getattr(self, "_ssl_accepting", False):
            return True
        return super().readable()

    def abort_when_due(self):
        if Dtp.aborts_left and not self._closed and self.receive and self.tot_bytes_received >= args.abort_after:
            Dtp.aborts_left -= 1
            log.write("ABORT DATA\n")
            # What a server answers when the data connection breaks.
            self._resp = ("426 Connection closed; transfer aborted.", lambda *_: None)
            self.close()


class Handler(TLS_FTPHandler if args.tls_cert else FTPHandler):
    dtp_handler = Dtp
    auth_failed_timeout = 0.1
    if args.tls_cert:
        certfile = args.tls_cert
        tls_control_required = True
        tls_data_required = True

    def ftp_PASS(self, line):
        if args.refuse_login:
            self.respond("530-This camera account is closed.\r\n530 Ask the webmaster to open it again.")
            return
        super().ftp_PASS(line)

    def ftp_STOR(self, file, mode="w"):
        if args.disk_full:
            self.respond("452 Insufficient storage space on the server.")
            return
        return super().ftp_STOR(file, mode)

    def ftp_RNFR(self, path):
        if args.no_rename:
            self.respond("550 Renaming is not allowed here.")
            return
        super().ftp_RNFR(path)

    silent = False

    def respond(self, resp, *rest, **named):
        if self.silent:
            return
        if args.withhold_226 and resp.startswith("226"):
            log.write("WITHHELD 226\n")
            self.silent = True
            return
        super().respond(resp, *rest, **named)

    def on_connect(self):
        log.write("CONNECT\n")

    def on_disconnect(self):
        log.write("DISCONNECT\n")

    def pre_process_command(self, line, cmd, arg):
        log.write("PASS\n" if cmd == "PASS" else line + "\n")
        super().pre_process_command(line, cmd, arg)

    def on_file_received(self, file):
        log.write("RECEIVED %s\n" % os.path.relpath(file, args.root))


config_logging(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
Handler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
sys.stdout.close()
server.serve_forever()
