"""Symbolic links in the components of a path: a link that leads out of the directory granting a
right leads nowhere, whatever the command; links that stay inside keep working; and a directory
swapped for a link while the anonymous user works in it never shows what lies outside."""

import ctypes
import os
import threading
import time
import unittest

from ftptest import ServerTest, read_file, snapshot, write_file

AT_FDCWD = -100
RENAME_EXCHANGE = 2


def wd(path):
    return f'250 "{path}" is working directory'


class NamedUserLinks(ServerTest):
    # Bob may write in his home only; lnk and up lead out of it, in stays inside.
    def setUp(self):
        super().setUp()
        server = self.server
        os.symlink(server.outside, server.home + "lnk")
        os.symlink("../outside", server.home + "up")
        os.makedirs(server.home + "docs")
        write_file(server.home + "docs/a.txt", b"12345")
        os.symlink("docs", server.home + "in")
        write_file(server.home + "mine.txt", b"mine")
        os.makedirs(server.outside + "emptydir")
        os.utime(server.outside + "secret.txt", (1000, 1000))
        self.before = snapshot(server.outside)

    def test_no_command_goes_through_a_link_that_leads_out(self):
        home = self.server.home
        ctl = self.server.session()
        for link in ("lnk", "up", "in/../lnk"):
            with self.subTest(link=link):
                self.assertReplies(ctl, [
                    (f"CWD {home}", wd(home)),
                    (f"SIZE {link}/secret.txt", "550 Not a regular file"),
                    (f"MDTM {link}/secret.txt", "550 Not a regular file"),
                    (f"MLST {link}/secret.txt", "550 No such file or directory"),
                    (f"MFMT 20200101000000 {link}/secret.txt", "550 Not a regular file"),
                    (f"MKD {link}/newdir", "550 Invalid argument"),
                    (f"MKD {link}/a/b", "550 Invalid argument"),
                    (f"RMD {link}/emptydir", "550 Invalid directory"),
                    (f"DELE {link}/secret.txt", "550 Invalid file-name"),
                    (f"RNFR {link}/secret.txt", "550 Invalid file-from-name"),
                    ("RNFR mine.txt", "350 RNFR OK, use RNTO xxxx"),
                    (f"RNTO {link}/stolen.txt", "550 File can't be renamed"),
                    (f"XCWD {link}/emptydir", "550 Invalid directory"),
                    (f"CWD {link}", "550 Invalid directory"),
                ])
                self.assertAlive(ctl)
        self.assertEqual(snapshot(self.server.outside), self.before)
        self.assertEqual(os.stat(self.server.outside + "secret.txt").st_mtime, 1000)
        self.assertEqual(read_file(self.server.home + "mine.txt"), b"mine")

    def test_links_that_stay_inside_keep_working(self):
        home = self.server.home
        ctl = self.server.session()
        self.assertReplies(ctl, [
            ("SIZE in/a.txt", "213 5"),
            ("MKD in/new", '257 "' + home + 'in/new" Created'),
            ("RNFR mine.txt", "350 RNFR OK, use RNTO xxxx"),
            ("RNTO in/moved.txt", "250 Rename OK"),
            ("CWD in", wd(home + "in/")),
        ])
        self.assertTrue(os.path.isdir(home + "docs/new"))
        self.assertEqual(read_file(home + "docs/moved.txt"), b"mine")
        # A parent replaced by a link that leads out is not entered by CDUP either.
        self.assertEqual(ctl.cmd("CWD " + home + "docs/new"), wd(home + "docs/new/"))
        os.rename(home + "docs", home + "docs.old")
        os.symlink(self.server.outside, home + "docs")
        self.assertEqual(ctl.cmd("CDUP"), "550 Invalid directory")
        self.assertEqual(ctl.cmd("XCUP"), "550 Invalid directory")
        self.assertEqual(ctl.cmd("PWD"), f'257 "{home}docs/new/" is directory')


class AnonymousRootRace(ServerTest):
    def test_a_directory_swapped_for_a_link_never_shows_the_outside(self):
        # pub/swap is a directory half of the time and a link to the outside the other half;
        # the inside file and the outside one differ in size.
        server = self.server
        os.makedirs(server.anon + "pub/swap")
        write_file(server.anon + "pub/swap/file.txt", b"12345")
        os.makedirs(server.outside + "swap")
        write_file(server.outside + "swap/file.txt", b"outside the anonymous root")
        os.symlink(server.outside + "swap", server.anon + "pub/link")
        libc = ctypes.CDLL(None, use_errno=True)
        a = (server.anon + "pub/swap").encode()
        b = (server.anon + "pub/link").encode()
        stop = threading.Event()

        def swap():
            for _ in range(2_000_000):
                if stop.is_set():
                    return
                libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)

        swapper = threading.Thread(target=swap, daemon=True)
        swapper.start()
        try:
            ctl = server.session("anonymous", "x")
            replies = set()
            deadline = time.monotonic() + 20
            for _ in range(1000):
                if time.monotonic() > deadline:
                    break
                replies.add(ctl.cmd("SIZE /pub/swap/file.txt"))
        finally:
            stop.set()
            swapper.join(10)
        self.assertLessEqual(replies, {"213 5", "550 Not a regular file"})
        self.assertIn("213 5", replies)


if __name__ == "__main__":
    unittest.main()
