#!/usr/bin/env python3
"""rvarchive serve on loopback: its limits, its JSON, and how it holds under load and faults.

  server_test.py RVARCHIVE SAMPLE_DIR [postgresql]

50 uploads at once, each stored once; the server killed with SIGKILL during uploads and started
again: no partial result, every upload answered 201 is there; with PostgreSQL, the database
stopped while serving: 503 with a message, and service back when the database is.
"""
import concurrent.futures
import html.parser
import http.client
import json
import os
import re
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

from runvell import archive_support as support
from runvell.archive_support import export, post, request, run, sample

support.RVARCHIVE, support.SAMPLES = sys.argv[1], sys.argv[2]
WITH_POSTGRES = "postgresql" in sys.argv[3:]
del sys.argv[1:]

PLAIN = sample("rvtext32.txt")
HOSTILE = "<script>alert('x')</script> \"q\" '; DROP TABLE results; --"


def distinct_report(number):
    """A whole report whose bytes no other number gives."""
    return f"upload {number}\r\n".encode() + PLAIN


def timed_report(round_ms, title):
    """A plain-style report under the line `title` whose rounds take `round_ms` milliseconds each."""
    at = 10 * 3600 * 1000

    def stamp():
        return f"{at // 3600000}:{at // 60000 % 60}:{at // 1000 % 60}.{at % 1000}"

    lines = [title, f"Start ....  {stamp()}"]
    for number, ms in enumerate(round_ms, 1):
        at += ms
        lines.append(f"{number}.  {stamp()}")
    lines.append(f"End..  {stamp()}")
    return ("\r\n".join(lines) + "\r\n").encode()


def raw_exchange(base, head, timeout=10):
    """Sends `head` alone on a socket and returns what the server answers before the body is sent."""
    host, port = base.split("//")[1].split(":")
    with socket.create_connection((host, int(port)), timeout=timeout) as connection:
        connection.sendall(head)
        answer = b""
        while b"\r\n\r\n" not in answer or len(answer) < answer.index(b"\r\n\r\n") + 4 + content_length(answer):
            chunk = connection.recv(65536)
            if not chunk:
                break
            answer += chunk
        return answer


def once_answered(url, within=30):
    """(status, body) of `url` once it answers 200, or its last answer when `within` seconds pass."""
    deadline = time.monotonic() + within
    while True:
        status, body = request(url)
        if status == 200 or time.monotonic() > deadline:
            return status, body
        time.sleep(0.1)


def content_length(answer):
    for line in answer.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            return int(line.split(b":")[1])
    return 0


class Fixture(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="rvarchive-server-")
        self.db = "sqlite:" + os.path.join(self.folder.name, "archive.sqlite")
        self.token = run(self.db, "token", "add", "tests").stdout.decode().strip()

    def tearDown(self):
        self.folder.cleanup()


class Limits(Fixture):
    def test_a_body_past_its_limit_is_refused_before_it_is_read(self):
        with support.Server(self.db) as server:
            head = (b"POST /api/results HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + self.token.encode() +
                    b"\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 104857600\r\n\r\n")
            answer = raw_exchange(server.base, head)  # the 100 MiB body is never sent
            self.assertTrue(answer.startswith(b"HTTP/1.1 413"), answer[:200])
            body = json.loads(answer.split(b"\r\n\r\n", 1)[1])
            self.assertEqual(body["status"], 413)
            self.assertIn("the limit is 4 MiB a request", body["error"])
            chunked = raw_exchange(server.base, b"POST /api/results HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
            self.assertTrue(chunked.startswith(b"HTTP/1.1 411"), chunked[:200])
            # The limit's value itself is taken (the body read, then refused for what it holds), one
            # byte past it refused from the header.
            limit = 4 << 20
            for length, status in [(limit, b"400"), (limit + 1, b"413")]:
                with self.subTest(length=length):
                    head = (b"POST /api/results HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + self.token.encode() +
                            b"\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                            str(length).encode() + b"\r\n\r\n")
                    host, port = server.base.split("//")[1].split(":")
                    with socket.create_connection((host, int(port)), timeout=60) as connection:
                        connection.sendall(head)
                        if status == b"400":
                            connection.sendall(b"x" * length)
                        answer = connection.recv(200)
                    self.assertTrue(answer.startswith(b"HTTP/1.1 " + status), answer)
            # A POST with neither Content-Length nor chunked framing has no body: the route answers it.
            bare = raw_exchange(server.base, b"POST /api/results/1/hide HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertTrue(bare.startswith(b"HTTP/1.1 401"), bare[:200])
            self.assertEqual(export(self.db), [])

    def test_bodies_past_the_budget_are_answered_503_with_retry_after(self):
        largest = 4 * 1024 * 1024  # the largest body a request may have
        head = (b"POST /api/results HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                b"Content-Length: " + str(largest).encode() + b"\r\n\r\n")
        with support.Server(self.db, "--body-budget", "8") as server:
            host, port = server.base.split("//")[1].split(":")
            # Two bodies of 4 MiB, each told to come and not sent, hold the budget of 8 MiB.
            held = [socket.create_connection((host, int(port)), timeout=30) for _ in range(2)]
            try:
                for connection in held:
                    connection.sendall(head.replace(b"\r\n\r\n", b"\r\nExpect: 100-continue\r\n\r\n"))
                    self.assertTrue(connection.recv(100).startswith(b"HTTP/1.1 100 "))
                answer = raw_exchange(server.base, head)  # its body never sent
                self.assertTrue(answer.startswith(b"HTTP/1.1 503 "), answer[:200])
                self.assertRegex(answer, rb"\r\nRetry-After: \d+\r\n")
                self.assertIn("request bodies", json.loads(answer.split(b"\r\n\r\n", 1)[1])["error"])
                # A place in the budget given back, a whole upload is taken.
                held.pop().close()
                got, stored = post(server.base, {"machine": "m"}, [("a.txt", PLAIN)], self.token)
                self.assertEqual(got, 201, stored)
            finally:
                for connection in held:
                    connection.close()

    def test_limits_are_named_and_nothing_of_a_refused_request_is_stored(self):
        with support.Server(self.db) as server:
            cases = [
                ("101 reports", {"machine": "m"}, [(f"{i}.txt", distinct_report(i)) for i in range(101)], 413,
                 "the limit is 100 reports a request"),
                ("one bad report among good ones", {"machine": "m"},
                 [("good.txt", distinct_report(1)), ("cut.txt", PLAIN[:-2])], 422, "cut.txt:"),
                ("machine text of 201 characters", {"machine": "é" * 201}, [("a.txt", PLAIN)], 413,
                 "the limit is 200 characters"),
                ("not multipart", None, None, 400, "multipart/form-data"),
            ]
            for case, fields, reports, status, words in cases:
                with self.subTest(case=case):
                    if fields is None:
                        got, answer = request(server.base + "/api/results", "POST", b"{}",
                                              {"Authorization": "Bearer " + self.token, "Content-Type": "application/json"})
                        answer = json.loads(answer)
                    else:
                        got, answer = post(server.base, fields, reports, self.token)
                    self.assertEqual((got, answer["status"]), (status, status), answer)
                    self.assertIn(words, answer["error"])
                    self.assertEqual(export(self.db), [])
            with self.subTest(case="100 reports in one request"):
                got, answer = post(server.base, {"machine": "m"}, [(f"{i}.txt", distinct_report(i)) for i in range(100)],
                                   self.token)
                self.assertEqual(got, 201, answer)
                self.assertEqual(len(export(self.db)), 100)

    def test_the_token_scheme_is_taken_in_any_case(self):
        body, kind = support.multipart({"machine": "m"}, [("a.txt", PLAIN)])
        with support.Server(self.db) as server:
            for number, (authorization, status) in enumerate([
                    ("bearer {}", 201), ("BEARER  {}", 201), ("Basic {}", 401), ("Bearer", 401), ("Bearer ", 401)]):
                with self.subTest(authorization=authorization):
                    data = body.replace(b"Start", f"upload {number}\r\nStart".encode(), 1)
                    got, _ = request(server.base + "/api/results", "POST", data,
                                     {"Content-Type": kind, "Authorization": authorization.format(self.token)})
                    self.assertEqual(got, status)

    def test_json_api_and_escaped_pages(self):
        with support.Server(self.db) as server:
            got, answer = post(server.base, {"machine": HOSTILE, "notes": "<b>bold</b>", "program": "<i>prog"},
                               [("<i>name.txt", PLAIN)],
                               self.token)
            self.assertEqual(got, 201, answer)
            result_id = answer["results"][0]["id"]
            status, listing = request(server.base + "/api/results?machine=DROP")
            self.assertEqual(status, 200)
            self.assertEqual([r["machine"] for r in json.loads(listing)["results"]], [HOSTILE])
            status, one = request(f"{server.base}/api/results/{result_id}")
            self.assertEqual(len(json.loads(one)["runs"][0]["rounds"]), 20)
            status, missing = request(server.base + "/api/results/999")
            self.assertEqual((status, json.loads(missing)["status"]), (404, 404))
            for path in ["/", f"/results/{result_id}", f"/compare?a={result_id}&b={result_id}",
                         "/distribution?program=%3Ci%3Eprog"]:
                with self.subTest(page=path):
                    status, page = request(server.base + path)
                    self.assertEqual(status, 200, page[:300])
                    self.assertNotIn(b"<script>", page)
                    self.assertNotIn(b"<i>", page)
                    self.assertNotIn(b"<b>bold", page)
                    self.assertIn(b"&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &quot;q&quot; &#39;; DROP TABLE", page)
            status, page = request(server.base + "/results/999")
            self.assertEqual(status, 404)

    def test_the_upload_client(self):
        folder = self.folder.name
        paths = []
        for number in range(3):
            paths.append(os.path.join(folder, f"{number}.txt"))
            with open(paths[-1], "wb") as report:
                report.write(distinct_report(number))
        with support.Server(self.db) as server:
            command = [support.RVARCHIVE, "upload", *paths, "--to", server.base, "--machine", "Am386DX", "--token"]
            done = subprocess.run([*command, self.token], capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual([line.split(b"\t")[0] for line in done.stdout.splitlines()], [b"1", b"2", b"3"])
            again = subprocess.run([*command, self.token], capture_output=True, timeout=60)
            self.assertIn(b"1\t" + paths[0].encode() + b" (stored before, the same report)", again.stdout)
            refused = subprocess.run([*command, "rv_wrong"], capture_output=True, timeout=60)
            self.assertEqual(refused.returncode, 2)
            self.assertIn(b"refused (403): the token is not valid", refused.stderr)
            # A report added by another process while the server runs is on its pages at once.
            extra = os.path.join(folder, "extra.txt")
            with open(extra, "wb") as report:
                report.write(distinct_report(99))
            self.assertEqual(run(self.db, "add", extra, "--machine", "Am386DX").returncode, 0)
            status, body = request(server.base + "/api/results")
            self.assertEqual(len(json.loads(body)["results"]), 4)
        self.assertEqual([r["machine"] for r in export(self.db)], ["Am386DX"] * 4)

    def test_upload_machine_names_each_reports_folder(self):
        # {folder} in --machine stands for each report's folder, as in add; reports of one folder
        # still go in one request.
        paths = []
        for number, box in enumerate(("box a", "box b", "box a")):
            paths.append(os.path.join(self.folder.name, box, f"{number}.txt"))
            os.makedirs(os.path.dirname(paths[-1]), exist_ok=True)
            with open(paths[-1], "wb") as report:
                report.write(distinct_report(number))
        with support.Server(self.db) as server:
            done = subprocess.run([support.RVARCHIVE, "upload", *paths, "--to", server.base, "--machine",
                                   "DOS {folder}", "--token", self.token], capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted((r["name"], r["machine"]) for r in export(self.db)),
                         sorted([(paths[0], "DOS box a"), (paths[1], "DOS box b"), (paths[2], "DOS box a")]))

    def test_listens_only_on_the_address_given(self):
        with support.Server(self.db) as server:
            port = int(server.base.rsplit(":", 1)[1])
            try:
                addresses = {info[4][0] for info in socket.getaddrinfo(socket.gethostname(), None, socket.AF_INET)}
            except socket.gaierror:  # a host name that does not resolve: /proc/net/tcp below still tells
                addresses = set()
            addresses.discard("127.0.0.1")
            for address in addresses - {"127.0.1.1"}:
                with self.subTest(address=address), self.assertRaises(OSError):
                    socket.create_connection((address, port), timeout=2).close()
            with open("/proc/net/tcp") as table:
                listening = [line.split()[1] for line in table.readlines()[1:] if line.split()[3] == "0A"]
            self.assertIn(f"0100007F:{port:04X}", listening)
            self.assertNotIn(f"00000000:{port:04X}", listening)


class FormFields(html.parser.HTMLParser):
    """The upload form as a browser reads it: where it posts, how, and its fields by name."""

    def __init__(self, page):
        super().__init__()
        self.form, self.fields = None, {}
        self.feed(page)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "form" and attrs.get("method") == "post":
            self.form = attrs
        elif tag == "input" and self.form is not None:
            self.fields[attrs["name"]] = attrs


class UploadForm(Fixture):
    def test_the_form_shows_every_field_the_upload_client_sends(self):
        # The client's request caught by a listener of the test's own: its fields by name are the
        # form's (the form adds its token, which the client sends as a header).
        listener = socket.create_server(("127.0.0.1", 0))
        caught = []

        def answer():
            connection, _ = listener.accept()
            with connection:
                data = b""
                while b"\r\n\r\n" not in data:
                    data += connection.recv(65536)
                head, body = data.split(b"\r\n\r\n", 1)
                length = int(re.search(rb"(?i)content-length: (\d+)", head).group(1))
                while len(body) < length:
                    body += connection.recv(65536)
                caught.append(body)
                reply = b'{"results": [{"id": 1, "name": "r.txt", "new": true, "url": "/results/1"}]}'
                connection.sendall(b"HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
                                   str(len(reply)).encode() + b"\r\nConnection: close\r\n\r\n" + reply)

        thread = threading.Thread(target=answer)
        thread.start()
        binary = os.path.join(self.folder.name, "program.exe")
        report = os.path.join(self.folder.name, "r.txt")
        for path, data in ((binary, b"MZ"), (report, PLAIN)):
            with open(path, "wb") as file:
                file.write(data)
        done = subprocess.run([support.RVARCHIVE, "upload", report, "--to", f"http://127.0.0.1:{listener.getsockname()[1]}",
                               "--token", "t", "--machine", "m", "--program", "p", "--notes", "n", "--processor",
                               "name=x", "--system", "s", "--toolchain", "t", "--binary", binary, "--partial"],
                              capture_output=True, timeout=60)
        thread.join(timeout=30)
        listener.close()
        self.assertEqual(done.returncode, 0, done.stderr)
        sent = set(re.findall(rb'Content-Disposition: form-data; name="([^"]+)"', caught[0]))
        with support.Server(self.db) as server:
            form = FormFields(request(server.base + "/upload")[1].decode())
        self.assertEqual({name.decode() for name in sent}, set(form.fields) - {"token"})

    def test_the_form_posts_reports_without_script_and_answers_a_page(self):
        with support.Server(self.db) as server:
            status, page = request(server.base + "/upload")
            self.assertEqual(status, 200)
            form = FormFields(page.decode())
            self.assertEqual((form.form["action"], form.form["enctype"]), ("/upload", "multipart/form-data"))
            self.assertEqual(form.fields["report"]["type"], "file")
            self.assertEqual(form.fields["token"]["type"], "password")
            self.assertNotIn(b"<script", page)

            def send(token, machine):
                # What a browser sends for the form: every text field, the checkbox's value when checked.
                fields = {"machine": machine, "program": "", "notes": "from the form", "partial": form.fields["partial"]["value"],
                          "processor": "vendor=GenuineIntel; family=5; model=2; name=Pentium 90", "system": "MS-DOS 6.22",
                          "toolchain": "", "token": token}
                self.assertLessEqual(set(fields) | {"report"}, set(form.fields))
                body, kind = support.multipart(fields, [("pentium.txt", PLAIN), ("second.txt", distinct_report(1))])
                return request(server.base + form.form["action"], "POST", body, {"Content-Type": kind})

            status, answer = send(self.token, "Pentium 90")
            self.assertEqual(status, 201)
            self.assertIn(b'<a href="/results/1">#1</a> pentium.txt', answer)
            self.assertIn(b'<a href="/results/2">#2</a> second.txt', answer)
            status, again = send(self.token, "Pentium 90")
            self.assertEqual(status, 200)
            self.assertIn(b"pentium.txt (stored before, the same report)", again)
            stored = export(self.db)
            self.assertEqual([(r["machine"], r["program"], r["notes"], r["processor"]["name"], r["processor"]["family"],
                               r["system"], r["toolchain"], r["uploaded_by"]) for r in stored],
                             [("Pentium 90", name, "from the form", "Pentium 90", 5, "MS-DOS 6.22", None, "tests")
                              for name in ["pentium", "second"]])
            # Refused: the reason on the form, the fields kept, nothing stored.
            for token, machine, code, reason in [("rv_wrong", "486", 403, b"the token is not valid"),
                                                 ("", "486", 401, b"an upload needs a token"),
                                                 (self.token, "x" * 201, 413, b"the limit is 200 characters")]:
                with self.subTest(code=code):
                    status, answer = send(token, machine)
                    self.assertEqual(status, code)
                    self.assertRegex(answer, b'<p class="problem">Not stored: [^<]*' + reason)
                    self.assertIn(b'value="from the form"', answer)
                    self.assertIn(b'enctype="multipart/form-data"', answer)
            self.assertEqual(len(export(self.db)), 2)


def escaped(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;").replace("'", "&#39;")


class WhatPagesShow(Fixture):
    """Each page shows stored text as text, hidden results nowhere, and ratios against the baseline
    the rule gives."""

    CPU = "vendor=<i>V</i>; family=6; model=1; stepping=1; name=<script>alert('cpu')</script>"
    OTHER = "vendor=<i>V</i>; family=6; model=2; stepping=1; name=<script>alert('cpu')</script>"
    SYSTEM = "<img src=x onerror=alert('system')> 6.1"
    TOOLCHAIN = "<b onmouseover=alert('toolchain')>g++</b>"

    def add(self, report, program, processor, system="Linux 6.1", toolchain="g++ 12", machine="m"):
        done = run(self.db, "add", self.write(report), "--machine", machine, "--program", program, "--processor",
                   processor, "--system", system, "--toolchain", toolchain)
        self.assertEqual(done.returncode, 0, done.stderr)
        return int(done.stdout.split(b"\t")[0])

    def write(self, data):
        path = os.path.join(self.folder.name, f"r{len(os.listdir(self.folder.name))}.txt")
        with open(path, "wb") as report:
            report.write(data)
        return path

    def test_hostile_processor_system_and_toolchain_text_shown_as_text_on_every_page(self):
        a = self.add(timed_report([1500] * 20, "a"), "rvtext32", self.CPU, self.SYSTEM, self.TOOLCHAIN)
        b = self.add(timed_report([1600] * 20, "b"), "rvtext32mem", self.CPU, self.SYSTEM, self.TOOLCHAIN)
        c = self.add(timed_report([1400] * 20, "c"), "rvtext32", self.OTHER, self.SYSTEM, self.TOOLCHAIN)
        name = "<script>alert('cpu')</script>"
        first, second = "<i>V</i>-family6-model1-stepping1", "<i>V</i>-family6-model2-stepping1"
        q = lambda key: key.replace("<", "%3C").replace(">", "%3E").replace("/", "%2F")  # noqa: E731
        # (page, the stored texts it shows)
        pages = [("/", [name]),
                 (f"/results/{a}", [name, self.SYSTEM, self.TOOLCHAIN]),
                 (f"/processor?cpu={q(first)}", [name, self.SYSTEM.split()[0], self.TOOLCHAIN, "<i>V</i>"]),
                 ("/matrix", [name, self.TOOLCHAIN]),
                 (f"/matrix?baseline={q(second)}", [name, self.TOOLCHAIN]),
                 (f"/processors/compare?a={q(first)}&b={q(second)}", [name, self.TOOLCHAIN]),
                 (f"/compare?a={a}&b={c}", []),
                 (f"/compare?a={a}&b={b}", [])]
        with support.Server(self.db) as server:
            for path, shown in pages:
                with self.subTest(page=path):
                    status, body = request(server.base + path)
                    self.assertEqual(status, 200, body[:300])
                    text = body.decode()
                    for hostile in [name, self.SYSTEM, self.TOOLCHAIN, "<i>V</i>", "<img", "<b on"]:
                        self.assertNotIn(hostile, text)
                    for each in shown:
                        self.assertIn(escaped(each), text)

    def test_a_hidden_result_names_its_program_and_processor_nowhere(self):
        self.add(timed_report([1500] * 20, "shown"), "rvtext32", "vendor=A; family=1; model=1; stepping=1; name=Shown")
        lonely = self.add(timed_report([1700] * 20, "lonely"), "lonely", "vendor=A; family=1; model=9; stepping=1; name=Lonely")
        admin = run(self.db, "token", "add", "moderator", "--scope", "admin").stdout.decode().strip()
        with support.Server(self.db) as server:
            def everywhere():
                texts = [request(server.base + path)[1].decode() for path in
                         ["/", "/?sort=program", "/matrix", "/distribution", "/api/processors", "/api/results"]]
                texts.append(run(self.db, "processors").stdout.decode())
                return "".join(texts)
            self.assertIn("Lonely", everywhere())
            self.assertIn("lonely", everywhere())
            status, _ = request(f"{server.base}/api/results/{lonely}/hide", "POST", b"", {"Authorization": "Bearer " + admin})
            self.assertEqual(status, 200)
            seen = everywhere()
            self.assertNotIn("Lonely", seen)
            self.assertNotIn("lonely", seen)
            self.assertIn("1 shown of 1 results", request(server.base + "/")[1].decode())
            self.assertEqual(request(server.base + "/processor?cpu=A-family1-model9-stepping1")[0], 404)
            self.assertNotIn(">lonely<", request(server.base + "/distribution?program=lonely")[1].decode())
            status, _ = request(f"{server.base}/api/results/{lonely}/unhide", "POST", b"", {"Authorization": "Bearer " + admin})
            self.assertIn("Lonely", everywhere())

    def test_a_ratios_baseline_is_the_newest_rvtext32_of_the_same_toolchain_first(self):
        cpu = "vendor=B; family=2; model=2; stepping=2; name=Base"
        ids = {}
        # (label, program, toolchain, system, round ms), in the order they are stored.
        for label, program, toolchain, system, ms in [
                ("rvtext32 g++ old", "rvtext32", "g++ 12", "Linux 6.1", 1500),
                ("rvtext32 clang", "rvtext32", "clang 14", "Linux 6.1", 1400),
                ("mem g++", "rvtext32mem", "g++ 12", "Linux 6.1", 9000),
                ("mem icc", "rvtext32mem", "icc 1", "Linux 6.1", 9100),
                ("rvtext32 wine", "rvtext32", "mingw 12", "wine-8.0 on Linux", 1600),
                ("mem dosbox", "rvtext32mem", "g++ 12", "DOSBox version 0.74", 90000),
                ("rvtext32 g++ new", "rvtext32", "g++ 12", "Linux 6.2", 1510)]:
            ids[label] = self.add(timed_report([ms + n % 3 for n in range(20)], label), program, cpu, system, toolchain)
        with support.Server(self.db) as server:
            page = request(server.base + "/processor?cpu=B-family2-model2-stepping2")[1].decode()
        against = {}
        for result, row in re.findall(r'<tr data-program="[^"]*" data-result="(\d+)">(.*?)</tr>', page):
            found = re.search(r'href="/compare\?a=(\d+)', row)
            against[int(result)] = int(found.group(1)) if found else None
        # Of the same toolchain and kind of system, the newest; of another toolchain where none is
        # of its own; none under an emulator with no rvtext32 there.
        self.assertEqual(against[ids["mem g++"]], ids["rvtext32 g++ new"])
        self.assertEqual(against[ids["mem icc"]], ids["rvtext32 g++ new"])  # the newest rvtext32 on Linux
        self.assertIsNone(against[ids["mem dosbox"]])
        self.assertNotIn(ids["rvtext32 g++ old"], against)  # one variant, its newest shown

    def test_the_distributions_range_holds_both_its_ends(self):
        for ms in (1500, 1600, 1700, 1800):
            self.add(timed_report([ms] * 20, f"r{ms}"), "p", "vendor=C; family=3; model=3; stepping=3; name=Range")
        with support.Server(self.db) as server:
            page = request(server.base + "/distribution?program=p&from=1.6&to=1.7")[1].decode()
        self.assertEqual(sorted(re.findall(r"<title>#\d+: ([\d.]+) s</title>", page)), ["1.600", "1.700"])

    def test_the_matrix_pages_its_processors_each_once(self):
        for number in range(13):  # one more than a page of columns
            self.add(timed_report([1500 + number] * 20, f"cpu {number}"), "rvtext32",
                     f"vendor=D; family=4; model={number}; stepping=0; name=Chip {number:02}")
        with support.Server(self.db) as server:
            columns = []
            path = "/matrix"
            while path:
                page = request(server.base + path.replace("&amp;", "&"))[1].decode()
                columns += re.findall(r'<th class="n"><a href="/processor\?cpu=([^"]+)"', page)
                found = re.search(r'rel="next" href="([^"]+)"', page)
                path = found.group(1) if found else None
        self.assertEqual(len(columns), 13)
        self.assertEqual(len(set(columns)), 13)

    def test_the_indexes_the_reads_use_are_there(self):
        run(self.db, "list")
        with sqlite3.connect(self.db[len("sqlite:"):]) as connection:
            names = {row[0] for row in connection.execute("SELECT name FROM sqlite_master WHERE type = 'index'")}
        self.assertLessEqual({"results_program", "results_cpu_key", "results_listing", "results_processors",
                              "results_machine", "results_median"}, names)


class Paging(Fixture):
    def test_the_list_pages_through_every_result_once_in_its_order(self):
        stored = 205  # a page is 100 rows
        with support.Server(self.db) as server:
            for start in range(0, stored, 100):
                reports = [(f"{n}.txt", distinct_report(n)) for n in range(start, min(start + 100, stored))]
                self.assertEqual(post(server.base, {"machine": "m"}, reports, self.token)[0], 201)

            def page(path):
                status, html = request(server.base + path.replace("&amp;", "&"))
                self.assertEqual(status, 200)
                links = dict((rel, href) for rel, href in re.findall(rb'<a rel="(prev|next)" href="([^"]+)"', html))
                return [int(i) for i in re.findall(rb'<a href="/results/(\d+)">', html)], html, links

            # Every order, followed by its next links to the end and by its previous links back.
            for sort, key in [("id", lambda r: r["id"]), ("program", lambda r: (r["program"], r["id"])),
                              ("median", lambda r: (r["median_round_seconds"] or -1, r["id"]))]:
                for order in ["", "desc"]:
                    with self.subTest(sort=sort, order=order):
                        expected = [r["id"] for r in sorted(export(self.db), key=key, reverse=order == "desc")]
                        ids, html, links = page(f"/?machine=m&sort={sort}&order={order}")
                        self.assertNotIn(b"prev", links)
                        self.assertIn(b"100 shown of 205 results", html)
                        pages = [ids]
                        while b"next" in links:
                            ids, html, links = page(links[b"next"].decode())
                            pages.append(ids)
                        self.assertEqual(sum(pages, []), expected)
                        self.assertEqual([len(p) for p in pages], [100, 100, 5])
                        back = []
                        while b"prev" in links:
                            ids, html, links = page(links[b"prev"].decode())
                            back.append(ids)
                        self.assertEqual(back, pages[-2::-1])
            # The count is of the results the filter matches.
            status, html = request(f"{server.base}/?machine=no+such+machine")
            self.assertIn(b"None shown of 0 results", html)
            for cursor in ["x", "1,x", "99999999999999999999"]:
                with self.subTest(cursor=cursor):
                    self.assertEqual(request(f"{server.base}/?sort=median&after={cursor}")[0], 400)
            status, body = request(server.base + "/api/results?limit=3&offset=202")
            self.assertEqual([r["id"] for r in json.loads(body)["results"]], [203, 204, 205])
            # The API without a limit: 100 rows and the next page's link in the same filter and
            # order, followed to the end, each result once.
            status, body = request(server.base + "/api/results?machine=m&sort=id&order=desc")
            self.assertEqual(status, 200)
            body = json.loads(body)
            self.assertEqual(len(body["results"]), 100)
            self.assertEqual(body["next"], "/api/results?machine=m&sort=id&order=desc&limit=100&after=106")
            seen = []
            while body["next"]:
                seen += [r["id"] for r in body["results"]]
                body = json.loads(request(server.base + body["next"])[1])
            seen += [r["id"] for r in body["results"]]
            self.assertEqual(seen, list(range(stored, 0, -1)))
            status, body = request(server.base + "/api/results?limit=1000")
            self.assertEqual((status, len(json.loads(body)["results"])), (200, 205))
            for limit in ["1001", "0", "x"]:
                with self.subTest(limit=limit):
                    status, body = request(server.base + "/api/results?limit=" + limit)
                    self.assertEqual(status, 400)
                    self.assertIn("limit is a number of rows from 1 to 1000", json.loads(body)["error"])

    def test_a_read_while_results_are_hidden_misses_and_repeats_none(self):
        # Results read page by page while an admin hides ones already read: each page the rows
        # after the last one given, so no unread row slips into a read page and none is missed.
        admin = run(self.db, "token", "add", "moderator", "--scope", "admin").stdout.decode().strip()
        with support.Server(self.db) as server:
            reports = [(f"{n}.txt", distinct_report(n)) for n in range(60)]
            self.assertEqual(post(server.base, {"machine": "m"}, reports, self.token)[0], 201)
            seen, path = [], "/api/results?sort=id&limit=10"
            while path:
                body = json.loads(request(server.base + path)[1])
                seen += [r["id"] for r in body["results"]]
                if seen and len(seen) <= 30:  # hides a row of the page just read
                    status, _ = request(f"{server.base}/api/results/{seen[-1]}/hide", "POST", b"",
                                        {"Authorization": "Bearer " + admin})
                    self.assertEqual(status, 200)
                path = body["next"]
            self.assertEqual(seen, list(range(1, 61)))
            # The export too: its chunks follow the last id given.
            exported = json.loads(request(server.base + "/api/export")[1])
            self.assertEqual([r["id"] for r in exported], [n for n in range(1, 61) if n not in (10, 20, 30)])


def peak_memory(process):
    """The most memory (kB) the running process has held."""
    with open(f"/proc/{process.pid}/status") as status:
        return int(next(line for line in status if line.startswith("VmHWM:")).split()[1])


class ManyResults(Fixture):
    def setUp(self):
        super().setUp()
        # 6000 results on 12 machines, medians from 2.000 to 7.999 s.
        reports = []
        for number in range(6000):
            path = os.path.join(self.folder.name, f"m{number % 12 + 1}", f"{number}.txt")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as report:
                report.write(timed_report([2000 + number] * 20, f"report {number}"))
            reports.append(path)
        added = run(self.db, "add", *reports, "--machine", "{folder}", "--program", "p", "--processor",
                    "vendor=GenuineIntel; family=6; model=1; stepping=1; name=Many", "--system", "Linux 6.1")
        self.assertEqual(added.returncode, 0, added.stderr)

    def test_pages_read_in_chunks_count_what_the_export_counts(self):
        # More results than the store reads at once: each page that reads them a chunk at a time,
        # or grouped, counts every one.
        with support.Server(self.db) as server:
            page = request(server.base + "/distribution?program=p")[1].decode()
            self.assertIn("6000 results on 12 machines", page)
            page = request(server.base + "/processor?cpu=GenuineIntel-family6-model1-stepping1")[1].decode()
            self.assertIn("<dt>results</dt><dd>6000</dd>", page)
            self.assertRegex(page, r'data-result="6000"><td>p</td>.*?<td class="n">6000</td>')
            processors = json.loads(request(server.base + "/api/processors")[1])["processors"]
            self.assertEqual([(p["identity"], p["results"]) for p in processors],
                             [("GenuineIntel-family6-model1-stepping1", 6000)])

    def test_the_export_is_sent_as_it_is_read(self):
        with support.Server(self.db) as server:
            self.assertEqual(request(server.base + "/healthz")[0], 200)
            # Every thread of the server at work once first, so that what each one's first read
            # costs (its allocator's arena) is not counted.
            with concurrent.futures.ThreadPoolExecutor(8) as pool:
                paths = ["/api/results?limit=1000", "/", "/matrix", "/distribution?program=p"] * 4
                self.assertEqual({status for status, _ in pool.map(lambda path: request(server.base + path), paths)},
                                 {200})
            before = peak_memory(server.process)
            status, exported = request(server.base + "/api/export")
            self.assertEqual(status, 200)
            grown = peak_memory(server.process) - before
            self.assertEqual(exported, run(self.db, "export", "--format", "json").stdout)
            self.assertEqual(len(json.loads(exported)), 6000)
            # The whole export is 15 MB; the server holds a piece of 64 KiB at a time (one on each
            # database thread's allocator at most) beside SQLite's page cache of some 2 MB, where an
            # export gathered whole grows the server by more than 15 MB.
            if os.environ.get("RV_SANITIZED") != "1":
                self.assertLess(grown * 1024, len(exported) / 2)
            status, csv = request(server.base + "/api/export?format=csv")
            self.assertEqual(csv, run(self.db, "export", "--format", "csv").stdout)
            self.assertEqual(request(server.base + "/api/export?format=xml")[0], 400)

    def test_the_distribution_is_binned_on_an_axis_of_the_data(self):
        with support.Server(self.db) as server:
            status, page = request(server.base + "/distribution?program=p")
            self.assertEqual(status, 200)
            svg = page.decode().split("<svg", 1)[1].split("</svg>", 1)[0]
            with self.subTest("bounded"):
                self.assertLess(len(page), 200_000)
            with self.subTest("axis from the data"):
                ticks = [float(t) for t in re.findall(r">([\d.]+) s</text>", svg)]
                self.assertGreater(min(ticks), 1.5)  # the data starts at 2 s
                self.assertLess(max(ticks), 8.5)
            with self.subTest("machines in natural order"):
                labels = re.findall(r'text-anchor="end"><title>[^<]*</title>([^<]+)</text>', svg)
                self.assertEqual(labels, [f"m{n}" for n in range(1, 13)])
            # Each bin opens its results: they are the ones the export gives for that machine and range.
            links = re.findall(r'<a href="(/distribution\?[^"]*from=[^"]*)"><rect', svg)
            self.assertTrue(links)
            link = links[len(links) // 2].replace("&amp;", "&")
            query = dict(part.split("=") for part in link.split("?")[1].split("&"))
            status, bin_page = request(server.base + link)
            shown = sorted(int(i) for i in re.findall(r'<a href="/results/(\d+)"><circle', bin_page.decode()))
            low, high = float(query["from"]), float(query["to"])
            expected = sorted(r["id"] for r in export(self.db)
                              if r["machine"] == query["machine"] and low <= r["median_round_seconds"] <= high)
            self.assertTrue(expected)
            self.assertEqual(shown, expected)


class LoadAndFaults(Fixture):
    def test_50_concurrent_uploads_are_each_stored_once(self):
        with support.Server(self.db) as server:
            def upload(number):
                return post(server.base, {"machine": f"machine {number % 5}"}, [(f"{number}.txt", distinct_report(number))],
                            self.token)

            with concurrent.futures.ThreadPoolExecutor(50) as pool:
                answers = list(pool.map(upload, range(50)))
            self.assertEqual([status for status, _ in answers], [201] * 50)
            ids = [answer["results"][0]["id"] for _, answer in answers]
            self.assertEqual(len(set(ids)), 50)
            stored = export(self.db)
            self.assertEqual(sorted(r["id"] for r in stored), sorted(ids))
            self.assertEqual(sorted(r["name"] for r in stored), sorted(f"{n}.txt" for n in range(50)))

    def test_killed_during_uploads_keeps_every_201_and_no_partial_result(self):
        server = support.Server(self.db).start()
        answered = []
        lock = threading.Lock()
        killed = threading.Event()

        def upload(number):
            try:
                status, answer = post(server.base, {"machine": "m"},
                                      [(f"{number}-{i}.txt", distinct_report(number * 100 + i)) for i in range(20)],
                                      self.token)
            except (OSError, http.client.HTTPException):
                return
            with lock:
                if status == 201:
                    answered.append(answer)
                if len(answered) == 5 and not killed.is_set():
                    killed.set()
                    server.kill()

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            list(pool.map(upload, range(40)))
        server.stop()
        self.assertTrue(killed.is_set(), "the server was never killed")
        with sqlite3.connect(self.db[len("sqlite:"):]) as connection:
            self.assertEqual(connection.execute("PRAGMA integrity_check").fetchone()[0], "ok")
        with support.Server(self.db):
            stored = {r["id"]: r for r in export(self.db)}
        for answer in answered:
            for result in answer["results"]:
                self.assertIn(result["id"], stored)
        self.assertLess(len(stored), 40 * 20, "the kill came after every upload")
        # A request's reports are stored together or not at all, each with its 20 rounds.
        self.assertEqual(len(stored) % 20, 0)
        for result in stored.values():
            self.assertEqual(len(result["runs"][0]["rounds"]), 20, result["name"])

    def test_a_full_disk_answers_503_with_retry_after(self):
        # The archive on a file system of its own, a small one, mounted in a mount namespace of the
        # server's own: that needs root, as CI runs the tests.
        if os.geteuid() != 0 or subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("a file system of the test's own needs root and unshare -m")
        disk = os.path.join(self.folder.name, "disk")
        os.mkdir(disk)
        script = ('mount -t tmpfs -o size=256k tmpfs "$1" && cp "$2" "$1/archive.sqlite" && '
                  'exec "$3" serve --listen 127.0.0.1:0 --db "sqlite:$1/archive.sqlite"')
        process = subprocess.Popen(["unshare", "-m", "sh", "-c", script, "sh", disk, self.db[len("sqlite:"):],
                                    support.RVARCHIVE], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            line = process.stdout.readline().decode()
            self.assertTrue(line.startswith("listening on "), line)
            base = line.split()[-1]

            def upload(number):  # (status, Retry-After) of 100 reports in one request
                body, kind = support.multipart({"machine": "m"}, [(f"{number}-{i}.txt", distinct_report(number * 100 + i))
                                                                  for i in range(100)])
                sent = urllib.request.Request(base + "/api/results", data=body, method="POST",
                                              headers={"Content-Type": kind, "Authorization": "Bearer " + self.token})
                try:
                    with urllib.request.urlopen(sent, timeout=30) as answer:
                        return answer.status, answer.headers["Retry-After"]
                except urllib.error.HTTPError as error:
                    return error.code, error.headers["Retry-After"]

            answers = [upload(0)]
            while answers[-1][0] == 201 and len(answers) < 20:  # the disk is full after a few
                answers.append(upload(len(answers)))
            self.assertEqual(answers[-1][0], 503, answers)
            self.assertRegex(answers[-1][1], r"^\d+$")
            self.assertEqual(request(base + "/")[0], 200)  # what is stored is read still
        finally:
            process.terminate()
            process.wait(timeout=10)
            process.stdout.close()


@unittest.skipUnless(WITH_POSTGRES, "PostgreSQL not asked for")
class PostgresGoesAway(unittest.TestCase):
    def test_two_servers_started_together_share_one_database(self):
        postgres = support.Postgres().start()
        try:
            # Both open the empty database at once: its schema is made once.
            servers = [support.Server(postgres.url), support.Server(postgres.url)]
            try:
                with concurrent.futures.ThreadPoolExecutor(2) as pool:
                    list(pool.map(lambda server: server.start(), servers))
                token = run(postgres.url, "token", "add", "tests").stdout.decode().strip()

                def upload(number):
                    return post(servers[number % 2].base, {"machine": "m"}, [(f"{number}.txt", distinct_report(number))],
                                token)[0]

                with concurrent.futures.ThreadPoolExecutor(10) as pool:
                    self.assertEqual(list(pool.map(upload, range(20))), [201] * 20)
                for server in servers:
                    status, body = request(server.base + "/api/results")
                    self.assertEqual(sorted(r["name"] for r in json.loads(body)["results"]),
                                     sorted(f"{n}.txt" for n in range(20)))
                status, body = request(servers[0].base + "/api/results?sort=id&limit=5&offset=15")
                ids = [r["id"] for r in json.loads(body)["results"]]
                self.assertEqual(len(ids), 5)
                status, body = request(servers[0].base + "/api/results?sort=id")
                self.assertEqual(ids, [r["id"] for r in json.loads(body)["results"]][15:])
                for query, shown in [("", "20 shown of 20 results"), ("?machine=zz", "None shown of 0 results")]:
                    status, page = request(servers[0].base + "/" + query)
                    self.assertIn(shown.encode(), page)
            finally:
                for server in servers:
                    server.stop()
        finally:
            postgres.destroy()

    def test_503_while_the_database_is_stopped_and_service_back_after(self):
        postgres = support.Postgres().start()
        try:
            token = run(postgres.url, "token", "add", "tests").stdout.decode().strip()
            with support.Server(postgres.url) as server:
                self.assertEqual(post(server.base, {"machine": "m"}, [("a.txt", PLAIN)], token)[0], 201)
                postgres.stop()
                for path in ["/api/results", "/api/results/1", "/", "/results/1", "/healthz"]:
                    with self.subTest(path=path):
                        status, body = request(server.base + path)
                        self.assertEqual(status, 503, body[:300])
                        self.assertIn(b"not reachable", body)
                        # The database's whereabouts and its driver's words are the log's alone.
                        self.assertNotIn(postgres.root.encode(), body)
                        self.assertNotIn(b"PostgreSQL", body)
                self.assertIn("error: GET /api/results: PostgreSQL: ", server.log())
                status, answer = post(server.base, {"machine": "m"}, [("b.txt", distinct_report(2))], token)
                self.assertEqual((status, answer["status"]), (503, 503))
                postgres.start()
                status, body = once_answered(server.base + "/api/results")
                self.assertEqual(status, 200)
                self.assertEqual([r["name"] for r in json.loads(body)["results"]], ["a.txt"])
                self.assertEqual(post(server.base, {"machine": "m"}, [("b.txt", distinct_report(2))], token)[0], 201)
        finally:
            postgres.destroy()

    def test_serve_starts_while_the_database_is_away_and_answers_when_it_is_back(self):
        postgres = support.Postgres().start()
        try:
            token = run(postgres.url, "token", "add", "tests").stdout.decode().strip()
            postgres.stop()
            with support.Server(postgres.url) as server:
                self.assertEqual(request(server.base + "/healthz")[0], 503)
                self.assertEqual(post(server.base, {"machine": "m"}, [("a.txt", PLAIN)], token)[0], 503)
                self.assertIn("answering 503 until the database is reachable", server.log())
                postgres.start()
                status, body = once_answered(server.base + "/healthz")
                self.assertEqual(status, 200, body)
                self.assertEqual(post(server.base, {"machine": "m"}, [("a.txt", PLAIN)], token)[0], 201)
        finally:
            postgres.destroy()


if __name__ == "__main__":
    unittest.main(verbosity=2)
