#!/usr/bin/env python3
"""rvarchive serve and upload on loopback, as a network sees them: slow, idle and many clients;
one server a port; TLS; the upload client against the limits, a server not ready, a URL's forms.

  network_test.py RVARCHIVE SAMPLE_DIR

The server's deadlines are set short by option, so that a connection held past them is seen
closed in seconds.
"""
import http.client
import http.server
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

from runvell import ROOT
from runvell import archive_support as support
from runvell.archive_support import export, request, run, sample

support.RVARCHIVE, support.SAMPLES = sys.argv[1], sys.argv[2]
del sys.argv[1:]

PLAIN = sample("rvtext32.txt")
# Seconds for a request's header (and a new connection's first byte), its body, and a kept-alive
# connection's wait: each its own, so that a connection closed by the wrong one is seen.
HEADER_DEADLINE, BODY_DEADLINE, IDLE_DEADLINE = 2, 3, 4
SHORT_DEADLINES = ["--header-timeout", str(HEADER_DEADLINE), "--body-timeout", str(BODY_DEADLINE), "--idle-timeout",
                   str(IDLE_DEADLINE)]
SEND_DEADLINE = 1  # seconds an answer's sending may make no progress, for the slow readers


def distinct_report(number, runs=1):
    """A whole report of `runs` runs whose bytes no other number gives."""
    return f"upload {number}\r\n".encode() + PLAIN * runs


def report_of_size(number, size):
    """A whole report of exactly `size` bytes whose bytes no other number gives: its first line,
    which no report reads, is padded to the size."""
    head = f"upload {number} ".encode()
    runs = (size - len(head) - 2) // len(PLAIN)
    return head + b"x" * (size - len(head) - 2 - runs * len(PLAIN)) + b"\r\n" + PLAIN * runs


def address_of(base):
    host, port = base.split("//")[1].rsplit(":", 1)
    return host.strip("[]"), int(port)


def socket_count(process):
    """The sockets the server process holds open, its listening one included."""
    folder = f"/proc/{process.pid}/fd"
    links = []
    for name in os.listdir(folder):
        try:
            links.append(os.readlink(os.path.join(folder, name)))
        except FileNotFoundError:  # closed while listed
            pass
    return sum(link.startswith("socket:") for link in links)


def status_from(base, source, path="/healthz"):
    """(status, the connection) of a GET from the address `source`; the connection is kept open
    when the server keeps it, closed when it refused it."""
    host, port = address_of(base)
    connection = http.client.HTTPConnection(host, port, timeout=30, source_address=(source, 0))
    connection.request("GET", path)
    answer = connection.getresponse()
    answer.read()
    if answer.status != 200:
        connection.close()
    return answer.status, connection


def closed_after(connection, started, limit=60):
    """Seconds from `started` to the server's closing `connection`, reading (and dropping) what it sends."""
    connection.settimeout(limit)
    try:
        while connection.recv(4096):
            pass
    except ConnectionResetError:
        pass
    return time.monotonic() - started


class Fixture(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="rvarchive-network-")
        self.db = "sqlite:" + os.path.join(self.folder.name, "archive.sqlite")
        self.token = run(self.db, "token", "add", "tests").stdout.decode().strip()

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, data):
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def upload(self, base, paths, *options):
        return subprocess.run([support.RVARCHIVE, "upload", *paths, "--to", base, "--machine", "m", "--token", self.token,
                               *options], capture_output=True, timeout=120)


def log_once_written(server, text, count=1, seconds=10):
    """The server's log once it holds `text` `count` times (or after `seconds`): a connection closed
    at its deadline is closed by the timer before its line is written."""
    end = time.monotonic() + seconds
    while True:
        log = server.log()
        if log.count(text) >= count or time.monotonic() > end:
            return log
        time.sleep(0.05)


class SlowAndIdleClients(Fixture):
    def test_held_connections_stop_no_one_and_are_closed_at_their_deadline(self):
        with support.Server(self.db, *SHORT_DEADLINES, "--max-per-address", "400") as server:
            host, port = address_of(server.base)
            held = {"idle": [], "trickle": [], "kept alive": [], "half a body": []}
            started = {}

            def connect(kind):
                connection = socket.create_connection((host, port), timeout=30)
                started[connection] = time.monotonic()
                held[kind].append(connection)
                return connection

            line = b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"
            for _ in range(200):
                connect("idle")
            for _ in range(50):
                connect("trickle").sendall(line[:1])  # at once: a request begun, however long the rest take
            for _ in range(20):
                connect("kept alive").sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
            connect("half a body").sendall(b"POST /api/results HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                                           b"Content-Length: 1000\r\n\r\n" + b"x" * 10)
            stop = threading.Event()

            def trickle():  # a byte a second on each, until the server closes it
                for at in range(1, len(line)):
                    for connection in held["trickle"]:
                        try:
                            connection.send(line[at:at + 1])
                        except OSError:
                            pass
                    if stop.wait(1):
                        return

            sender = threading.Thread(target=trickle)
            sender.start()
            try:
                # A normal request is answered while all of them are held.
                status, body = request(server.base + "/api/results", timeout=10)
                self.assertEqual((status, json.loads(body)["results"]), (200, []))
                # Each kind closed at its own deadline: not before it, and not long after.
                deadline = {"idle": HEADER_DEADLINE, "trickle": HEADER_DEADLINE, "kept alive": IDLE_DEADLINE,
                            "half a body": BODY_DEADLINE}
                for kind, connections in held.items():
                    for connection in connections:
                        with self.subTest(kind=kind):
                            after = closed_after(connection, started[connection])
                            self.assertGreaterEqual(after, deadline[kind] - 0.2)
                            self.assertLess(after, 45)
            finally:
                stop.set()
                sender.join()
                for connections in held.values():
                    for connection in connections:
                        connection.close()
            log_once_written(server, f"no whole request body within {BODY_DEADLINE} s")
            log_once_written(server, f"closed: no whole request header within {HEADER_DEADLINE} s", 50)
            log = log_once_written(server, f"closed: no request within {HEADER_DEADLINE} s", 200)
            self.assertEqual(log.count(f"closed: no request within {HEADER_DEADLINE} s"), 200, log[-2000:])
            self.assertEqual(log.count(f"closed: no whole request header within {HEADER_DEADLINE} s"), 50, log[-2000:])
            self.assertEqual(log.count(f"no whole request body within {BODY_DEADLINE} s"), 1, log[-2000:])
            self.assertEqual(log.count("GET /healthz 200"), 20)
            self.assertIn("closed: POST /api/results: no whole request body within 3 s", log)

    def test_connections_past_a_cap_are_answered_503_at_once_and_named(self):
        with support.Server(self.db, "--max-per-address", "5", "--max-connections", "8") as server:
            host, port = address_of(server.base)
            held = [socket.create_connection((host, port), timeout=30) for _ in range(5)]
            try:
                status, body = request(server.base + "/")
                self.assertEqual(status, 503)
                self.assertIn(b"connections from this address", body)
                # Another address is not held to this one's cap, but to the cap in all.
                others = []
                for _ in range(3):
                    other = socket.create_connection((host, port), timeout=30, source_address=("127.0.0.2", 0))
                    others.append(other)
                other = socket.create_connection((host, port), timeout=30, source_address=("127.0.0.2", 0))
                others.append(other)
                other.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
                self.assertTrue(other.recv(100).startswith(b"HTTP/1.1 503"))
                for connection in others[:3]:
                    connection.close()
                held.pop().close()
                # With one place free again, a request is served.
                deadline = time.monotonic() + 30
                while status != 200 and time.monotonic() < deadline:
                    status, body = request(server.base + "/healthz")
                self.assertEqual(status, 200, body)
            finally:
                for connection in held + others:
                    connection.close()
            log = server.log()
            self.assertRegex(log, r"127\.0\.0\.1 refused: 5 connections from this address, the limit")
            self.assertRegex(log, r"127\.0\.0\.2 refused: 8 connections, the limit")

    def test_a_refused_connection_is_answered_and_closed_at_once(self):
        with support.Server(self.db, "--max-per-address", "2") as server:
            host, port = address_of(server.base)
            held = [socket.create_connection((host, port), timeout=30) for _ in range(2)]
            try:
                with socket.create_connection((host, port), timeout=30) as refused:
                    answer = b""
                    while chunk := refused.recv(4096):
                        answer += chunk
                    self.assertTrue(answer.startswith(b"HTTP/1.1 503 "), answer)
                    self.assertIn(b"\r\nRetry-After: ", answer)
                    # Its end seen, the server holds no socket of it: the listening one and the two held.
                    self.assertEqual(socket_count(server.process), 3)
            finally:
                for connection in held:
                    connection.close()

    def test_a_newcomer_is_answered_while_many_addresses_hold_their_share(self):
        # Eight addresses take connections in turn, each kept alive after its request, until the
        # server refuses them; then one more address asks for a page.
        cap, per_address = 40, 10
        with support.Server(self.db, "--max-connections", str(cap), "--max-per-address", str(per_address),
                            "--idle-timeout", "120") as server:
            held = []
            try:
                for _ in range(per_address):
                    for number in range(2, 10):
                        status, connection = status_from(server.base, f"127.0.0.{number}")
                        self.assertIn(status, (200, 503))
                        if status == 200:
                            held.append(connection)
                self.assertLess(len(held), cap)
                status, newcomer = status_from(server.base, "127.0.0.1")
                self.assertEqual(status, 200)
                newcomer.close()
            finally:
                for connection in held:
                    connection.close()
            self.assertRegex(server.log(), r"127\.0\.0\.\d refused: \d+ connections from this address, the most any "
                                           r"address holds, past 30 connections")


class Answers(Fixture):
    def test_a_kept_alive_request_costs_what_a_first_one_does(self):
        with support.Server(self.db) as server:
            connection = http.client.HTTPConnection(*address_of(server.base), timeout=30)
            spans = []
            for _ in range(21):
                begin = time.monotonic()
                connection.request("GET", "/healthz")
                answer = connection.getresponse()
                self.assertEqual(answer.status, 200)
                answer.read()
                spans.append(time.monotonic() - begin)
            connection.close()
            # A header and its body sent apart wait some 40 ms a request for the client's delayed
            # acknowledgement; sent as one, a request on loopback takes about a millisecond.
            kept_alive = sorted(spans[1:])
            self.assertLess(kept_alive[len(kept_alive) // 2], 0.020, spans)

    def test_a_slow_steady_reader_gets_the_whole_answer_and_a_stalled_one_is_cut(self):
        # 300 results of 20 runs each: an export of some 11 MB, far more than the sockets hold.
        paths = [self.write(f"{number}.txt", distinct_report(number, 20)) for number in range(300)]
        self.assertEqual(run(self.db, "add", *paths, "--machine", "m").returncode, 0)
        whole = run(self.db, "export", "--format", "json").stdout
        with support.Server(self.db, "--send-timeout", str(SEND_DEADLINE)) as server:
            # (reader, seconds between reads of 64 KiB, seconds it stops reading after its first)
            cases = [("steady", 0.02, 0), ("stalled", 0, SEND_DEADLINE * 3)]
            for reader, pause, stall in cases:
                with self.subTest(reader=reader):
                    connection = socket.socket()
                    connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32 * 1024)
                    connection.settimeout(30)
                    connection.connect(address_of(server.base))
                    connection.sendall(b"GET /api/export?format=json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                    got = connection.recv(65536)
                    begin = time.monotonic()
                    time.sleep(stall)
                    try:
                        while chunk := connection.recv(65536):
                            got += chunk
                            time.sleep(pause)
                    except ConnectionResetError:
                        pass
                    connection.close()
                    if reader == "steady":
                        self.assertGreater(time.monotonic() - begin, SEND_DEADLINE)  # the case is past the deadline
                        self.assertTrue(got.startswith(b"HTTP/1.1 200 "), got[:200])
                        self.assertTrue(got.endswith(b"\r\n0\r\n\r\n"), f"cut after {len(got)} bytes: {server.log()}")
                        self.assertEqual(unchunked(got.split(b"\r\n\r\n", 1)[1]), whole)
                        self.assertRegex(server.log(), rf"GET /api/export\?format=json 200 {len(whole)} \d+\.\d ms\n")
                    else:
                        self.assertLess(len(got), len(whole))
                        self.assertRegex(server.log(), r"GET /api/export\?format=json 200 \d+ cut: no progress for "
                                                       rf"{SEND_DEADLINE} s\n")


def unchunked(body):
    """The bytes a chunked body carries."""
    data, at = b"", 0
    while True:
        end = body.index(b"\r\n", at)
        size = int(body[at:end], 16)
        if size == 0:
            return data
        data += body[end + 2:end + 2 + size]
        at = end + 2 + size + 2


class Listening(Fixture):
    def test_a_second_server_on_a_served_port_fails(self):
        with support.Server(self.db) as server:
            host, port = address_of(server.base)
            second = subprocess.run([support.RVARCHIVE, "serve", "--listen", f"{host}:{port}", "--db", self.db],
                                    capture_output=True, timeout=60)
            self.assertEqual(second.returncode, 2)
            self.assertIn(f"cannot listen on 127.0.0.1:{port}: address in use".encode(), second.stderr)
            self.assertEqual(request(server.base + "/healthz")[0], 200)

    @unittest.skipUnless(socket.has_ipv6, "no IPv6")
    def test_an_ipv6_address_as_serve_prints_it(self):
        try:
            socket.create_server(("::1", 0), family=socket.AF_INET6).close()
        except OSError:
            self.skipTest("no IPv6 loopback")
        process = subprocess.Popen([support.RVARCHIVE, "serve", "--listen", "[::1]:0", "--db", self.db],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            line = process.stdout.readline().decode()
            self.assertRegex(line, r"^listening on http://\[::1\]:\d+\n$")
            base = line.split()[-1]
            self.assertEqual(request(base + "/healthz")[0], 200)
            again = subprocess.run([support.RVARCHIVE, "serve", "--listen", base.split("//")[1], "--db", self.db],
                                   capture_output=True, timeout=60)
            self.assertIn(b"address in use", again.stderr)
        finally:
            process.terminate()
            process.wait(timeout=10)
            process.stdout.close()


class AccessLog(Fixture):
    def test_a_line_a_request_to_the_log_file(self):
        path = os.path.join(self.folder.name, "access.log")
        with support.Server(self.db, "--log", path) as server:
            request(server.base + "/healthz")
            request(server.base + "/no%20such?page=2")
            request(server.base + "/api/results", "POST", b"x", {"Content-Type": "text/plain"})
            with socket.create_connection(address_of(server.base), timeout=30) as garbage:
                garbage.sendall(b"\x16\x03\x01 not HTTP\r\n\r\n")
                closed_after(garbage, time.monotonic())
            self.assertEqual(server.log(), "")
        with open(path) as log:
            lines = log.read().splitlines()
        stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ 127\.0\.0\.1 "
        expected = [r"GET /healthz 200 \d+ \d+\.\d ms", r"GET /no%20such\?page=2 404 \d+ \d+\.\d ms",
                    r"POST /api/results 401 \d+ \d+\.\d ms", r"- - 400 \d+ \d+\.\d ms"]
        self.assertEqual(len(lines), len(expected), lines)
        for line, pattern in zip(lines, expected):
            self.assertRegex(line, "^" + stamp + pattern + "$")


def readme_recipe():
    """The README's command that makes a certificate of one's own, its lines joined, and the host
    its upload gives in --to."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
        section = readme.read().split("\n## A results archive: rvarchive\n", 1)[1].split("\n## ", 1)[0]
    lines = section.splitlines()
    at = next(number for number, line in enumerate(lines) if line.startswith("openssl req "))
    command = lines[at]
    while command.endswith("\\"):
        at += 1
        command = command[:-1] + lines[at]
    return command, re.search(r"rvarchive upload .* --to https://([^/:]+):\d+ ", section).group(1)


class Tls(Fixture):
    def certificate(self, name, subject, alternatives):
        """(certificate, key) files of a self-signed certificate for `alternatives` (a subjectAltName)."""
        cert, key = (os.path.join(self.folder.name, f"{name}-{part}.pem") for part in ("cert", "key"))
        made = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                               "-days", "2", "-subj", subject, "-addext", "subjectAltName=" + alternatives],
                              capture_output=True, timeout=120)
        self.assertEqual(made.returncode, 0, made.stderr)
        return cert, key

    def test_pages_and_uploads_over_https_and_plain_http_refused(self):
        # The certificate the README's recipe makes, in its folder as a reader's shell makes it.
        command, readme_host = readme_recipe()
        made = subprocess.run(["bash", "-c", command], cwd=self.folder.name, capture_output=True, timeout=120)
        self.assertEqual(made.returncode, 0, made.stderr)
        cert, key = (os.path.join(self.folder.name, name) for name in ("cert.pem", "key.pem"))
        with support.Server(self.db, "--tls-cert", cert, "--tls-key", key, *SHORT_DEADLINES) as server:
            self.assertTrue(server.base.startswith("https://127.0.0.1:"), server.base)
            report = self.write("a.txt", PLAIN)
            done = self.upload(server.base, [report], "--ca", cert)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout, f"1\t{report}\n".encode())
            second = self.write("b.txt", distinct_report(2))
            by_name = self.upload(server.base.replace("127.0.0.1", readme_host), [second], "--ca", cert)
            self.assertEqual(by_name.returncode, 0, by_name.stderr)
            context = ssl.create_default_context(cafile=cert)
            with urllib.request.urlopen(server.base + "/", context=context, timeout=30) as page:
                self.assertEqual(page.status, 200)
                self.assertIn(b"a.txt", page.read())
            # A certificate the client does not trust: no upload, and a reason.
            untrusted = self.upload(server.base, [self.write("c.txt", distinct_report(3))])
            self.assertEqual(untrusted.returncode, 2)
            self.assertRegex(untrusted.stderr.decode(), r"TLS: the server's certificate is not trusted \(self.signed "
                                                        r"certificate\): give its CA with --ca\n$")
            # Plain HTTP to the TLS port: a 400 that says where to go instead, by the Host the
            # client named, or by the address it reached when it named none or no host.
            host, port = address_of(server.base)
            # (request, the URL the answer gives)
            cases = [(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", f"https://127.0.0.1:{port}/"),
                     (f"GET /matrix HTTP/1.1\r\nHost: localhost:{port}\r\n\r\n", f"https://localhost:{port}/"),
                     ("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", f"https://localhost:{port}/"),
                     ("GET / HTTP/1.0\r\n\r\n", f"https://127.0.0.1:{port}/"),
                     ("GET / HTTP/1.1\r\nHost: <b>x</b>\r\n\r\n", f"https://127.0.0.1:{port}/")]
            for sent, url in cases:
                with self.subTest(sent=sent), socket.create_connection((host, port), timeout=30) as plain:
                    plain.sendall(sent.encode())
                    answer = b""
                    try:
                        while chunk := plain.recv(4096):
                            answer += chunk
                    except ConnectionResetError:
                        pass
                    # In the request's version: HTTP/1.0 closes after the answer without being told.
                    version = sent.split("\r\n")[0].split()[-1]
                    self.assertTrue(answer.startswith(f"{version} 400 ".encode()), answer[:100])
                    if version == "HTTP/1.1":
                        self.assertIn(b"\r\nConnection: close\r\n", answer)
                    self.assertTrue(answer.endswith(f"\r\n\r\nThis port speaks HTTPS: use {url}\n".encode()), answer)
            # Plain HTTP there is held to the header's deadline as any request is.
            with socket.create_connection((host, port), timeout=30) as half:
                half.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                closed_after(half, time.monotonic())
            # A client that opens a connection and sends nothing, not even its handshake: closed at
            # the header's deadline, and named in the log.
            with socket.create_connection((host, port), timeout=30) as silent:
                self.assertGreaterEqual(closed_after(silent, time.monotonic()), HEADER_DEADLINE - 0.2)
            log_once_written(server, f"127.0.0.1 closed: no whole request header within {HEADER_DEADLINE} s\n")
            log = log_once_written(server, "127.0.0.1 closed: no TLS handshake")
            self.assertIn(f"127.0.0.1 closed: no whole request header within {HEADER_DEADLINE} s\n", log)
            self.assertIn("127.0.0.1 closed: no TLS handshake", log)
            self.assertRegex(log, r"127\.0\.0\.1 GET /matrix 400 \d+ \d+\.\d ms\n.* 127\.0\.0\.1 refused: GET /matrix: "
                                  r"plain HTTP on the HTTPS port\n")
        self.assertEqual([r["name"] for r in export(self.db)], [report, second])

    def test_a_certificate_for_another_name_or_from_another_ca_refused(self):
        cert, key = self.certificate("other-name", "/CN=archive.example", "DNS:archive.example")
        other_ca, _ = self.certificate("other-ca", "/CN=localhost", "DNS:localhost,IP:127.0.0.1")
        with support.Server(self.db, "--tls-cert", cert, "--tls-key", key) as server:
            # (the URL's host, --ca, why the upload is refused)
            cases = [("127.0.0.1", cert, "is not for 127.0.0.1 (it names archive.example)"),
                     ("localhost", cert, "is not for localhost (it names archive.example)"),
                     ("localhost", other_ca, f"is not trusted by {other_ca} (self-signed certificate)")]
            for number, (host, ca, why) in enumerate(cases):
                base = server.base.replace("127.0.0.1", host)
                with self.subTest(host=host, ca=ca):
                    refused = self.upload(base, [self.write(f"{number}.txt", distinct_report(number))], "--ca", ca)
                    self.assertEqual(refused.returncode, 2)
                    self.assertEqual(refused.stderr.decode(),
                                     f"rvarchive: cannot send to {base}: TLS: the server's certificate {why}\n")
        self.assertEqual(export(self.db), [])


class NotReady(http.server.BaseHTTPRequestHandler):
    """Answers the first `refusals` uploads 503 with Retry-After: 1, then 201 as the archive does."""

    refusals = 1
    posts = []

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        NotReady.posts.append(self.path)
        if len(NotReady.posts) <= NotReady.refusals:
            self.answer(503, {"status": 503, "error": "the database is not reachable"}, {"Retry-After": "1"})
        else:
            self.answer_stored(body)

    def answer_stored(self, body):
        names = re.findall(rb'filename="([^"]*)"', body)
        self.answer(201, {"results": [{"id": n + 1, "name": name.decode(), "new": True, "url": f"/results/{n + 1}"}
                                      for n, name in enumerate(names)]})

    def answer(self, status, body, headers=None):
        data = json.dumps(body).encode()
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class Recording(NotReady):
    """Answers every upload 201 as the archive does, storing nothing, and keeps the bytes of each
    request's body."""

    bodies = []

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        Recording.bodies.append(len(body))
        self.answer_stored(body)


class UploadClient(Fixture):
    def body_bytes(self, paths):
        """The bytes of the body of the one request that upload sends `paths` in."""
        Recording.bodies = []
        with http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recording) as tiny:
            threading.Thread(target=tiny.serve_forever, daemon=True).start()
            try:
                done = self.upload(f"http://127.0.0.1:{tiny.server_address[1]}", paths)
            finally:
                tiny.shutdown()
        self.assertEqual((done.returncode, len(Recording.bodies)), (0, 1), done.stderr)
        return Recording.bodies[0]

    def test_reports_of_a_body_at_the_request_limit_go_in_one_request_and_one_byte_past_it_in_two(self):
        limit = 4 << 20  # the largest request body the server takes
        paths = [os.path.join(self.folder.name, f"r{n}.txt") for n in range(4)]
        # What a request's body holds besides its reports, and each report besides its bytes, as a
        # listener of the test's own sees them: the files' names are as long in every upload.
        for path in paths[:2]:
            self.write(path, PLAIN)
        one, two = self.body_bytes(paths[:1]), self.body_bytes(paths[:2])
        each_report = two - one - len(PLAIN)
        each_request = one - each_report - len(PLAIN)
        for past, requests in [(-1, 1), (0, 1), (1, 2)]:
            with self.subTest(body=f"the limit {past:+d} bytes"), support.Server(self.db) as server:
                reports = limit + past - each_request - len(paths) * each_report
                sizes = [reports // len(paths)] * (len(paths) - 1)
                sizes.append(reports - sum(sizes))
                self.assertLessEqual(max(sizes), 1 << 20)  # within a report's limit, which the server refuses past
                for n, (path, size) in enumerate(zip(paths, sizes)):
                    self.write(path, report_of_size(f"{past} {n}", size))
                before = len(export(self.db))
                done = self.upload(server.base, paths)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(sorted(r["name"] for r in export(self.db)[before:]), paths)
                self.assertEqual(server.log().count("POST /api/results 201"), requests)

    def test_a_report_too_large_for_any_request_is_named_and_the_others_are_stored(self):
        cases = [  # (case, the large report's runs, the server's words)
            ("past the request's limit", 5 * 1024 * 1024 // len(PLAIN), "the limit is 4 MiB a request"),
            ("past a report's limit", 1100 * 1024 // len(PLAIN), "larger than 1 MiB"),
        ]
        for number, (case, runs, words) in enumerate(cases):
            with self.subTest(case=case), support.Server(self.db) as server:
                first, large, last = [self.write(f"{case} {n}.txt", distinct_report(10 * number + n, each))
                                      for n, each in enumerate([1, runs, 1])]
                before = len(export(self.db))
                done = self.upload(server.base, [first, large, last])
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(sorted(r["name"] for r in export(self.db)[before:]), [first, last])
                self.assertEqual(len(done.stdout.splitlines()), 2)
                self.assertIn(f"rvarchive: {large}: refused (413): ".encode(), done.stderr)
                self.assertIn(words.encode(), done.stderr)

    def test_reports_are_split_into_requests_within_the_limits(self):
        cases = [  # (case, reports, runs in each, requests the server logs)
            ("5 reports of 900 KiB", 5, 900 * 1024 // len(PLAIN), 2),
            ("150 reports", 150, 1, 2),
        ]
        for case, count, runs, requests in cases:
            with self.subTest(case=case), support.Server(self.db) as server:
                paths = [self.write(f"{case} {n}.txt", distinct_report(n, runs)) for n in range(count)]
                before = len(export(self.db))
                done = self.upload(server.base + "/", paths)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(len(done.stdout.splitlines()), count)
                stored = export(self.db)[before:]
                self.assertEqual(sorted(r["name"] for r in stored), sorted(paths))
                self.assertEqual(server.log().count("POST /api/results 201"), requests)

    def test_every_refusal_is_read_and_printed_with_exit_2(self):
        with support.Server(self.db) as server:
            cases = [  # (case, report bytes, status, words)
                ("a report past the request's limit", distinct_report(1, 5 * 1024 * 1024 // len(PLAIN)), 413,
                 "the limit is 4 MiB a request"),
                ("a report past a report's limit", distinct_report(2, 1100 * 1024 // len(PLAIN)), 413, "MiB"),
                ("a report cut short", PLAIN[:-2], 422, "cut.txt"),
            ]
            for case, data, status, words in cases:
                with self.subTest(case=case):
                    done = self.upload(server.base, [self.write("cut.txt", data)])
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(f"refused ({status}): ".encode(), done.stderr)
                    self.assertIn(words.encode(), done.stderr)
            self.assertEqual(export(self.db), [])

    def test_a_503_is_tried_again_after_its_retry_after(self):
        for refusals, status in [(1, 0), (10, 2)]:
            with self.subTest(refusals=refusals):
                NotReady.refusals, NotReady.posts = refusals, []
                with http.server.ThreadingHTTPServer(("127.0.0.1", 0), NotReady) as tiny:
                    threading.Thread(target=tiny.serve_forever, daemon=True).start()
                    try:
                        done = self.upload(f"http://127.0.0.1:{tiny.server_address[1]}/archive/",
                                           [self.write("a.txt", PLAIN)])
                    finally:
                        tiny.shutdown()
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(b"not ready (503): the database is not reachable; trying again in 1 s", done.stderr)
                self.assertEqual(set(NotReady.posts), {"/archive/api/results"})
                if status == 0:
                    self.assertEqual(len(NotReady.posts), 2)
                    self.assertTrue(done.stdout.endswith(b"a.txt\n"), done.stdout)
                else:
                    self.assertEqual(len(NotReady.posts), 4)  # the first and three more
                    self.assertIn(b"refused (503): the database is not reachable", done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
