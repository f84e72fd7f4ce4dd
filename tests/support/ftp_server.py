#!/usr/bin/python3
"""A loopback FTP server for the updater's tests (Debian's python3-pyftpdlib).

Serves ROOT to one user, binds 127.0.0.1 on a free port, writes the port into PORT_FILE and exits by itself after
LIFETIME seconds. Modes: "normal"; "stall": a RETR is answered and then never sent; "throttle": files
go out at about 64 KiB a second.
"""
import argparse
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class StallingHandler(FTPHandler):
    def ftp_RETR(self, file):
        self.respond("150 File status okay. About to open data connection.")
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--mode", default="normal", choices=["normal", "stall", "throttle"])
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")
    handler = StallingHandler if args.mode == "stall" else FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    if args.mode == "throttle":
        dtp = ThrottledDTPHandler
        dtp.write_limit = 64 * 1024
        handler.dtp_handler = dtp

    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    temporary = args.port_file + ".part"
    with open(temporary, "w") as out:
        out.write(str(port))
    os.replace(temporary, args.port_file)

    # Ends by itself, whatever the test that started it does.
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    sys.exit(main())
