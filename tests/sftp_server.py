"""An SFTP server for the tests (asyncssh): one user, one folder, on 127.0.0.1.

The user logs in with the password, or with the key in --authorized-key when given. Paths that do
not start with "/" are taken from the user's home folder, home/USER inside --root; absolute ones
from --root. The host key is made at start and its public line written to --host-key-out.
Prints the port it listens on as its first line, then serves until killed. Logins and file
operations go to the log file, one per line (never the password).
"""
import argparse
import asyncio
import os
import posixpath
import sys

import asyncssh

parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--user", required=True)
parser.add_argument("--password", default="")
parser.add_argument("--authorized-key", default="")
parser.add_argument("--host-key-out", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--no-rename", action="store_true", help="every rename is refused")
parser.add_argument("--stall-writes", action="store_true",
                    help="at a file's first data the server freezes: it reads and answers nothing more")
args = parser.parse_args()

log = open(args.log, "a", buffering=1, encoding="utf-8")
home = "/home/" + args.user
os.makedirs(os.path.join(args.root, home[1:]), exist_ok=True)


class Server(asyncssh.SSHServer):
    def connection_made(self, conn):
        log.write("CONNECT\n")

    def connection_lost(self, exc):
        log.write("DISCONNECT\n")

    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return bool(args.password)

    def validate_password(self, username, password):
        ok = username == args.user and password == args.password
        log.write("AUTH password %s\n" % ("ok" if ok else "refused"))
        return ok


class Files(asyncssh.SFTPServer):
    def __init__(self, chan):
        super().__init__(chan, chroot=args.root.encode())

    def map_path(self, path):
        if not path.startswith(b"/"):
            path = posixpath.join(home.encode(), path)
        return super().map_path(path)

    def open(self, path, pflags, attrs):
        opened = super().open(path, pflags, attrs)
        if pflags & asyncssh.FXF_WRITE:
            log.write("WRITE %s\n" % path.decode())
        return opened

    async def write(self, file_obj, offset, data):
        if args.stall_writes:
            # As a server whose disk hangs: nothing more is read from the client, nothing answered.
            log.write("WITHHELD WRITE\n")
            self._chan.get_extra_info("connection")._transport.pause_reading()
            await asyncio.Event().wait()
        return super().write(file_obj, offset, data)

    def rename(self, oldpath, newpath):
        log.write("RENAME %s %s\n" % (oldpath.decode(), newpath.decode()))
        if args.no_rename:
            raise asyncssh.SFTPPermissionDenied("Rename not allowed here")
        if os.path.exists(self.map_path(newpath)):
            raise asyncssh.SFTPFailure("File already exists")
        return super().rename(oldpath, newpath)

    def remove(self, path):
        log.write("REMOVE %s\n" % path.decode())
        return super().remove(path)

    def mkdir(self, path, attrs):
        log.write("MKDIR %s\n" % path.decode())
        return super().mkdir(path, attrs)


async def main():
    host_key = asyncssh.generate_private_key("ssh-ed25519")
    with open(args.host_key_out, "w") as out:
        out.write(host_key.export_public_key().decode())
    authorized = asyncssh.read_authorized_keys(args.authorized_key) if args.authorized_key else None
    server = await asyncssh.listen("127.0.0.1", 0, server_host_keys=[host_key], server_factory=Server,
                                   authorized_client_keys=authorized, sftp_factory=Files,
                                   allow_scp=False)
    print(server.sockets[0].getsockname()[1], flush=True)
    sys.stdout.close()
    await asyncio.Event().wait()


asyncio.run(main())
