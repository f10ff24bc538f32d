"""Confine=YES: a named user's home directory is its root, as the anonymous root is the anonymous
user's; clients that name absolute paths then work. A user without the key keeps seeing the
local paths."""

import io
import os
import unittest

from ftptest import ServerTest, read_file, write_file


def wd(path):
    return f'250 "{path}" is working directory'


class ConfinedUser(ServerTest):
    settings = {
        "Carol": {"Password": "pw", "HomeDir": "{home}", "Confine": "YES",
                  "ReadOnlyDirs": "{base}", "ReadWriteDirs": "{home}"},
        "Aliases": {"Out": "{outside}"},
    }

    def test_home_is_the_root(self):
        home = self.server.home
        write_file(home + "a.txt", b"12345")
        ctl = self.server.session("carol", "pw")
        self.assertReplies(ctl, [
            ("PWD", '257 "/" is directory'),
            ("MKD /docs", '257 "/docs" Created'),
            ("CWD /docs", wd("/docs/")),
            ("CDUP", wd("/")),
            ("CDUP", "500 Invalid directory"),
            ("CWD ..", wd("/")),
            ("CWD /out", "550 Invalid directory"),  # an alias outside the home
            ("CWD " + self.server.outside, "550 Invalid directory"),
            ("SIZE /a.txt", "213 5"),
            ("SIZE ../outside/secret.txt", "550 Not a regular file"),
            ("SIZE /../outside/secret.txt", "550 Not a regular file"),
        ])
        self.assertTrue(ctl.cmd("MLST /docs").startswith("250-Listing /docs/\n"))
        self.assertTrue(os.path.isdir(home + "docs"))
        # Bob has no Confine key: his paths stay local, as before.
        self.assertEqual(self.server.session().cmd("PWD"), f'257 "{home}" is directory')

    def test_clients_that_name_absolute_paths(self):
        home = self.server.home
        os.makedirs(home + "docs")
        write_file(home + "docs/a.txt", b"12345")
        ftp = self.server.ftp("carol", "pw")
        self.assertEqual(ftp.pwd(), "/")
        got = io.BytesIO()
        ftp.retrbinary("RETR /docs/a.txt", got.write)
        self.assertEqual(got.getvalue(), b"12345")
        ftp.storbinary("STOR /docs/b.txt", io.BytesIO(b"uploaded"))
        self.assertEqual(read_file(home + "docs/b.txt"), b"uploaded")
        self.assertEqual(sorted(ftp.nlst("/docs")), ["/docs/a.txt", "/docs/b.txt"])
        self.assertEqual(ftp.size("/docs/b.txt"), 8)


if __name__ == "__main__":
    unittest.main()
