"""The system service: what "cmake --install" puts in place for systemd, and the server started as
the unit starts it (its own unprivileged user, CAP_NET_BIND_SERVICE alone, no new privileges)."""

import os
import pwd
import shutil
import subprocess
import tempfile
import unittest

from ftptest import LOGGED_IN, ServerTest, program
from test_run_as import free_low_port, process_status, stderr_with

NOBODY = pwd.getpwnam("nobody")


def unit_keys(path):
    keys = {}
    with open(path) as f:
        for line in f:
            key, sep, value = line.strip().partition("=")
            if sep and not key.startswith("#"):
                keys.setdefault(key, []).append(value)
    return keys


class Installation(unittest.TestCase):
    def test_install_puts_the_unit_its_user_and_its_directory_in_place(self):
        prefix = tempfile.mkdtemp(prefix="qftp-install-")
        self.addCleanup(shutil.rmtree, prefix, True)
        build = os.path.dirname(program())
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        unit = os.path.join(prefix, "lib/systemd/system/quenlow-ftp.service")
        keys = unit_keys(unit)
        self.assertEqual(keys["ExecStart"], [f"{prefix}/bin/quenlow-ftp --no-gui --config-dir "
                                             "/etc/quenlow-ftp"])
        self.assertTrue(os.access(f"{prefix}/bin/quenlow-ftp", os.X_OK))
        for key, value in [("User", "quenlow-ftp"), ("AmbientCapabilities", "CAP_NET_BIND_SERVICE"),
                           ("NoNewPrivileges", "yes"), ("ProtectSystem", "strict"),
                           ("ReadWritePaths", "/etc/quenlow-ftp")]:
            self.assertEqual(keys.get(key), [value], key)
        with open(os.path.join(prefix, "lib/sysusers.d/quenlow-ftp.conf")) as f:
            self.assertIn("u quenlow-ftp ", f.read())
        with open(os.path.join(prefix, "lib/tmpfiles.d/quenlow-ftp.conf")) as f:
            self.assertIn("d /etc/quenlow-ftp 0750 quenlow-ftp quenlow-ftp", f.read())
        if shutil.which("systemd-analyze"):
            result = subprocess.run(["systemd-analyze", "verify", unit], capture_output=True,
                                    text=True)
            self.assertEqual(result.returncode, 0, result.stderr)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
class AsTheUnitStartsIt(ServerTest):
    autostart = False

    def test_a_port_below_1024_without_root(self):
        port = free_low_port()
        server = self.make_server({"Security": {"ListenPort": str(port), "LogLevel": "1"}},
                                  start=False)
        os.chmod(server.base, 0o755)
        for path in (server.config, server.config + "FTPS.INI"):
            os.chown(path, NOBODY.pw_uid, NOBODY.pw_gid)
        # What the unit's User=, AmbientCapabilities= and NoNewPrivileges= do, done by setpriv.
        wrapper = server.base + "/as-the-unit"
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec setpriv --reuid=nobody --regid=nogroup --clear-groups "
                    "--inh-caps=+net_bind_service --ambient-caps=+net_bind_service "
                    f"--no-new-privs {program()} \"$@\"\n")
        os.chmod(wrapper, 0o755)
        real = os.environ["QFTP_BIN"]
        os.environ["QFTP_BIN"] = wrapper
        try:
            self.assertEqual(server.start(), port)
        finally:
            os.environ["QFTP_BIN"] = real
        self.addCleanup(server.stop)
        self.assertEqual(process_status(server.proc.pid)["Uid"], [str(NOBODY.pw_uid)] * 4)
        self.assertEqual(server.session().cmd("NOOP"), "200 NOOP command successful")
        self.assertNotIn("root", stderr_with(server))
        self.assertEqual(os.stat(server.config + "VIVIR.LOG").st_uid, NOBODY.pw_uid)


if __name__ == "__main__":
    unittest.main()
