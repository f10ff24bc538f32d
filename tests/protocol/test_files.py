"""Directory and file commands on real files: CWD, CDUP, PWD, XPWD, MKD, RMD, DELE, RNFR, RNTO,
the rights of read-only and read-write directories, aliases, and the confinement of the
anonymous user to its root."""

import os
import unittest

from ftptest import ServerTest, read_file, snapshot, write_file

WRONG = "550 Wrong command or Syntax error"
DENIED = "550 Access denied"


def wd(path):
    return f'250 "{path}" is working directory'


def pwd(path):
    return f'257 "{path}" is directory'


class NamedUserFiles(ServerTest):
    """Bob's home is read-write; home/ro/ is read-only; the server's other trees give no rights."""

    def setUp(self):
        super().setUp()
        h = self.h = self.server.home
        for d in ("sub/deeper", "Mixed", "RO", "ro/empty"):
            os.makedirs(h + d)
        for name, data in (("file.txt", b"file"), ("lower.txt", b"lower"), ("ro/inro.txt", b"ro"),
                           ("a.txt", b"alpha"), ("exists.txt", b"exists"), ("sub/x.txt", b"x")):
            write_file(h + name, data)
        self.ctl = self.server.session()

    def test_cwd_cdup_pwd(self):
        h = self.h
        self.assertReplies(self.ctl, [
            ("PWD", pwd(h)),
            ("CWD sub", wd(h + "sub/")),
            ("XPWD", pwd(h + "sub/")),
            ("CWD deeper/", wd(h + "sub/deeper/")),
            ("CDUP", wd(h + "sub/")),
            ("CWD ..", wd(h)),
            ("CWD missing", "550 Invalid directory"),
            ("CWD file.txt", "550 Invalid directory"),
            ("CWD mixed", "550 Invalid directory"),       # names keep their case
            ("PWD", pwd(h)),
            ("CWD Mixed", wd(h + "Mixed/")),
            ("CWD ../sub/./deeper/..", wd(h + "sub/")),
            ("CWD", wd(h + "sub/")),                       # an empty argument stays
            ("CWD ", wd(h + "sub/")),
            (f"CWD {h}Mixed", wd(h + "Mixed/")),           # absolute paths start at "/"
            (f"CWD {h}//sub///deeper", wd(h + "sub/deeper/")),
            ("CWD ..\\..\\Mixed", wd(h + "Mixed/")),      # "\" separates like "/"
            ("CWD /", wd("/")),
            ("CDUP", "500 Invalid directory"),
            ("CWD ..", wd("/")),
            ("CWD /../..", wd("/")),                      # ".." never climbs above "/"
            ("PWD", pwd("/")),
        ])

    def test_mkd_and_rmd(self):
        h = self.h
        self.assertReplies(self.ctl, [
            ("MKD new", f'257 "{h}new" Created'),
            ("MKD new", f'257 "{h}new" Created'),           # existing: the same reply
            ("MKD a/b/c", f'257 "{h}a/b/c" Created'),       # missing parents are created
            ("MKD NewCase", f'257 "{h}NewCase" Created'),
            ("MKD file.txt", "550 Invalid argument"),
            ("MKD ro/x", DENIED),                           # rights of the parent, not of the cwd
            ("MKD RO/x", f'257 "{h}RO/x" Created'),         # rights prefixes compare with case
            ("RMD a", "550 Error deleting directory"),       # not empty
            ("RMD a/b/c", "250 Directory removed"),
            ("RMD a/b/c", "550 Invalid directory"),
            ("RMD file.txt", "550 Invalid directory"),
            ("RMD ro/empty", DENIED),
        ])
        for path in ("new", "a/b", "NewCase", "RO/x", "ro/empty"):
            self.assertTrue(os.path.isdir(h + path), path)
        for path in ("a/b/c", "ro/x"):
            self.assertFalse(os.path.exists(h + path), path)
        self.assertIn("NewCase", os.listdir(h))
        self.assertNotIn("newcase", os.listdir(h))

    def test_bare_rmd_names_no_directory(self):
        h = self.h
        os.makedirs(h + "empty")
        self.assertEqual(self.ctl.cmd("CWD empty"), f'250 "{h}empty/" is working directory')
        self.assertReplies(self.ctl, [
            ("RMD", "501 Syntax error in parameters or arguments"),
            ("XRMD", "501 Syntax error in parameters or arguments"),
            ("PWD", f'257 "{h}empty/" is directory'),
        ])
        self.assertTrue(os.path.isdir(h + "empty"))

    def test_dele(self):
        h = self.h
        self.assertReplies(self.ctl, [
            ("DELE file.txt", "250 File removed"),
            ("DELE file.txt", "550 Invalid file-name"),
            ("DELE sub", "550 Invalid file-name"),
            ("DELE LOWER.TXT", "550 Invalid file-name"),
            ("DELE ro/inro.txt", DENIED),
            (f"DELE {h}sub/x.txt", "250 File removed"),
        ])
        self.assertFalse(os.path.exists(h + "file.txt"))
        self.assertFalse(os.path.exists(h + "sub/x.txt"))
        self.assertTrue(os.path.isdir(h + "sub"))
        self.assertEqual(read_file(h + "lower.txt"), b"lower")
        self.assertEqual(read_file(h + "ro/inro.txt"), b"ro")

    def test_rename(self):
        h = self.h
        o = self.server.outside
        self.assertReplies(self.ctl, [
            ("RNFR a.txt", "350 RNFR OK, use RNTO xxxx"),
            ("RNTO b.txt", "250 Rename OK"),
            # an existing target is never overwritten
            ("RNFR b.txt", "350 RNFR OK, use RNTO xxxx"),
            ("RNTO exists.txt", "550 File can't be renamed"),
            ("RNFR missing", "550 Invalid file-from-name"),
            ("RNTO c.txt", WRONG),
            ("RNFR sub", "550 Invalid file-from-name"),
            ("RNFR ro/inro.txt", DENIED),
            # the target's directory needs read-write too
            ("RNFR b.txt", "350 RNFR OK, use RNTO xxxx"),
            ("RNTO ro/moved.txt", DENIED),
            ("RNFR b.txt", "350 RNFR OK, use RNTO xxxx"),
            (f"RNTO {o}stolen.txt", DENIED),
            ("RNFR b.txt", "350 RNFR OK, use RNTO xxxx"),
            ("RNTO nowhere/c.txt", "550 File can't be renamed"),
            # anything but RNTO after RNFR is refused, not run, and drops the rename
            ("RNFR b.txt", "350 RNFR OK, use RNTO xxxx"),
            ("MKD made", WRONG),
            ("RNTO c.txt", WRONG),
            ("PWD", pwd(h)),
            ("RNFR b.txt", "350 RNFR OK, use RNTO xxxx"),
            ("RNTO sub/B.txt", "250 Rename OK"),
        ])
        self.assertFalse(os.path.exists(h + "a.txt"))
        self.assertEqual(read_file(h + "sub/B.txt"), b"alpha")
        self.assertEqual(read_file(h + "exists.txt"), b"exists")
        for path in (h + "b.txt", h + "c.txt", h + "ro/moved.txt", o + "stolen.txt", h + "made"):
            self.assertFalse(os.path.exists(path), path)

    def test_two_sessions_rename_their_own_sources(self):
        h = self.h
        other = self.server.session()
        self.assertEqual(self.ctl.cmd("RNFR a.txt"), "350 RNFR OK, use RNTO xxxx")
        self.assertEqual(other.cmd("RNFR exists.txt"), "350 RNFR OK, use RNTO xxxx")
        self.assertEqual(self.ctl.cmd("RNTO a2.txt"), "250 Rename OK")
        self.assertEqual(other.cmd("RNTO exists2.txt"), "250 Rename OK")
        self.assertEqual(read_file(h + "a2.txt"), b"alpha")
        self.assertEqual(read_file(h + "exists2.txt"), b"exists")

    def test_rights_follow_the_target_not_the_current_directory(self):
        h = self.h
        self.assertReplies(self.ctl, [
            ("CWD ro", wd(h + "ro/")),
            ("MKD x", DENIED),
            ("DELE inro.txt", DENIED),
            ("RNFR inro.txt", DENIED),
            (f"MKD {h}fromro", f'257 "{h}fromro" Created'),
            ("DELE ../file.txt", "250 File removed"),
            ("RNFR ../a.txt", "350 RNFR OK, use RNTO xxxx"),
            ("RNTO ../sub/a.txt", "250 Rename OK"),
        ])
        self.assertTrue(os.path.isdir(h + "fromro"))
        self.assertEqual(read_file(h + "sub/a.txt"), b"alpha")
        self.assertEqual(read_file(h + "ro/inro.txt"), b"ro")


class Aliases(ServerTest):
    settings = {"Aliases": {"Pub": "{base}public", "Docs": "{base}docs/", "Inroot": "{anon}pub",
                            "Out": "{outside}", "Gone": "{base}nothere"}}

    def setUp(self):
        super().setUp()
        self.base = self.server.base + "/"
        os.makedirs(self.base + "public/sub")
        os.makedirs(self.base + "docs")

    def test_named_user(self):
        b = self.base
        self.assertReplies(self.server.session(), [
            ("CWD /pub", wd(b + "public/")),
            ("CWD /PUB/sub", wd(b + "public/sub/")),
            ("CWD /Docs", wd(b + "docs/")),
            ("CWD /gone", "550 Invalid directory"),
            ("CWD /nosuchalias", "550 Invalid directory"),
            ("PWD", pwd(b + "docs/")),
        ])

    def test_anonymous_user(self):
        self.assertReplies(self.server.session("anonymous", "x"), [
            ("CWD /inroot", wd("/pub/")),
            ("CWD /out", "550 Invalid directory"),
            ("PWD", pwd("/pub/")),
        ])


class AnonymousUser(ServerTest):
    def test_visible_paths_and_rights(self):
        anon = self.server.anon
        self.assertReplies(self.server.session("anonymous", "x"), [
            ("PWD", pwd("/")),
            ("CDUP", "500 Invalid directory"),
            ("MKD x", DENIED),
            ("CWD incoming", wd("/incoming/")),
            ("MKD new", '257 "/incoming/new" Created'),
            ("MKD /incoming/abs", '257 "/incoming/abs" Created'),   # "/" is the root
            ("CWD /pub", wd("/pub/")),
            ("CDUP", wd("/")),
        ])
        self.assertTrue(os.path.isdir(anon + "incoming/new"))
        self.assertTrue(os.path.isdir(anon + "incoming/abs"))
        self.assertFalse(os.path.exists(anon + "x"))


class AnonymousConfinement(ServerTest):
    # The rights lists name directories outside the root and the aliases point there, so only
    # the confinement to the root stands between the anonymous user and those files.
    settings = {
        "Anonymous": {"ReadOnlyDirs": "{anon}",
                      "ReadWriteDirs": "{anon}incoming/;{outside};{base}"},
        "Aliases": {"Out": "{outside}", "Top": "{base}"},
    }

    def setUp(self):
        super().setUp()
        server = self.server
        write_file(server.anon + "incoming/mine.txt", b"mine")
        os.makedirs(server.outside + "emptydir")
        self.protected = (server.anon, server.config, server.tmp)
        self.before = snapshot(server.base, skip=self.protected)
        self.ctl = server.session("anonymous", "x")
        self.assertEqual(self.ctl.cmd("CWD incoming"), wd("/incoming/"))
        self.replies = []

    def tearDown(self):
        self.assertEqual(snapshot(self.server.base, skip=self.protected), self.before)
        for reply in self.replies:
            self.assertNotIn(self.server.base, reply)
        self.assertEqual(read_file(self.server.anon + "incoming/mine.txt"), b"mine")

    def escapes(self, name):
        o = self.server.outside
        return [
            f"../../outside/{name}",
            f"../../../../outside/{name}",
            f"/../outside/{name}",
            f"//..//outside//{name}",
            f"\\..\\outside\\{name}",
            f"..\\..\\outside\\{name}",
            f"/out/{name}",
            f"/top/outside/{name}",
            f"{o}{name}",
            f"../../../{o}{name}",
        ]

    def send(self, line):
        reply = self.ctl.cmd(line)
        self.replies.append(reply)
        return reply

    def test_cwd(self):
        for target in self.escapes("") + ["..", "../..", "/..", "\\..\\..", "//"]:
            with self.subTest(target=target):
                reply = self.send(f"CWD {target}")
                self.assertIn(reply, ("550 Invalid directory", wd("/"), wd("/incoming/")))
                self.assertIn(self.send("PWD"), (pwd("/"), pwd("/incoming/")))
                self.assertEqual(self.send("CWD /incoming"), wd("/incoming/"))

    def test_retr(self):
        for target in self.escapes("secret.txt"):
            with self.subTest(target=target):
                self.assertEqual(self.send(f"RETR {target}"), "450 File does not exist")
                self.assertAlive(self.ctl)

    def test_stor(self):
        for target in self.escapes("evil.txt"):
            with self.subTest(target=target):
                self.assertTrue(self.send(f"STOR {target}").startswith("550 "))
                self.assertAlive(self.ctl)

    def test_mkd_rmd_dele(self):
        for verb, name in (("MKD", "newdir"), ("RMD", "emptydir"), ("DELE", "secret.txt")):
            for target in self.escapes(name):
                with self.subTest(command=f"{verb} {target}"):
                    self.assertTrue(self.send(f"{verb} {target}").startswith("550 "))

    def test_rnfr_rnto(self):
        for target in self.escapes("secret.txt"):
            with self.subTest(command=f"RNFR {target}"):
                self.assertTrue(self.send(f"RNFR {target}").startswith("550 "))
                self.assertEqual(self.send("RNTO /incoming/stolen.txt"), WRONG)
        for target in self.escapes("stolen.txt"):
            with self.subTest(command=f"RNTO {target}"):
                self.assertEqual(self.send("RNFR mine.txt"), "350 RNFR OK, use RNTO xxxx")
                self.assertTrue(self.send(f"RNTO {target}").startswith("550 "))
        self.assertFalse(os.path.exists(self.server.anon + "incoming/stolen.txt"))


if __name__ == "__main__":
    unittest.main()
