"""A pyftpdlib server for the client tests: one user with a home directory, on 127.0.0.1.

Usage: peer_ftpd.py HOME USER PASSWORD [CERT KEY]. Prints the port it listens on, then serves until
killed. With CERT and KEY it offers explicit TLS (AUTH TLS, PROT P), through pyOpenSSL.
It accepts a PORT naming another host's address, as a server taking part in a server-to-server
copy must.
"""

import logging
import sys

from pyftpdlib import handlers
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


# pyftpdlib 1.5.7 (Debian) fault: an ActiveDTP (a PORT data connection's connector) keeps its
# descriptor number after handing the socket on and unregisters that number again when its
# session closes or sends PORT/PASV; by then another session may own the number, which is then
# never answered again (upstream pull request #657). Only its own registration is removed.
def _del_channel(self, map=None):
    if self._fileno is not None and self.ioloop.socket_map.get(self._fileno) is self:
        self.ioloop.unregister(self._fileno)


handlers.ActiveDTP.del_channel = _del_channel


def main():
    home, user, password = sys.argv[1:4]
    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")
    base = FTPHandler
    if len(sys.argv) > 5:
        from pyftpdlib.handlers import TLS_FTPHandler

        base = TLS_FTPHandler
        base.certfile, base.keyfile = sys.argv[4:6]

    class Handler(base):
        permit_foreign_addresses = True

    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
