"""A pyftpdlib server for the client tests: one user with a home directory, on 127.0.0.1.

Usage: peer_ftpd.py HOME USER PASSWORD. Prints the port it listens on, then serves until killed.
It accepts a PORT naming another host's address, as a server taking part in a server-to-server
copy must.
"""

import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    home, user, password = sys.argv[1:4]
    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")

    class Handler(FTPHandler):
        permit_foreign_addresses = True

    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
