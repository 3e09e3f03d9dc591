"""An FTP server for the tests: one user with write rights on one folder, on 127.0.0.1.

Prints the port it listens on as its first line, then serves until killed. Every command it
gets goes to the log file, one per line (a password as "PASS" alone), and so do the sessions'
"CONNECT" and "DISCONNECT", so a test can read the order of things and whether sessions overlap.
"""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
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
args = parser.parse_args()

log = open(args.log, "a", buffering=1, encoding="utf-8")


class Dtp(ThrottledDTPHandler if args.rate > 0 else DTPHandler):
    read_limit = args.rate
    aborts_left = 1 if args.abort_after >= 0 else 0

    def handle_read(self):
        super().handle_read()
        self.abort_when_due()

    handle_read_event = handle_read

    def abort_when_due(self):
        if Dtp.aborts_left and not self._closed and self.receive and self.tot_bytes_received >= args.abort_after:
            Dtp.aborts_left -= 1
            log.write("ABORT DATA\n")
            # What a server answers when the data connection breaks.
            self._resp = ("426 Connection closed; transfer aborted.", lambda *_: None)
            self.close()


class Handler(FTPHandler):
    dtp_handler = Dtp
    auth_failed_timeout = 0.1

    def on_connect(self):
        log.write("CONNECT\n")

    def on_disconnect(self):
        log.write("DISCONNECT\n")

    def pre_process_command(self, line, cmd, arg):
        log.write("PASS\n" if cmd == "PASS" else line + "\n")
        super().pre_process_command(line, cmd, arg)


config_logging(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
Handler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
sys.stdout.close()
server.serve_forever()
