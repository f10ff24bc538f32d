"""FTPS: AUTH TLS and the security verbs, TLS=Require and Off, the implicit port, protected data
connections in both modes with Python's FTP_TLS, curl and lftp, the session rule for data
connections from another host, the server's certificate (made at the first start, or configured,
expired, for another host), hostile bytes around the handshake, and the status and log marks."""

import ftplib
import os
import re
import socket
import ssl
import stat
import subprocess
import unittest

from ftptest import HOST, REPLY_TIMEOUT, ServerTest, merge_settings, read_file, write_file
from test_run_as import stderr_with

OTHER_HOST = "127.0.0.2"
AUTH_OK = "234 Starting TLS negotiation"
FINGERPRINT = re.compile(r"^TLS certificate SHA-256 fingerprint: ((?:[0-9A-F]{2}:){31}[0-9A-F]{2})$")
IMPLICIT = re.compile(r"^Quenlow FTP implicit TLS listening on 0\.0\.0\.0:(\d+)$")
DATA_REFUSED = "425 Data connection refused: it did not resume the control connection's TLS session"
FXP = {"Bob": {"AllowFXP": "YES"}}


def free_port():
    probe = socket.socket()
    probe.bind((HOST, 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def client_context(server):
    """A client context that trusts the server's own certificate and checks it names 127.0.0.1."""
    return ssl.create_default_context(cafile=server.config + "server-cert.pem")


class ImplicitFtpTls(ftplib.FTP_TLS):
    """FTP_TLS whose control connection is TLS from its first byte."""

    def connect(self, host="", port=0, timeout=-999, source_address=None):
        self.host, self.port = host, port
        if timeout != -999:
            self.timeout = timeout
        sock = socket.create_connection((host, port), self.timeout)
        self.sock = self.context.wrap_socket(sock, server_hostname=host)
        self.af = self.sock.family
        self.file = self.sock.makefile("r", encoding=self.encoding)
        self.welcome = self.getresp()
        return self.welcome


def openssl_fingerprint(path):
    out = subprocess.run(["openssl", "x509", "-in", path, "-noout", "-fingerprint", "-sha256"],
                         capture_output=True, text=True, check=True).stdout
    return out.strip().split("=", 1)[1]


def make_certificate(directory, name, expired=False):
    """A self-signed ECDSA certificate for `name` made by the openssl tool; expired in 2020 when
    asked. Returns (certificate file, key file)."""
    cert, key = os.path.join(directory, name + ".pem"), os.path.join(directory, name + ".key")
    subj = ["-subj", "/CN=" + name, "-addext", "subjectAltName=DNS:" + name]
    newkey = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key]
    if not expired:
        subprocess.run(["openssl", "req", "-x509", *newkey, *subj, "-days", "30", "-out", cert],
                       capture_output=True, check=True)
        return cert, key
    # Dates in the past need `openssl ca`, with a configuration of its own.
    ca = os.path.join(directory, "ca")
    os.makedirs(ca)
    with open(os.path.join(ca, "ca.cnf"), "w") as f:
        f.write("[ca]\ndefault_ca=own\n[own]\ndir=.\ndatabase=index.txt\nnew_certs_dir=.\n"
                "serial=serial\ndefault_md=sha256\npolicy=any\n[any]\ncommonName=supplied\n")
    write_file(os.path.join(ca, "index.txt"), b"")
    write_file(os.path.join(ca, "serial"), b"01\n")
    subprocess.run(["openssl", "req", "-new", *newkey, *subj, "-out", "req.csr"], cwd=ca,
                   capture_output=True, check=True)
    subprocess.run(["openssl", "ca", "-batch", "-config", "ca.cnf", "-selfsign", "-keyfile", key,
                    "-in", "req.csr", "-out", cert, "-startdate", "20200101000000Z",
                    "-enddate", "20200201000000Z"], cwd=ca, capture_output=True, check=True)
    return cert, key


class TlsTest(ServerTest):
    def tls(self, server=None, user="bob", password="secret", protect=True):
        """An FTP_TLS client, secured, logged in and (with protect) with PROT P."""
        server = server or self.server
        client = ftplib.FTP_TLS(context=client_context(server), timeout=30)
        server.clients.append(client)
        client.connect(HOST, server.port, timeout=30)
        self.assertEqual(client.auth(), AUTH_OK)
        client.login(user, password)
        if protect:
            client.prot_p()
        return client

    def implicit_server(self):
        """A server with an implicit TLS port, and that port. The port was free a moment before
        the start; where another process took it meanwhile, the server does not listen on it and
        the start is tried again on another."""
        for _ in range(5):
            implicit = free_port()
            server = self.make_server({"Security": {"ImplicitPort": str(implicit)}})
            # The implicit port's line comes before the fingerprint's, or not at all.
            line = server.wait_stdout(lambda l: IMPLICIT.match(l) or FINGERPRINT.match(l))
            if line and IMPLICIT.match(line) and int(IMPLICIT.match(line).group(1)) == implicit:
                return server, implicit
            server.stop()
        self.fail("the implicit TLS port was taken at every start")

    def secured_control(self, server=None):
        """A raw control connection after AUTH TLS: (the TLS socket, a reader of its replies)."""
        server = server or self.server
        ctl = server.control()
        self.assertEqual(ctl.cmd("AUTH TLS"), AUTH_OK)
        ctl.sock = client_context(server).wrap_socket(ctl.sock, server_hostname=HOST)
        return ctl


class SecurityVerbs(TlsTest):
    def test_replies_before_and_after_auth(self):
        ctl = self.server.control()
        feat = ctl.cmd("FEAT").split("\n")
        for feature in (" AUTH TLS", " PBSZ", " PROT", " SSCN", " CPSV"):
            self.assertIn(feature, feat)
        self.assertReplies(ctl, [
            ("PBSZ 0", "503 AUTH TLS first"),
            ("PROT P", "503 AUTH TLS first"),
            ("AUTH KERBEROS_V4", "504 AUTH TLS, AUTH SSL or AUTH TLS-C only"),
            ("AUTH", "504 AUTH TLS, AUTH SSL or AUTH TLS-C only"),
        ])
        ctl.close()
        for mechanism in ("TLS", "tls-c", "SSL"):
            with self.subTest(mechanism=mechanism):
                ctl = self.server.control()
                self.assertEqual(ctl.cmd("AUTH " + mechanism), AUTH_OK)
                ctl.sock = client_context(self.server).wrap_socket(ctl.sock, server_hostname=HOST)
                self.assertEqual(ctl.sock.version() in ("TLSv1.2", "TLSv1.3"), True)
                self.assertIsNone(ctl.sock.compression())
                self.assertReplies(ctl, [
                    ("AUTH TLS", "503 TLS is already on"),
                    ("PROT P", "503 PBSZ first"),
                    ("PBSZ 1024", "200 PBSZ=0"),
                    ("PBSZ x", "501 PBSZ takes a number"),
                    ("PROT S", "536 Protection level not supported, use P or C"),
                    ("PROT E", "536 Protection level not supported, use P or C"),
                    ("PROT Q", "504 Protection level not understood"),
                    ("PROT C", "200 Protection level Clear"),
                    ("PROT P", "200 Protection level Private"),
                    ("CCC", "534 CCC refused, the control connection stays encrypted"),
                    ("SSCN ON", "530 Not logged in"),
                    ("USER bob", "331 User OK, Send PASS"),
                    ("PASS secret", "230 Password Succesful - User logged in"),
                    # Bob may not copy to other servers: SSCN and CPSV are refused.
                    ("SSCN ON", "534 SSCN and CPSV need a user allowed server-to-server copies"),
                    ("CPSV", "534 SSCN and CPSV need a user allowed server-to-server copies"),
                    ("SSCN OFF", "200 SSCN:SERVER METHOD"),
                    ("SSCN", "200 SSCN:SERVER METHOD"),
                    ("SSCN MAYBE", "501 SSCN ON or SSCN OFF"),
                ])
                self.assertAlive(ctl)
                ctl.close()

    def test_require_refuses_logins_in_clear(self):
        server = self.make_server({"Security": {"TLS": "Require", "AnonymousTLS": "NO"}})
        ctl = server.control()
        self.assertReplies(ctl, [
            ("USER bob", "530 TLS required"),
            ("USER anonymous", "331 User OK, Send PASS"),
            ("PASS guest", "230 Password Succesful - User logged in"),
        ])
        # A user whose USER came in clear under Allow meets the rule at PASS once it is Require.
        server.write_ini({"Security": {"AnonymousTLS": "YES"}})
        self.assertReplies(server.control(), [("USER anonymous", "530 TLS required")])
        self.assertEqual(self.tls(server).pwd(), server.home)

    def test_off_answers_auth_502_and_offers_no_tls(self):
        server = self.make_server({"Security": {"TLS": "Off"}})
        ctl = server.control()
        self.assertNotIn(" AUTH TLS", ctl.cmd("FEAT").split("\n"))
        self.assertReplies(ctl, [("AUTH TLS", "502 TLS is off on this server")])
        self.assertEqual(ctl.cmd("USER bob"), "331 User OK, Send PASS")
        self.assertFalse(os.path.exists(server.config + "server-cert.pem"))


class ProtectedTransfers(TlsTest):
    def setUp(self):
        super().setUp()
        self.data = os.urandom(3 << 20) + b"end"
        write_file(self.server.home + "down.bin", self.data)
        os.makedirs(self.server.home + "dir")
        for name in ("a.txt", "b.txt"):
            write_file(self.server.home + "dir/" + name, b"x")

    def test_ftplib_passive_and_active(self):
        for passive in (True, False):
            with self.subTest(passive=passive):
                client = self.tls()
                client.set_pasv(passive)
                got = bytearray()
                self.assertEqual(client.retrbinary("RETR down.bin", got.extend),
                                 "226 Retreive successful")
                self.assertEqual(bytes(got), self.data)
                name = f"up-{passive}.bin"
                with open(self.server.home + "down.bin", "rb") as f:
                    self.assertEqual(client.storbinary("STOR " + name, f),
                                     "226 File received OK")
                self.assertEqual(read_file(self.server.home + name), self.data)
                self.assertEqual(sorted(client.nlst("dir")), ["dir/a.txt", "dir/b.txt"])
                lines = []
                client.retrlines("LIST dir", lines.append)
                self.assertEqual(len(lines), 4)  # ".", ".." and the two files
                client.quit()

    def test_stat_abor_and_clear_data_after_prot_c(self):
        # Larger than the socket buffers on both ends hold, so that it is still moving when ABOR
        # comes, and the client takes only its first bytes.
        write_file(self.server.home + "big.bin", os.urandom(32 << 20))
        client = self.tls()
        reply = client.sendcmd("PASV")
        numbers = [int(x) for x in re.search(r"\((.*)\)", reply).group(1).split(",")]
        raw = socket.socket()
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        raw.settimeout(REPLY_TIMEOUT)
        raw.connect((HOST, numbers[4] * 256 + numbers[5]))
        self.assertEqual(client.sendcmd("RETR big.bin"), "150 opening data connection")
        conn = client.context.wrap_socket(raw, server_hostname=HOST)
        self.assertTrue(conn.recv(1000))
        self.assertRegex(client.sendcmd("STAT"), r"^213 \d+ Bytes transmitted so far$")
        # ABOR and NOOP together: the NOOP's reply waits for the ABOR's two.
        client.sock.sendall(b"ABOR\r\nNOOP\r\n")
        self.assertEqual(client.getline(), "426 Transfer aborted")
        self.assertEqual(client.getline(), "226 Closing data connection")
        self.assertEqual(client.getline(), "200 NOOP command successful")
        conn.close()
        # PROT C: the next data connection carries the file in clear.
        self.assertEqual(client.voidcmd("PROT C"), "200 Protection level Clear")
        client._prot_p = False
        got = bytearray()
        client.retrbinary("RETR down.bin", got.extend)
        self.assertEqual(bytes(got), self.data)

    def test_curl_explicit_and_implicit(self):
        server, implicit = self.implicit_server()
        write_file(server.home + "down.bin", self.data)
        write_file(server.base + "/up.bin", self.data)
        ca = server.config + "server-cert.pem"
        # Passive only: this curl takes no active data connection over TLS from any server.
        for url in (f"ftp://{HOST}:{server.port}", f"ftps://{HOST}:{implicit}"):
            with self.subTest(url=url):
                run = lambda *args, path: subprocess.run(
                    ["curl", "--silent", "--show-error", "--max-time", "60", "--ssl-reqd",
                     "--cacert", ca, "-u", "bob:secret", *args, url + "/" + path],
                    capture_output=True, timeout=90)
                got = run(path="down.bin")
                self.assertEqual(got.returncode, 0, got.stderr)
                self.assertEqual(got.stdout, self.data)
                sent = run("-T", server.base + "/up.bin", path="up.bin")
                self.assertEqual(sent.returncode, 0, sent.stderr)
                self.assertEqual(read_file(server.home + "up.bin"), self.data)
                listing = run("--list-only", path="")
                self.assertIn(b"down.bin", listing.stdout)

    def test_implicit_session_protects_data_by_default(self):
        server, implicit = self.implicit_server()
        write_file(server.home + "down.bin", self.data)
        client = ImplicitFtpTls(context=client_context(server), timeout=30)
        server.clients.append(client)
        self.assertEqual(client.connect(HOST, implicit), "220 Welcome to Quenlow FTP v2.0 server ready")
        client.login("bob", "secret")
        client._prot_p = True  # no PBSZ, no PROT: protected all the same
        got = bytearray()
        client.retrbinary("RETR down.bin", got.extend)
        self.assertEqual(bytes(got), self.data)

    def test_lftp_forced_tls_with_protected_data(self):
        write_file(self.server.base + "/up.bin", self.data)
        for passive in ("on", "off"):
            with self.subTest(passive=passive):
                script = (f"set ssl:ca-file {self.server.config}server-cert.pem; "
                          "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; "
                          f"set ftp:passive-mode {passive}; set ftp:port-range 2000-65535; "
                          "set net:max-retries 1; set net:timeout 20; "
                          f"open -u bob,secret ftp://{HOST}:{self.server.port}; "
                          f"get down.bin -o {self.server.base}/got-{passive}.bin; "
                          f"put {self.server.base}/up.bin -o up-{passive}.bin; cls -1 dir")
                result = subprocess.run(["lftp", "-c", script], capture_output=True, timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read_file(f"{self.server.base}/got-{passive}.bin"), self.data)
                self.assertEqual(read_file(f"{self.server.home}up-{passive}.bin"), self.data)
                self.assertEqual(result.stdout.split(), [b"dir/a.txt", b"dir/b.txt"])


class DataConnectionSessions(TlsTest):
    settings = merge_settings({"Security": {"LogLevel": "1"}}, FXP)

    def test_another_host_must_resume_the_control_connections_session(self):
        write_file(self.server.home + "f.bin", b"payload" * 1000)
        client = self.tls()
        for resume in (False, True):
            with self.subTest(resume=resume):
                reply = client.sendcmd("PASV")
                numbers = [int(x) for x in re.search(r"\((.*)\)", reply).group(1).split(",")]
                port = numbers[4] * 256 + numbers[5]
                raw = socket.create_connection((HOST, port), timeout=REPLY_TIMEOUT,
                                               source_address=(OTHER_HOST, 0))
                self.assertEqual(client.sendcmd("RETR f.bin"), "150 opening data connection")
                session = client.sock.session if resume else None
                got = b""
                try:
                    data = client.context.wrap_socket(raw, server_hostname=HOST,
                                                      session=session)
                    self.assertEqual(data.session_reused, resume)
                    while chunk := data.recv(65536):
                        got += chunk
                except (ssl.SSLError, OSError):
                    pass
                raw.close()
                if resume:
                    self.assertEqual(client.getresp(), "226 Retreive successful")
                    self.assertEqual(got, b"payload" * 1000)
                else:
                    with self.assertRaises(ftplib.error_temp) as refused:
                        client.getresp()
                    self.assertEqual(str(refused.exception), DATA_REFUSED)
                    self.assertEqual(got, b"")
        self.assertEqual(client.voidcmd("NOOP"), "200 NOOP command successful")
        self.server.stop()
        self.assertIn("TLS data connection refused from 127.0.0.2", self.server.log_text())


class ServerToServer(TlsTest):
    settings = merge_settings({"Security": {"LogLevel": "1"}}, FXP)

    def test_sscn_makes_this_server_the_tls_client_both_ways(self):
        data = os.urandom(1 << 20)
        write_file(self.server.home + "f.bin", data)
        # The test plays the other server: a TLS server on the data connection, with a
        # certificate of its own (the one our server made serves here).
        other = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        other.load_cert_chain(self.server.config + "server-cert.pem",
                              self.server.config + "server-key.pem")
        client = self.tls()
        self.assertEqual(client.sendcmd("SSCN ON"), "200 SSCN:CLIENT METHOD")
        for passive in (True, False):
            with self.subTest(passive=passive):
                if passive:
                    reply = client.sendcmd("PASV")
                    numbers = [int(x) for x in re.search(r"\((.*)\)", reply).group(1).split(",")]
                    raw = socket.create_connection((HOST, numbers[4] * 256 + numbers[5]),
                                                   timeout=REPLY_TIMEOUT)
                    self.assertEqual(client.sendcmd("RETR f.bin"), "150 opening data connection")
                else:
                    listener = socket.create_server((HOST, 0))
                    port = listener.getsockname()[1]
                    client.sendcmd(f"PORT 127,0,0,1,{port >> 8},{port & 255}")
                    self.assertEqual(client.sendcmd("RETR f.bin"), "150 opening data connection")
                    listener.settimeout(REPLY_TIMEOUT)
                    raw = listener.accept()[0]
                    listener.close()
                raw.settimeout(REPLY_TIMEOUT)
                conn = other.wrap_socket(raw, server_side=True)
                got = b""
                while chunk := conn.recv(65536):
                    got += chunk
                conn.close()
                self.assertEqual(got, data)
                self.assertEqual(client.getresp(), "226 Retreive successful")
        self.server.stop()
        self.assertIn("TLS data connection with another server 127.0.0.1", self.server.log_text())

    def test_lftp_copies_between_two_of_our_servers_with_the_data_encrypted(self):
        source, dest = self.server, self.make_server()
        data = os.urandom(3 << 20)
        write_file(source.home + "f.bin", data)
        script = ("set ftp:use-fxp yes; set ftp:ssl-protect-fxp yes; set ftp:ssl-force yes; "
                  "set ftp:ssl-protect-data yes; set ssl:verify-certificate no; "
                  "set net:max-retries 1; set net:timeout 20; "
                  f"get ftp://bob:secret@{HOST}:{source.port}/f.bin "
                  f"-o ftp://bob:secret@{HOST}:{dest.port}/copy.bin")
        result = subprocess.run(["lftp", "-d", "-c", script], capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        self.assertEqual(read_file(dest.home + "copy.bin"), data)
        # One of the two was the TLS client of the data connection.
        self.assertTrue(b"---> CPSV" in result.stderr or b"---> SSCN ON" in result.stderr)
        source.stop()
        dest.stop()
        logs = source.log_text() + dest.log_text()
        self.assertIn("TLS data connection with another server 127.0.0.1", logs)


class HostileBytes(TlsTest):
    settings = {"Security": {"LogLevel": "1"}}

    def test_commands_sent_after_auth_in_clear_never_run(self):
        ctl = self.server.control()
        ctl.send_raw(b"AUTH TLS\r\nUSER evil\r\n")
        self.assertEqual(ctl.reply(), AUTH_OK)
        ctl.sock = client_context(self.server).wrap_socket(ctl.sock, server_hostname=HOST)
        self.assertReplies(ctl, [
            ("USER bob", "331 User OK, Send PASS"),
            ("PASS secret", "230 Password Succesful - User logged in"),
        ])

    def test_broken_handshakes_end_the_connection_alone(self):
        server, implicit = self.implicit_server()
        cases = {
            "garbage after AUTH": (server.port, b"\x16\x03\x01\x00\x05hello" + b"\x00" * 64),
            "a plain command after AUTH": (server.port, b"USER bob\r\n"),
            "plain FTP on the implicit port": (implicit, b"USER bob\r\nPASS secret\r\n"),
        }
        for name, (port, garbage) in cases.items():
            with self.subTest(name):
                sock = socket.create_connection((HOST, port), timeout=REPLY_TIMEOUT)
                if port == server.port:
                    sock.recv(1000)
                    sock.sendall(b"AUTH TLS\r\n")
                    self.assertEqual(sock.recv(1000).decode(), AUTH_OK + "\r\n")
                sock.sendall(garbage)
                received = b""
                while True:
                    try:
                        chunk = sock.recv(4096)
                    except ConnectionResetError:
                        break
                    if not chunk:
                        break
                    received += chunk
                sock.close()
                # Only a TLS alert may come back, never a reply in clear.
                self.assertNotIn(b"220", received)
                self.assertNotIn(b"331", received)
        self.assertEqual(self.tls(server).pwd(), server.home)
        server.stop()
        self.assertIn("TLS handshake failed", server.log_text())

    def test_a_handshake_that_never_finishes_ends_at_its_limit(self):
        ctl = self.server.control()
        self.assertEqual(ctl.cmd("AUTH TLS"), AUTH_OK)
        self.assertEqual(ctl.read_until_closed(timeout=20), b"")
        self.assertEqual(self.tls().pwd(), self.server.home)


class Certificates(TlsTest):
    autostart = False

    def test_first_start_makes_a_certificate_and_prints_its_fingerprint(self):
        server = self.make_server()
        cert, key = server.config + "server-cert.pem", server.config + "server-key.pem"
        self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
        line = server.wait_stdout(lambda l: FINGERPRINT.match(l))
        self.assertEqual(FINGERPRINT.match(line).group(1), openssl_fingerprint(cert))
        text = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-text"],
                              capture_output=True, text=True).stdout
        self.assertIn("prime256v1", text)
        self.assertIn("IP Address:127.0.0.1", text)
        # Ten years.
        dates = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-checkend",
                                str(9 * 365 * 86400)], capture_output=True)
        self.assertEqual(dates.returncode, 0)
        # The next start keeps it.
        server.stop()
        seen = len(server.stdout_lines)
        server.start()
        line = server.wait_stdout(lambda l: FINGERPRINT.match(l), start=seen)
        self.assertEqual(FINGERPRINT.match(line).group(1), openssl_fingerprint(cert))

    def test_expired_certificate_serves_without_tls_and_says_why(self):
        base = self.make_server(start=False).base
        cert, key = make_certificate(base, "old.test", expired=True)
        server = self.make_server({"Security": {"CertFile": cert, "KeyFile": key}})
        errors = stderr_with(server, "expired on", "serves without TLS")
        self.assertIn(f"The certificate {cert} expired on 2020-02-01", errors)
        self.assertIn("serves without TLS", errors)
        ctl = server.control()
        self.assertNotIn(" AUTH TLS", ctl.cmd("FEAT").split("\n"))
        self.assertReplies(ctl, [
            ("AUTH TLS", "431 TLS is not available: the server's certificate has expired"),
            ("USER bob", "331 User OK, Send PASS"),
        ])
        server.write_ini({"Security": {"TLS": "Require"}})
        self.assertReplies(server.control(), [
            ("USER bob", "530 TLS required, but not available: the server's certificate has expired"),
        ])

    def test_certificate_for_another_host_is_served_as_configured(self):
        base = self.make_server(start=False).base
        cert, key = make_certificate(base, "other.test")
        server = self.make_server({"Security": {"CertFile": cert, "KeyFile": key}})
        line = server.wait_stdout(lambda l: FINGERPRINT.match(l))
        self.assertEqual(FINGERPRINT.match(line).group(1), openssl_fingerprint(cert))
        write_file(server.home + "f.txt", b"hello")
        url = f"ftp://{HOST}:{server.port}/f.txt"
        curl = ["curl", "--silent", "--show-error", "--max-time", "30", "--ssl-reqd",
                "--cacert", cert, "-u", "bob:secret"]
        # A client that checks names refuses it for 127.0.0.1; pinned to that name, it takes it.
        wrong = subprocess.run([*curl, url], capture_output=True, timeout=60)
        self.assertEqual(wrong.returncode, 60, wrong.stderr)
        right = subprocess.run([*curl, "--resolve", f"other.test:{server.port}:{HOST}",
                                f"ftp://other.test:{server.port}/f.txt"],
                               capture_output=True, timeout=60)
        self.assertEqual(right.returncode, 0, right.stderr)
        self.assertEqual(right.stdout, b"hello")


class Marks(TlsTest):
    settings = {"Security": {"LogLevel": "1"}}

    def test_status_and_log_mark_tls_sessions(self):
        self.tls().quit()
        self.server.session().close()
        self.assertTrue(self.server.wait_stdout(lambda l: l == "status - 127.0.0.1 (TLS) bob"))
        self.assertTrue(self.server.wait_stdout(lambda l: l == "status - 127.0.0.1 bob"))
        self.server.stop()
        log = self.server.log_text().splitlines()
        self.assertEqual(sum(l.endswith(" - Login (TLS)") for l in log), 1)
        self.assertEqual(sum(l.endswith(" - Login") for l in log), 1)


if __name__ == "__main__":
    unittest.main()
