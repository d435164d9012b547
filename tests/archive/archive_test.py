#!/usr/bin/env python3
"""rvarchive as a person and a client use it, on SQLite and on a PostgreSQL server of its own.

  archive_test.py RVARCHIVE SAMPLE_DIR [sqlite|postgresql]...

One table of inputs goes through `add` and through POST /api/results; one table of store and read
cases runs against each database.
"""
import csv
import io
import json
import os
import pwd
import re
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

from runvell import archive_support as support
from runvell.archive_support import export, post, request, run, sample

support.RVARCHIVE, support.SAMPLES = sys.argv[1], sys.argv[2]
BACKENDS = sys.argv[3:] or ["sqlite", "postgresql"]
del sys.argv[1:]

PLAIN = sample("rvtext32.txt")
PADDED = sample("rvtext16.txt")
V1 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "v1")
V2 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "v2")
HOSTILE = "<script>alert('x')</script> \"quoted\" '; DROP TABLE results; --"
SCHEMA_VERSION = 5  # the steps of tools/rvarchive/schema.h


def with_filler(report, size):
    """`report` after other text, to `size` bytes in all."""
    filler = b"Notes typed before the run.\r\n"
    return filler * ((size - len(report)) // len(filler) + 1) + report


# (case, report bytes, machine text (bytes where it is not UTF-8), refused with: None, or (exit code,
# HTTP status, words of the message)). Each report a row adds is one the archive holds no copy of.
INPUTS = [
    ("plain", PLAIN, "Pentium 90", None),
    ("padded", PADDED, "386DX-40 under DOSBox", None),
    ("LF line ends", PLAIN.replace(b"\r\n", b"\n"), "Linux box", None),
    ("UTF-16 with a byte-order mark", b"\xff\xfe" + PLAIN.decode().encode("utf-16-le"), "Windows 95 Notepad", None),
    ("DOS report off the floppy", PADDED + b"\x1a", "486 from the floppy", None),
    ("invalid UTF-8 around the run", b"caf\xe9 \xff\xfe\r\n" + PLAIN, "Latin-1 editor", None),
    ("hostile machine text", PLAIN + b"\r\n", HOSTILE, None),
    ("cut report", PLAIN[:-2], "Pentium 90", (2, 422, "the last line has no line end")),
    ("mixed programs", PLAIN + PADDED, "Pentium 90", (2, 422, "runs of different stamp styles")),
    ("runs far apart in one memo", sample("memo-utf16.txt"), "Pentium 90", (2, 422, "more than 1.5 times apart")),
    ("2 MiB report", with_filler(PLAIN, 2 << 20), "Pentium 90", (2, 413, "larger than 1 MiB")),
    ("binary file", bytes(range(256)) * 16, "Pentium 90", (2, 422, "holds no run")),
    ("machine text not UTF-8", PLAIN, b"Pentium \xff", (2, 422, "the machine text is not UTF-8")),
    ("machine text past 200 characters", PLAIN, "x" * 201, (2, 413, "the limit is 200 characters")),
    ("no machine text", PLAIN, "", (2, 422, "the machine is not given")),
]


class Backend:
    """A fresh database of the kind the subclass names."""

    kind = None

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="rvarchive-test-")
        cls.count = 0
        if cls.kind == "postgresql":
            cls.postgres = support.Postgres().start()

    @classmethod
    def tearDownClass(cls):
        if cls.kind == "postgresql":
            cls.postgres.destroy()
        cls.folder.cleanup()

    def fresh_db(self):
        type(self).count += 1
        name = f"archive{self.count}"
        if self.kind == "sqlite":
            return "sqlite:" + os.path.join(self.folder.name, name + ".sqlite")
        subprocess.run([*self.postgres.as_user, support.postgres_bin("createdb"), "-h", self.postgres.root, "-U",
                        "runvell", name], check=True, capture_output=True, timeout=60)
        return self.postgres.url.replace("/postgres?", f"/{name}?")

    def write_report(self, name, data):
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as report:
            report.write(data)
        return path


def bearer(token):
    return {"Authorization": "Bearer " + token}


def ids_listed(db, *args):
    done = run(db, "list", *args)
    assert done.returncode == 0, done.stderr
    return [int(line.split(b"\t")[0]) for line in done.stdout.splitlines()[1:]]


COMMAND_LINE = f"command line ({pwd.getpwuid(os.geteuid()).pw_name})"


class Cases:
    def execute(self, db, sql):
        """`sql` run on the database itself, beside rvarchive."""
        if self.kind == "sqlite":
            with sqlite3.connect(db[len("sqlite:"):]) as connection:
                connection.executescript(sql)
            return
        name = db.split("/")[3].split("?")[0]
        subprocess.run([*self.postgres.as_user, support.postgres_bin("psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h",
                        self.postgres.root, "-U", "runvell", "-d", name, "-f", "-"],
                       input=sql.encode(), capture_output=True, check=True, timeout=60)

    def query_text(self, db, sql):
        """The first column of `sql`'s rows as text."""
        if self.kind == "sqlite":
            with sqlite3.connect(db[len("sqlite:"):]) as connection:
                return [row[0] for row in connection.execute(sql)]
        name = db.split("/")[3].split("?")[0]
        done = subprocess.run([*self.postgres.as_user, support.postgres_bin("psql"), "-X", "-At", "-h",
                               self.postgres.root, "-U", "runvell", "-d", name, "-c", sql],
                              capture_output=True, check=True, timeout=60)
        return done.stdout.decode().splitlines()

    def query(self, db, sql):
        """Rows of `sql` read from the database itself, as tuples of ints."""
        if self.kind == "sqlite":
            with sqlite3.connect(db[len("sqlite:"):]) as connection:
                return [tuple(row) for row in connection.execute(sql)]
        name = db.split("/")[3].split("?")[0]
        done = subprocess.run([*self.postgres.as_user, support.postgres_bin("psql"), "-X", "-At", "-F", ",", "-h",
                               self.postgres.root, "-U", "runvell", "-d", name, "-c", sql],
                              capture_output=True, check=True, timeout=60)
        return [tuple(int(v) for v in line.split(",")) for line in done.stdout.decode().splitlines()]

    def test_one_input_table_through_add_and_post(self):
        db = self.fresh_db()
        token = run(db, "token", "add", "tests").stdout.decode().strip()
        with support.Server(db) as server:
            for case, report, machine, refused in INPUTS:
                machine_bytes = machine if isinstance(machine, bytes) else machine.encode()
                with self.subTest(case=case, through="add"):
                    before = export(db)
                    path = self.write_report(case.replace(" ", "-") + ".txt", report)
                    done = subprocess.run([support.RVARCHIVE, "add", path, "--machine", machine_bytes, "--db", db],
                                          capture_output=True, timeout=60)
                    if refused:
                        self.assertEqual(done.returncode, refused[0], done.stdout)
                        self.assertIn(refused[2], done.stderr.decode(errors="replace"))
                        self.assertEqual(export(db), before)
                    else:
                        self.assertEqual(done.returncode, 0, done.stderr)
                        stored = export(db)
                        self.assertEqual(len(stored), len(before) + 1)
                        self.assertEqual(stored[-1]["machine"], machine)
                        # The same report again is the same result, and says its id.
                        again = subprocess.run([support.RVARCHIVE, "add", path, "--machine", machine_bytes, "--db", db],
                                               capture_output=True, timeout=60)
                        self.assertEqual(again.returncode, 0, again.stderr)
                        self.assertTrue(again.stdout.startswith(f"{stored[-1]['id']}\t".encode()), again.stdout)
                        self.assertIn(b"stored before", again.stdout)
                        self.assertEqual(len(export(db)), len(stored))
                with self.subTest(case=case, through="POST"):
                    before = export(db)
                    # Stored by add already: a POST of it finds it (200), so refused cases alone change.
                    status, answer = post(server.base, {"machine": machine_bytes}, [(case + ".txt", report)], token)
                    if refused:
                        self.assertEqual(status, refused[1], answer)
                        self.assertEqual(answer["status"], refused[1])
                        self.assertIn(refused[2], answer["error"])
                    else:
                        self.assertEqual(status, 200, answer)
                        self.assertFalse(answer["results"][0]["new"])
                        self.assertNotIn("fields_not_taken", answer["results"][0])
                    self.assertEqual(export(db), before)
            with self.subTest(case="a report stored before, sent with other fields"):
                before = export(db)
                status, answer = post(server.base, {"machine": "other", "processor": "name=Cyrix 6x86"},
                                      [("plain.txt", PLAIN)], token)
                self.assertEqual(status, 200, answer)
                self.assertIn("these were not taken", answer["results"][0]["fields_not_taken"])
                self.assertEqual(export(db), before)
                status, answer = post(server.base, {"machine": "m", "processor": "modle=1"}, [("x.txt", PLAIN)], token)
                self.assertEqual(status, 422, answer)
            with self.subTest(case="a new report through POST"):
                status, answer = post(server.base, {"machine": "Cyrix 6x86", "program": "rvtext32"},
                                      [("new.txt", PLAIN.replace(b"\r\n", b"\n") + b"trailing notes\n")], token)
                self.assertEqual(status, 201, answer)
                self.assertTrue(answer["results"][0]["new"])
                self.assertEqual(export(db)[-1]["machine"], "Cyrix 6x86")
            with self.subTest(case="upload with the machine's fields"):
                path = self.write_report("fields.txt", PLAIN + b"fields\r\n")
                done = run(db, "upload", path, "--to", server.base, "--token", token, "--machine", "DOS box",
                           "--processor", "vendor=GenuineIntel; family=5; model=2; stepping=12; name=Pentium 90",
                           "--system", "MS-DOS 6.22", "--toolchain", "Open Watcom 1.9")
                self.assertEqual(done.returncode, 0, done.stderr)
                stored = export(db)[-1]
                self.assertEqual((stored["processor"]["name"], stored["processor"]["stepping"], stored["system"],
                                  stored["toolchain"], stored["uploaded_by"]),
                                 ("Pentium 90", 12, "MS-DOS 6.22", "Open Watcom 1.9", "tests"))
                again = run(db, "upload", path, "--to", server.base, "--token", token, "--machine", "DOS box",
                            "--this-machine")
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertIn(b"these were not taken", again.stdout)
            before = export(db)
            body, kind = support.multipart({"machine": "m"}, [("t.txt", PLAIN + b"x\r\n")])
            for case, authorization, status in [("no token", None, 401), ("a wrong token", "Bearer rv_" + "0" * 64, 403),
                                                ("the scheme with an empty token", "Bearer ", 401),
                                                ("the scheme alone", "Bearer", 401),
                                                ("another scheme", "Basic " + token, 401),
                                                ("the token without its scheme", token, 401)]:
                with self.subTest(case=case):
                    headers = {"Content-Type": kind, **({"Authorization": authorization} if authorization else {})}
                    got, answer = request(server.base + "/api/results", "POST", body, headers)
                    self.assertEqual(got, status, answer)
                    self.assertIn("token", json.loads(answer)["error"])
            with self.subTest(case="a revoked token"):
                self.assertEqual(run(db, "token", "revoke", "tests").returncode, 0)
                got, answer = post(server.base, {"machine": "m"}, [("t.txt", PLAIN + b"x\r\n")], token)
                self.assertEqual(got, 403, answer)
            self.assertEqual(export(db), before)

    POISON = {
        "sqlite": "CREATE TRIGGER poison BEFORE INSERT ON results WHEN NEW.name LIKE '%poison.txt' "
                  "BEGIN SELECT RAISE(ABORT, 'injected failure'); END",
        "postgresql": "CREATE FUNCTION poison() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                      "IF NEW.name LIKE '%poison.txt' THEN RAISE EXCEPTION 'injected failure'; END IF; RETURN NEW; "
                      "END $$; CREATE TRIGGER poison BEFORE INSERT ON results FOR EACH ROW EXECUTE FUNCTION poison()",
    }

    def test_a_database_failure_part_way_stores_none_of_the_reports(self):
        db = self.fresh_db()
        token = run(db, "token", "add", "t").stdout.decode().strip()
        self.execute(db, self.POISON[self.kind])
        good = self.write_report("good.txt", PLAIN)
        poison = self.write_report("poison.txt", PADDED)
        done = run(db, "add", good, poison, "--machine", "m")
        self.assertEqual(done.returncode, 2, done.stdout)
        self.assertIn(b"injected failure", done.stderr)
        self.assertEqual(export(db), [])
        with support.Server(db) as server:
            status, answer = post(server.base, {"machine": "m"}, [("good.txt", PLAIN), ("poison.txt", PADDED)], token)
            self.assertEqual(status, 500, answer)
        self.assertEqual(export(db), [])

    def test_an_archive_of_schema_version_1_reads_the_same_after_the_migration(self):
        # A dump of each database as the rvarchive of schema version 1 left it, and what that
        # rvarchive read of it (v1/make.py).
        db = self.fresh_db()
        with open(os.path.join(V1, self.kind + ".sql"), encoding="utf-8") as dump:
            self.execute(db, dump.read())
        def v1(name):
            with open(os.path.join(V1, f"{self.kind}.{name}"), "rb") as file:
                return file.read()

        done = run(db, "list")
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(done.stdout, v1("list.txt"))
        before = json.loads(v1("export.json"))
        self.assertEqual(b"".join(run(db, "show", str(r["id"])).stdout for r in before), v1("show.txt"))
        after = export(db)
        self.assertEqual([{key: r[key] for key in before[0]} for r in after], before)
        self.assertEqual({(r["processor"], r["system"], r["toolchain"], r["uploaded_by"]) for r in after},
                         {(None, None, None, None)})
        self.assertEqual(self.query(db, "SELECT version FROM schema_version"), [(SCHEMA_VERSION,)])
        tables = ("SELECT name FROM sqlite_master WHERE type = 'table'" if self.kind == "sqlite" else
                  "SELECT tablename FROM pg_tables WHERE schemaname = 'public'")
        self.assertNotIn("runs", self.query_text(db, tables))
        self.assertNotIn("rounds", self.query_text(db, tables))
        # The machine filter's fold, filled for the results stored before it.
        self.assertEqual(ids_listed(db, "--machine", "ébène 486"), [2, 3])
        self.assertEqual(ids_listed(db, "--machine", "STRASSE"), [4])
        tokens = [line.split("\t") for line in run(db, "token", "list").stdout.decode().splitlines()]
        self.assertEqual([(t[0], t[2], t[3], t[4]) for t in tokens],
                         [("gone", "revoked", "upload", "no expiry"), ("lab", "valid", "upload", "no expiry")])
        self.assertEqual(run(db, "list").stdout, v1("list.txt"))  # opened again: nothing more to do

    def test_an_archive_of_schema_version_2_gives_each_chip_one_identity(self):
        # A dump of each database as the rvarchive of schema version 2 left it (v2/make.py): one
        # chip under its brand text and under the name add-results made of it, a result whose
        # session kept the brand text alone, and a brand text padded with spaces.
        db = self.fresh_db()
        with open(os.path.join(V2, self.kind + ".sql"), encoding="utf-8") as dump:
            self.execute(db, dump.read())
        done = run(db, "processors")
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(done.stdout.decode().splitlines(), [
            "results\tidentity\tprocessor",
            "1\tAMD EPYC\tAMD EPYC",
            "2\tAuthenticAMD-family25-model1-stepping1\tAMD EPYC (family 25 model 1 stepping 1)",
            "1\tGenuineIntel-family6-model158-stepping10\tIntel(R) Core(TM) i7-8700 CPU (family 6 model 158 stepping 10)",
        ])
        self.assertEqual(ids_listed(db, "--processor", "AuthenticAMD-family25-model1-stepping1"), [1, 2])
        self.assertEqual({r["id"]: r["processor"]["name"] for r in export(db)},
                         {1: "AMD EPYC", 2: "AMD EPYC", 3: "AMD EPYC", 4: "Intel(R) Core(TM) i7-8700 CPU"})
        self.assertEqual(self.query(db, "SELECT version FROM schema_version"), [(SCHEMA_VERSION,)])
        self.assertEqual(run(db, "processors").stdout, done.stdout)  # opened again: nothing more to do

    def test_every_way_in_gives_a_processor_one_identity(self):
        # This machine's processor, as a benchmark session records it, and each way a result of it
        # reaches the archive.
        with open("/proc/cpuinfo") as cpuinfo:
            first = cpuinfo.read().split("\n\n")[0]
        info = dict((k.strip(), v.strip()) for k, _, v in (line.partition(":") for line in first.splitlines()))
        if not all(key in info for key in ("vendor_id", "cpu family", "model", "stepping", "model name")):
            self.skipTest("/proc/cpuinfo names no x86 processor here")
        vendor, family, model, stepping, name = (info["vendor_id"], int(info["cpu family"]), int(info["model"]),
                                                 int(info["stepping"]), " ".join(info["model name"].split()))
        identity = f"{vendor}-family{family}-model{model}-stepping{stepping}"
        full = f"vendor={vendor}; family={family}; model={model}; stepping={stepping}; name={name}"
        # A set in a folder of its processor's name: a session that recorded the brand text alone
        # (a DOSBox row) and one with the whole record.
        folder = os.path.join(self.folder.name, f"set{self.count}", identity)
        os.makedirs(os.path.join(folder, "host"))
        for report in ("rvtext32", "rvtext16-dos"):
            with open(os.path.join(folder, "host", report + ".txt"), "wb") as file:
                file.write(f"{report} of the set\r\n".encode() + PLAIN)
        record = {"vendor": vendor, "family": family, "model": model, "stepping": stepping, "model_name": name}
        with open(os.path.join(folder, "runs.json"), "w") as file:
            json.dump({"sessions": [{"started": "old", "machine": {"model": name, "cpus": 2}},
                                    {"started": "new", "machine": {"model": name, "cpus": 2, "processor": record}}],
                       "programs": [{"preset": "host", "program": "rvtext32", "runs_on": "native", "session": "new",
                                     "report": "host/rvtext32.txt"},
                                    {"preset": "dos", "program": "rvtext16-dos", "runs_on": "dosbox", "session": "old",
                                     "report": "host/rvtext16-dos.txt"}]}, file)
        db = self.fresh_db()
        self.assertEqual(run(db, "add-results", os.path.dirname(folder)).returncode, 0)
        report = lambda tag: self.write_report(tag + ".txt", tag.encode() + b"\r\n" + PLAIN)  # noqa: E731
        ways = [("--this-machine", ["--this-machine"]),
                ("--processor, every field", ["--processor", full]),
                ("--processor as add-results once wrote it",
                 ["--processor", full.replace(name, f" {name} (family {family} model {model} stepping {stepping}) ")])]
        for tag, args in ways:
            with self.subTest(way=tag):
                added = run(db, "add", report(f"way{ways.index((tag, args))}"), "--machine", "m", *args)
                self.assertEqual(added.returncode, 0, added.stderr)
        token = run(db, "token", "add", "lab").stdout.decode().strip()
        with support.Server(db) as server:
            status, answer = post(server.base, {"machine": "m", "processor": full}, [("api.txt", PLAIN + b"api\r\n")], token)
            self.assertEqual(status, 201, answer)
            body, kind = support.multipart({"machine": "m", "processor": full, "token": token},
                                           [("form.txt", PLAIN + b"form\r\n")])
            status, page = request(server.base + "/upload", "POST", body, {"Content-Type": kind})
            self.assertEqual(status, 201, page)
        listed = run(db, "processors").stdout.decode().splitlines()
        self.assertEqual(listed[1:], [f"7\t{identity}\t{name} (family {family} model {model} stepping {stepping})"])
        self.assertEqual({r["processor_identity"] for r in export(db)}, {identity})

    def test_a_binary_hash_through_the_api_the_form_and_upload_marked_by_the_servers_release_sums(self):
        db = self.fresh_db()
        token = run(db, "token", "add", "lab").stdout.decode().strip()
        binary = self.write_report("RVTEXT32.EXE", b"MZ the released program")
        listed = support_sha(b"MZ the released program")
        sums = self.write_report("SHA256SUMS", (listed + "  runvell-1.0.0-windows/RVTEXT32.EXE\n").encode())
        other = support_sha(b"MZ a program of no release")
        with support.Server(db, "--release", sums) as server:
            cases = [("API, listed", "api", listed.upper(), 201, "1.0.0"), ("API, not listed", "api", other, 201, None),
                     ("form, listed", "form", listed, 201, "1.0.0"), ("API, not a hash", "api", "12ab", 422, None)]
            for number, (case, way, sha, status, release) in enumerate(cases):
                with self.subTest(case=case):
                    before = len(export(db))
                    report = [(f"b{number}.txt", PLAIN + f"binary {number}\r\n".encode())]
                    if way == "api":
                        answer_status, answer = post(server.base, {"machine": "m", "binary_sha256": sha}, report, token)
                    else:
                        body, kind = support.multipart({"machine": "m", "binary_sha256": sha, "token": token}, report)
                        answer_status, answer = request(server.base + "/upload", "POST", body, {"Content-Type": kind})
                    self.assertEqual(answer_status, status, answer)
                    stored = export(db)
                    if status != 201:
                        self.assertEqual(len(stored), before)
                        continue
                    self.assertEqual((stored[-1]["binary_sha256"], stored[-1]["release_version"]), (sha.lower(), release))
            uploaded = subprocess.run([support.RVARCHIVE, "upload", self.write_report("u.txt", PLAIN + b"uploaded\r\n"),
                                       "--to", server.base, "--token", token, "--machine", "m", "--binary", binary],
                                      capture_output=True, timeout=60)
            self.assertEqual(uploaded.returncode, 0, uploaded.stderr)
            self.assertEqual((export(db)[-1]["binary_sha256"], export(db)[-1]["release_version"]), (listed, "1.0.0"))
        refused = run(db, "serve", "--listen", "127.0.0.1:0", "--release", os.path.join(self.folder.name, "no-such-sums"))
        self.assertEqual(refused.returncode, 2)

    def test_moderation_through_the_command_line_and_an_admin_token(self):
        db = self.fresh_db()
        for number in range(1, 4):
            self.assertEqual(run(db, "add", self.write_report(f"m{number}.txt", PLAIN + f"m{number}\r\n".encode()),
                                 "--machine", "hidden-box" if number == 2 else "shown-box").returncode, 0)
        admin = run(db, "token", "add", "boss", "--scope", "admin").stdout.decode().strip()
        upload = run(db, "token", "add", "lab").stdout.decode().strip()
        with support.Server(db) as server:
            status, answer = post(server.base, {"machine": "lab box"}, [("m4.txt", PLAIN + b"m4\r\n")], upload)
            self.assertEqual(status, 201, answer)
            self.assertEqual(export(db)[-1]["uploaded_by"], "lab")
            refused = [
                ("no token", "POST", "/api/results/2/hide", {}, 401),
                ("an upload token", "POST", "/api/results/2/hide", bearer(upload), 403),
                ("an upload token deleting", "DELETE", "/api/results/2", bearer(upload), 403),
                ("an upload token reading the audit", "GET", "/api/audit", bearer(upload), 403),
                ("no such result", "POST", "/api/results/99/hide", bearer(admin), 404),
                ("showing a shown result", "POST", "/api/results/2/unhide", bearer(admin), 409),
            ]
            for case, method, path, headers, want in refused:
                with self.subTest(case=case):
                    got, body = request(server.base + path, method, b"" if method != "GET" else None, headers)
                    self.assertEqual(got, want, body)
            self.assertEqual(ids_listed(db), [1, 2, 3, 4])
            got, body = request(server.base + "/api/results/2/hide", "POST", b"", bearer(admin))
            self.assertEqual((got, json.loads(body)), (200, {"id": 2, "done": "hide"}))
            self.assertEqual(request(server.base + "/api/results/2/hide", "POST", b"", bearer(admin))[0], 409)
            self.assertEqual(run(db, "hide", "4").returncode, 0)
            with self.subTest(case="a hidden result on no page"):
                for path in ["/", "/?machine=hidden", "/distribution?program=m2", "/api/results",
                             "/api/results?machine=hidden-box"]:
                    got, body = request(server.base + path)
                    self.assertEqual(got, 200, path)
                    self.assertNotIn(b"hidden-box", body, path)
                    self.assertNotIn(b"/results/2\"", body, path)
                for path in ["/results/2", "/api/results/2", "/compare?a=1&b=2", "/results/4"]:
                    self.assertEqual(request(server.base + path)[0], 404, path)
                self.assertEqual([r["id"] for r in export(db)], [1, 3])
                self.assertNotIn(b"hidden-box", run(db, "export", "--format", "csv").stdout)
                self.assertEqual(ids_listed(db), [1, 3])
                self.assertEqual(ids_listed(db, "--machine", "hidden"), [])
                shown = run(db, "show", "2")
                self.assertEqual(shown.returncode, 1)
                self.assertIn(b"hidden", shown.stderr)
                self.assertEqual(run(db, "compare", "1", "2").returncode, 1)
                listed = run(db, "list", "--all").stdout.decode().splitlines()[1:]
                self.assertEqual([(row.split("\t")[0], row.split("\t")[-1]) for row in listed],
                                 [("1", "shown"), ("2", "hidden"), ("3", "shown"), ("4", "hidden")])
            self.assertEqual(request(server.base + "/api/results/4/unhide", "POST", b"", bearer(admin))[0], 200)
            self.assertEqual(request(server.base + "/api/results/3", "DELETE", None, bearer(admin))[0], 200)
            self.assertEqual(request(server.base + "/api/results/3")[0], 404)
            self.assertEqual(run(db, "unhide", "2").returncode, 0)
            self.assertEqual(run(db, "delete", "1").returncode, 0)
            self.assertEqual(run(db, "delete", "1").returncode, 1)
            self.assertEqual(run(db, "hide", "2", "--db", db).returncode, 0)
            self.assertEqual(run(db, "unhide", "2").returncode, 0)
            self.assertEqual(ids_listed(db), [2, 4])
            got, body = request(server.base + "/api/audit", headers=bearer(admin))
            self.assertEqual(got, 200, body)
            api_audit = [(e["who"], e["action"], e["result"]) for e in json.loads(body)["audit"]]
        expected = [(COMMAND_LINE, "token add", None), (COMMAND_LINE, "token add", None), ("boss", "hide", 2),
                    (COMMAND_LINE, "hide", 4), ("boss", "unhide", 4), ("boss", "delete", 3), (COMMAND_LINE, "unhide", 2),
                    (COMMAND_LINE, "delete", 1), (COMMAND_LINE, "hide", 2), (COMMAND_LINE, "unhide", 2)]
        self.assertEqual(api_audit, expected)
        rows = [line.split("\t") for line in run(db, "audit").stdout.decode().splitlines()[1:]]
        self.assertEqual([(r[1], r[2], None if r[3] == "-" else int(r[3])) for r in rows], expected)
        self.assertIn("m3 on shown-box", rows[5][4])  # what a deleted result was
        self.assertRegex(rows[0][0], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

    def test_each_read_page_shows_a_change_made_since_it_was_read_by_any_process(self):
        # The server keeps each read page it made until the archive changes: a change by another
        # process on the same database (the command line) and one through the server are each seen
        # on every page read after it, each page having been read (and kept) just before.
        db = self.fresh_db()
        self.assertEqual(run(db, "add", self.write_report("base.txt", PLAIN + b"base\r\n"), "--machine", "m",
                             "--program", "rvtext32", "--processor", "vendor=K; family=1; model=1; stepping=1; "
                             "name=Kept CPU").returncode, 0)
        admin = run(db, "token", "add", "boss", "--scope", "admin").stdout.decode().strip()
        upload = run(db, "token", "add", "lab").stdout.decode().strip()
        newcomer = "vendor=N; family=2; model=2; stepping=2; name=Newcomer CPU"
        pages = ["/", "/?sort=median&order=desc", "/api/results", "/matrix", "/api/processors",
                 "/processors/compare?a=K-family1-model1-stepping1&b=N-family2-model2-stepping2"]
        with support.Server(db) as server:
            def added_by_command():
                done = run(db, "add", self.write_report("new.txt", PLAIN + b"new\r\n"), "--machine", "m", "--program",
                           "rvtext32", "--processor", newcomer)
                self.assertEqual(done.returncode, 0, done.stderr)
                return int(done.stdout.split(b"\t")[0])

            def uploaded():
                status, answer = post(server.base, {"machine": "m", "program": "rvtext32", "processor": newcomer},
                                      [("up.txt", PLAIN + b"up\r\n")], upload)
                self.assertEqual(status, 201, answer)
                return answer["results"][0]["id"]

            def through_server(action, method="POST"):
                path = f"/api/results/{ids[-1]}" + ("" if method == "DELETE" else "/" + action)
                self.assertEqual(request(server.base + path, method, b"" if method == "POST" else None,
                                         bearer(admin))[0], 200)

            ids = []
            # (change, whether the newcomer's processor is on the pages after it)
            changes = [("added on the command line", lambda: ids.append(added_by_command()), True),
                       ("hidden on the command line", lambda: run(db, "hide", str(ids[-1])), False),
                       ("shown again through the server", lambda: through_server("unhide"), True),
                       ("deleted on the command line", lambda: run(db, "delete", str(ids[-1])), False),
                       ("uploaded through the server", lambda: ids.append(uploaded()), True),
                       ("hidden through the server", lambda: through_server("hide"), False),
                       ("shown again on the command line", lambda: run(db, "unhide", str(ids[-1])), True),
                       ("deleted through the server", lambda: through_server("delete", "DELETE"), False)]
            shown = False
            for change, make, shown_after in changes:
                for path in pages:
                    self.assertEqual("Newcomer CPU" in request(server.base + path)[1].decode(), shown, path)
                make()
                for path in pages:
                    with self.subTest(change=change, page=path):
                        self.assertEqual("Newcomer CPU" in request(server.base + path)[1].decode(), shown_after)
                shown = shown_after

    def test_token_scopes_expiry_and_a_revoked_name_given_a_new_token(self):
        db = self.fresh_db()
        first = run(db, "token", "add", "lab").stdout.decode().strip()
        expired = run(db, "token", "add", "old", "--expires", "2000-01-01").stdout.decode().strip()
        later = run(db, "token", "add", "later", "--expires", "2999-12-31").stdout.decode().strip()
        self.assertEqual(run(db, "token", "add", "x", "--scope", "root").returncode, 2)
        for date in ("tomorrow", "2027-02-29", "2027-13-01"):
            self.assertEqual(run(db, "token", "add", "x", "--expires", date).returncode, 2, date)
        with support.Server(db) as server:
            def upload(token, tag):
                return post(server.base, {"machine": "m"}, [("t.txt", PLAIN + tag)], token)[0]
            self.assertEqual(upload(first, b"a\r\n"), 201)
            self.assertEqual(upload(later, b"b\r\n"), 201)
            self.assertEqual(upload(expired, b"c\r\n"), 403)
            self.assertEqual(run(db, "token", "revoke", "lab").returncode, 0)
            self.assertEqual(upload(first, b"d\r\n"), 403)
            again = run(db, "token", "add", "lab")
            self.assertEqual(again.returncode, 0, again.stderr)
            self.assertIn(b"was revoked", again.stderr)
            second = again.stdout.decode().strip()
            self.assertNotEqual(second, first)
            self.assertEqual(upload(second, b"e\r\n"), 201)
            self.assertEqual(upload(first, b"f\r\n"), 403)
            self.assertEqual(run(db, "token", "add", "lab").returncode, 2)  # a valid one: the name is taken
        self.assertEqual([r["uploaded_by"] for r in export(db)], ["lab", "later", "lab"])
        listed = {line.split("\t")[0]: line.split("\t")[2:] for line in run(db, "token", "list").stdout.decode().splitlines()}
        self.assertEqual(listed["old"], ["valid", "upload", "expires 2000-01-01T00:00:00Z"])
        self.assertEqual(listed["lab"], ["valid", "upload", "no expiry"])
        self.assertEqual([line.split("\t")[2] for line in run(db, "audit").stdout.decode().splitlines()[1:]],
                         ["token add", "token add", "token add", "token revoke", "token reissue"])

    def test_control_and_invisible_characters_are_refused_in_every_text_on_both_databases(self):
        # PostgreSQL refuses a NUL where SQLite stores it whole; a terminal obeys an escape; a
        # zero-width or right-to-left mark makes a name look like another. Each is refused, named.
        db = self.fresh_db()
        token = run(db, "token", "add", "lab").stdout.decode().strip()
        cases = [("machine", "the machine text", "U+0000", "Pentium\x0090"),
                 ("machine", "the machine text", "U+001B", "\x1b]0;owned\x07"),
                 ("program", "the program name", "U+200B", "rvtext\u200b32"),
                 ("notes", "the notes", "U+0000", "a\x00b"),
                 ("system", "the system text", "U+202E", "\u202eSOD-SM"),
                 ("toolchain", "the toolchain text", "U+007F", "g++\x7f"),
                 ("processor", "the processor's name", "U+2066", "name=AMD\u2066 EPYC")]
        with support.Server(db) as server:
            for number, (field, named, character, value) in enumerate(cases):
                with self.subTest(field=field, character=character):
                    fields = {"machine": "m", field: value}
                    status, answer = post(server.base, fields, [(f"r{number}.txt", PLAIN + b"r\r\n")], token)
                    self.assertEqual(status, 422, answer)
                    self.assertIn(named, answer["error"])
                    self.assertIn(character, answer["error"])
                    if "\x00" not in value:  # a command line holds no NUL
                        done = run(db, "add", self.write_report(f"c{number}.txt", PLAIN + b"c\r\n"),
                                   *[a for key, text in fields.items() for a in ("--" + key, text)])
                        self.assertEqual(done.returncode, 2)
                        self.assertIn(character.encode(), done.stderr)
            status, answer = post(server.base, {"machine": "m"}, [("a\x00b.txt", PLAIN + b"n\r\n")], token)
            self.assertEqual((status, "U+0000" in answer["error"]), (422, True))
            status, answer = post(server.base, {"machine": "m", "notes": "two\r\nlines\tand a tab"},
                                  [("fine.txt", PLAIN + b"fine\r\n")], token)
            self.assertEqual(status, 201, answer)
        self.assertEqual([r["notes"] for r in export(db)], ["two\r\nlines\tand a tab"])
        self.assertEqual(run(db, "token", "add", "bad\x1bname").returncode, 2)

    def test_compare_prints_stored_text_escaped(self):
        db = self.fresh_db()
        for name, machine in (("a.txt", "box"), ("b.txt", "box 2")):
            self.assertEqual(run(db, "add", self.write_report(name, PLAIN + name.encode() + b"\r\n"), "--machine",
                                 machine).returncode, 0)
        self.execute(db, "UPDATE results SET machine = 'evil' || char(27) || ']0;owned' || char(7) WHERE id = 2"
                     if self.kind == "sqlite" else
                     "UPDATE results SET machine = 'evil' || chr(27) || ']0;owned' || chr(7) WHERE id = 2")
        done = run(db, "compare", "1", "2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn(b"\x1b", done.stdout + done.stderr)
        self.assertIn(b"evil\\x1b]0;owned\\x07", done.stdout)

    def test_every_exported_text_column_reads_back_field_for_field(self):
        db = self.fresh_db()
        formula = {"machine": '=HYPERLINK("http://x","y")', "program": "+1", "notes": "-2", "system": "@SUM(1)",
                   "toolchain": "=1+1", "processor": "name=-x; vendor=@v; microcode=+0x1"}
        done = run(db, "add", self.write_report("formula.txt", PADDED), *[a for key, value in formula.items()
                                                                          for a in ("--" + key, value)])
        self.assertEqual(done.returncode, 0, done.stderr)
        with support.Server(db) as server:
            # Each character that needs quoting alone in every text column, then all of them at once;
            # line ends only in the notes, the one text that may hold them.
            for number, special in enumerate([",", '"', "\r", "\n", 'a,"b"\r\nc']):
                text = f"x{special}y"
                line = text.replace("\r", "").replace("\n", "")
                fields = {"machine": line + "m", "program": line + "p", "notes": text + "n", "system": line + "s",
                          "toolchain": line + "t", "processor": f"vendor={line}v; microcode={line}c; name={line}n"}
                tag = f"{number}\r\n".encode()
                done = run(db, "add", self.write_report(f"{line}{number}.txt", PLAIN + tag),
                           *[a for key, value in fields.items() for a in ("--" + key, value)])
                self.assertEqual(done.returncode, 0, done.stderr)
                token = run(db, "token", "add", line + f"u{number}").stdout.decode().strip()
                status, answer = post(server.base, fields, [(f"up{number}.txt", PLAIN + b"up" + tag)], token)
                self.assertEqual(status, 201, answer)
        text = run(db, "export", "--format", "csv").stdout.decode()
        rows = list(csv.DictReader(io.StringIO(text, newline="")))
        results = export(db)
        self.assertEqual(len(rows), len(results))
        columns = {"name": ["name"], "machine": ["machine"], "program": ["program"], "notes": ["notes"],
                   "style": ["style"], "sha256": ["sha256"], "added_at": ["added_at"], "system": ["system"],
                   "toolchain": ["toolchain"], "uploaded_by": ["uploaded_by"],
                   "processor_vendor": ["processor", "vendor"], "processor_microcode": ["processor", "microcode"],
                   "processor_name": ["processor", "name"]}
        for row, result in zip(rows, results):
            for column, keys in columns.items():
                value = result
                for key in keys:
                    value = value[key] if value is not None else None
                value = value or ""
                with self.subTest(result=result["id"], column=column):
                    # A cell a spreadsheet would take for a formula keeps it as text: a leading apostrophe.
                    self.assertEqual(row[column], "'" + value if value[:1] in ("=", "+", "-", "@") else value)
        self.assertEqual(rows[0]["machine"], "'" + formula["machine"])
        self.assertIn('"\'=HYPERLINK(""http://x"",""y"")"', text)
        self.assertEqual([row["uploaded_by"] for row in rows[2::2]], ["x,yu0", 'x"yu1', "xyu2", "xyu3", 'xa,"b"cyu4'])

    def test_every_limit_at_its_value_is_taken_and_one_past_it_refused(self):
        db = self.fresh_db()
        token = run(db, "token", "add", "limits").stdout.decode().strip()

        def report_of(size, tag):
            """A report of exactly `size` bytes: notes before the run."""
            run_text = PLAIN + tag
            return b"x" * (size - len(run_text) - 2) + b"\r\n" + run_text

        # (limit, its value, fields and reports at a count or size `n`)
        limits = [
            ("report size", 1 << 20, lambda n, tag: ({}, [report_of(n, tag)])),
            ("machine characters", 200, lambda n, tag: ({"machine": "é" * n}, [PLAIN + tag])),
            ("program characters", 200, lambda n, tag: ({"program": "é" * n}, [PLAIN + tag])),
            ("notes characters", 2000, lambda n, tag: ({"notes": "é" * n}, [PLAIN + tag])),
            ("system characters", 200, lambda n, tag: ({"system": "é" * n}, [PLAIN + tag])),
            ("toolchain characters", 200, lambda n, tag: ({"toolchain": "é" * n}, [PLAIN + tag])),
            ("processor name characters", 200, lambda n, tag: ({"processor": "name=" + "é" * n}, [PLAIN + tag])),
            ("reports a request", 100, lambda n, tag: ({}, [PLAIN + tag + f"{i}\r\n".encode() for i in range(n)])),
        ]
        with support.Server(db) as server:
            for limit, value, make in limits:
                for n, taken in ((value, True), (value + 1, False)):
                    for through in ("add", "POST"):
                        if limit == "reports a request" and through == "add":
                            continue
                        with self.subTest(limit=limit, n=n, through=through):
                            tag = f"{limit} {n} {through}\r\n".encode()
                            fields, reports = make(n, tag)
                            fields = {"machine": "limits", **fields}
                            before = len(export(db))
                            if through == "add":
                                paths = [self.write_report(f"limit{i}.txt", r) for i, r in enumerate(reports)]
                                done = run(db, "add", *paths, *[a for k, v in fields.items() for a in ("--" + k, v)])
                                self.assertEqual(done.returncode, 0 if taken else 2, done.stderr)
                            else:
                                status, answer = post(server.base, fields,
                                                      [(f"r{i}.txt", r) for i, r in enumerate(reports)], token)
                                self.assertEqual(status, 201 if taken else 413, answer)
                            self.assertEqual(len(export(db)), before + (len(reports) if taken else 0))

    def test_store_and_read(self):
        db = self.fresh_db()
        reports = {name: self.write_report(name, sample(name)) for name in ["rvtext32.txt", "rvtext32mem.txt", "rvtext16.txt"]}
        reports["memo.txt"] = self.write_report("memo.txt", b"Memo1\r\n" + PLAIN + PLAIN)
        added = run(db, "add", reports["rvtext32.txt"], reports["rvtext32mem.txt"], "--machine", "Pentium 90 (100%)")
        self.assertEqual(added.returncode, 0, added.stderr)
        self.assertEqual([line.split(b"\t")[0] for line in added.stdout.splitlines()], [b"1", b"2"])
        self.assertEqual(run(db, "add", reports["rvtext16.txt"], "--machine", "386DX_40", "--program", "rvtext16-dos",
                             "--notes", "cycles=max").returncode, 0)
        self.assertEqual(run(db, "add", reports["memo.txt"], "--machine", "Pentium 90 (100%)").returncode, 0)
        ebene = self.write_report("ebene.txt", PLAIN + b"ebene\r\n")
        self.assertEqual(run(db, "add", ebene, "--machine", "Ébène 486 (Straße 1)", "--processor",
                             "vendor=GenuineIntel; family=4; model=3; name=Intel 486DX2-66", "--system", "MS-DOS 6.22",
                             "--toolchain", "Open Watcom 1.9").returncode, 0)
        cases = [
            ("list everything", ["list"], ["rvtext32", "rvtext32mem", "rvtext16-dos", "memo", "ebene"]),
            ("machine case folded beyond ASCII", ["list", "--machine", "ÉBÈNE"], ["ebene"]),
            ("machine composed or not", ["list", "--machine", "e\u0301be\u0300ne"], ["ebene"]),
            ("machine ß as ss", ["list", "--machine", "STRASSE"], ["ebene"]),
            ("by processor", ["list", "--processor", "Intel 486DX2-66"], ["ebene"]),
            ("a processor's name exactly", ["list", "--processor", "Intel 486"], []),
            ("by program", ["list", "--program", "rvtext16-dos"], ["rvtext16-dos"]),
            ("machine text holding a % matched as itself", ["list", "--machine", "(100%)"], ["rvtext32", "rvtext32mem", "memo"]),
            ("machine _ not a wildcard", ["list", "--machine", "6DX_"], ["rvtext16-dos"]),
            ("machine case ignored", ["list", "--machine", "pentium"], ["rvtext32", "rvtext32mem", "memo"]),
            ("no match", ["list", "--machine", "VAX"], []),
            ("sort by program, descending", ["list", "--sort", "program", "--descending"],
             ["rvtext32mem", "rvtext32", "rvtext16-dos", "memo", "ebene"]),
        ]
        for case, args, programs in cases:
            with self.subTest(case=case):
                done = run(db, *args)
                self.assertEqual(done.returncode, 0, done.stderr)
                rows = done.stdout.decode().splitlines()[1:]
                self.assertEqual([row.split("\t")[1] for row in rows], programs)
        with self.subTest(case="sort by median"):
            rows = run(db, "list", "--sort", "median").stdout.decode().splitlines()[1:]
            medians = [float(row.split("\t")[3]) for row in rows]
            self.assertEqual(medians, sorted(medians))
        with self.subTest(case="the machine's fields"):
            shown = run(db, "show", "5").stdout.decode()
            self.assertIn("processor: vendor=GenuineIntel; family=4; model=3; name=Intel 486DX2-66\nsystem: MS-DOS 6.22\n"
                          "toolchain: Open Watcom 1.9\n", shown)
            stored = export(db)[4]
            self.assertEqual((stored["processor"], stored["system"], stored["toolchain"], stored["uploaded_by"]),
                             ({"vendor": "GenuineIntel", "family": 4, "model": 3, "stepping": None, "microcode": None,
                               "name": "Intel 486DX2-66"}, "MS-DOS 6.22", "Open Watcom 1.9", None))
            self.assertEqual(run(db, "add", ebene, "--machine", "m", "--processor", "family=four").returncode, 2)
            self.assertEqual(run(db, "add", self.write_report("p2.txt", PLAIN + b"p2\r\n"), "--machine", "m",
                                 "--processor", "vendor=AuthenticAMD; family=5; name=AMD K6-2").returncode, 0)
            self.assertEqual(run(db, "processors").stdout.decode(),
                             "results\tidentity\tprocessor\n1\tAMD K6-2\tAMD K6-2\n"
                             "1\tIntel 486DX2-66\tIntel 486DX2-66\n")
            run(db, "delete", "6")
            here = run(db, "add", self.write_report("here.txt", PLAIN + b"here\r\n"), "--machine", "this one",
                       "--this-machine")
            self.assertEqual(here.returncode, 0, here.stderr)
            with open("/proc/cpuinfo") as cpuinfo:
                names = [line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name")]
            stored = export(db)[-1]
            self.assertEqual(stored["processor"]["name"] if stored["processor"] else None, names[0] if names else None)
            self.assertTrue(stored["system"].startswith(os.uname().sysname + " " + os.uname().release), stored["system"])
            run(db, "delete", str(stored["id"]))
        with self.subTest(case="the same report with other fields: the stored ones kept, and said"):
            again = run(db, "add", ebene, "--machine", "another box", "--system", "FreeDOS")
            self.assertEqual(again.returncode, 0, again.stderr)
            self.assertIn(b"5\t", again.stdout)
            self.assertIn(b"these were not taken", again.stdout)
            self.assertEqual((export(db)[4]["machine"], export(db)[4]["system"]), ("Ébène 486 (Straße 1)", "MS-DOS 6.22"))
            same = run(db, "add", ebene, "--machine", "Ébène 486 (Straße 1)")
            self.assertNotIn(b"not taken", same.stdout)
        with self.subTest(case="show"):
            done = run(db, "show", "3")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn(b"notes: cycles=max", done.stdout)
            self.assertIn(b"round 20", done.stdout)
            self.assertEqual(run(db, "show", "99").returncode, 1)
        with self.subTest(case="compare gives rvreport's verdict"):
            done = run(db, "compare", "2", "1")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertRegex(done.stdout.decode(), r"#1 rvtext32 on Pentium 90 \(100%\) ran \d+\.\d\d( ± \d+\.\d\d)? times as fast"
                                                    r" as #2 rvtext32mem on Pentium 90 \(100%\) \(95 % interval ")
        with self.subTest(case="export csv"):
            rows = list(csv.DictReader(io.StringIO(run(db, "export", "--format", "csv").stdout.decode())))
            self.assertEqual([row["program"] for row in rows], ["rvtext32", "rvtext32mem", "rvtext16-dos", "memo", "ebene"])
            self.assertEqual(rows[2]["notes"], "cycles=max")
            self.assertEqual(rows[0]["counted_rounds"], "20")
        with self.subTest(case="export json holds every round"):
            results = export(db)
            self.assertEqual(len(results[0]["runs"][0]["rounds"]), 20)
            self.assertEqual(results[2]["style"], "padded")
            self.assertEqual(len(results[3]["runs"]), 2)
        with self.subTest(case="the binary's hash and a release's SHA256SUMS"):
            data = {"RVTEXT32.EXE": b"MZ a program", "OTHER.EXE": b"MZ another program", "rvtext32": b"ELF a program from a bundle"}
            binary, other, bundled = (self.write_report(name, content) for name, content in data.items())
            sums = self.write_report("SHA256SUMS", (support_sha(b"MZ a program") + "  runvell-1.0.0-windows/RVTEXT32.EXE\n").encode())
            # A release as it is made: SHA256SUMS lists its bundles and the program list beside it,
            # which lists every program of every bundle.
            programs = (support_sha(b"ELF a program from a bundle") + "  runvell-2.1.0-linux-x86_64/bin/rvtext32\n").encode()
            os.makedirs(os.path.join(self.folder.name, "dist"))
            self.write_report("dist/PROGRAMS.SHA256SUMS", programs)
            release = self.write_report("dist/SHA256SUMS", (
                support_sha(b"a bundle") + "  runvell-2.1.0-linux-x86_64.tar.gz\n" +
                support_sha(programs) + "  PROGRAMS.SHA256SUMS\n").encode())
            # A program list not the one its SHA256SUMS lists, and one missing.
            for folder, listed in (("changed", b"another list"), ("missing", None)):
                os.makedirs(os.path.join(self.folder.name, folder))
                if listed:
                    self.write_report(folder + "/PROGRAMS.SHA256SUMS", programs)
                self.write_report(folder + "/SHA256SUMS", (support_sha(listed or programs) + "  PROGRAMS.SHA256SUMS\n").encode())
            # binary, sums file, the line of the add, the version stored; or the refusal
            cases = [
                (binary, sums, b"release binary (1.0.0)", "1.0.0"),
                (other, sums, b"not a release's", None),
                (bundled, release, b"release binary (2.1.0)", "2.1.0"),
                (bundled, os.path.join(self.folder.name, "dist", "PROGRAMS.SHA256SUMS"), b"release binary (2.1.0)", "2.1.0"),
                (other, release, b"not a release's", None),
                (bundled, sums, b"not a release's", None),
                (bundled, os.path.join(self.folder.name, "changed", "SHA256SUMS"), b"its SHA-256 differs", None),
                (bundled, os.path.join(self.folder.name, "missing", "SHA256SUMS"), b"cannot be read", None),
            ]
            for number, (program, listing, said, version) in enumerate(cases):
                report = self.write_report(f"binary{number}.txt", PLAIN + f"binary run {number}\r\n".encode())
                done = run(db, "add", report, "--machine", "m", "--binary", program, "--release", listing)
                if said in (b"its SHA-256 differs", b"cannot be read"):
                    self.assertEqual(done.returncode, 2, (program, listing))
                    self.assertIn(said, done.stderr, (program, listing))
                    self.assertNotEqual(export(db)[-1]["name"], report, "refused, nothing stored")
                    continue
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(said, done.stdout, (program, listing))
                stored = export(db)[-1]
                self.assertEqual((stored["binary_sha256"], stored["release_version"]), (support_sha(data[os.path.basename(program)]), version))
        with self.subTest(case="tokens are stored hashed"):
            token = run(db, "token", "add", "lab").stdout.decode().strip()
            self.assertRegex(token, r"^rv_[0-9a-f]{64}$")
            self.assertEqual(run(db, "token", "add", "lab").returncode, 2)
            self.assertIn(b"lab\t", run(db, "token", "list").stdout)
            if self.kind == "sqlite":
                with sqlite3.connect(db[len("sqlite:"):]) as connection:
                    hashes = [row[0] for row in connection.execute("SELECT hash FROM tokens")]
                self.assertNotIn(token, hashes)
                self.assertIn(support_sha(token.encode()), hashes)


def support_sha(data):
    import hashlib
    return hashlib.sha256(data).hexdigest()


class Sqlite(Backend, Cases, unittest.TestCase):
    kind = "sqlite"

    def test_the_file_is_wal_with_a_schema_version_and_refuses_a_newer_one(self):
        db = self.fresh_db()
        self.assertEqual(run(db, "list", "--create").returncode, 0)
        path = db[len("sqlite:"):]
        with sqlite3.connect(path) as connection:
            self.assertEqual(connection.execute("PRAGMA journal_mode").fetchone()[0], "wal")
            self.assertEqual(connection.execute("SELECT version FROM schema_version").fetchall(), [(SCHEMA_VERSION,)])
            connection.execute("UPDATE schema_version SET version = 99")
        done = run(db, "list")
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"made by a newer rvarchive", done.stderr)

    def test_a_version_1_archive_migrates_in_time_linear_in_its_results_and_serve_says_so(self):
        # Archives of version 1 with 5,000 and 20,000 results, each its own machine text (the fold
        # is filled a machine at a time): four times the results may take about four times as
        # long, not sixteen; the bound leaves a slow machine room.
        def archive(count):
            db = self.fresh_db()
            path = db[len("sqlite:"):]
            with open(os.path.join(V1, "sqlite.sql"), encoding="utf-8") as dump, sqlite3.connect(path) as connection:
                connection.executescript(dump.read())
                raw = PLAIN
                connection.executemany(
                    "INSERT INTO results (sha256, raw, name, machine, program, notes, style, median_ms, counted_rounds, "
                    "binary_sha256, release_version, added_at) VALUES (?, ?, 'r.txt', ?, 'rvtext32', '', 'plain', 1500.0, "
                    "20, '', '', '2026-12-30T20:29:05Z')",
                    ((f"bulk{n}", raw, f"Machine {n}") for n in range(count)))
            return db

        def seconds(db):
            begin = time.perf_counter()
            done = run(db, "list", "--program", "nothing")
            self.assertEqual(done.returncode, 0, done.stderr)
            return time.perf_counter() - begin

        small, large = archive(5000), archive(20000)
        self.assertLess(seconds(large), 9 * max(seconds(small), 0.05))
        self.assertEqual(ids_listed(large, "--machine", "machine 19999"), [20004])
        served = archive(10)
        with support.Server(served) as server:
            self.assertIn("migrating the archive from schema version 1 to ", server.log())

    def test_an_archive_file_that_is_not_there_is_made_only_by_add_serve_and_token_add(self):
        report = self.write_report("r.txt", PLAIN)
        for args in (["list"], ["show", "1"], ["compare", "1", "2"], ["export", "--format", "csv"], ["token", "list"],
                     ["token", "revoke", "x"], ["hide", "1"], ["delete", "1"], ["audit"]):
            with self.subTest(command=args[0]):
                db = self.fresh_db()
                done = run(db, *args)
                self.assertEqual(done.returncode, 2, done.stdout)
                self.assertIn(b"no such archive", done.stderr)
                self.assertFalse(os.path.exists(db[len("sqlite:"):]))
        for args in (["add", report, "--machine", "m"], ["token", "add", "t"], ["list", "--create"]):
            with self.subTest(command=" ".join(args[:2])):
                db = self.fresh_db()
                done = run(db, *args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(os.path.exists(db[len("sqlite:"):]))
        db = self.fresh_db()
        with support.Server(db):
            self.assertTrue(os.path.exists(db[len("sqlite:"):]))

    def test_a_read_that_fails_in_the_database_tells_the_reader_no_more(self):
        db = self.fresh_db()
        self.assertEqual(run(db, "add", self.write_report("a.txt", PLAIN), "--machine", "m").returncode, 0)
        with support.Server(db) as server:
            connection = sqlite3.connect(db[len("sqlite:"):], isolation_level=None)
            connection.execute("DROP TABLE results")
            connection.close()
            for path in ["/api/results/1", "/results/1"]:
                with self.subTest(path=path):
                    status, body = request(server.base + path)
                    self.assertEqual(status, 500)
                    self.assertIn(b"the archive failed to answer", body)
                    self.assertNotIn(b"no such table", body)
            self.assertIn("error: GET /api/results/1: SQLite: no such table: results", server.log())

    def test_the_default_file_is_in_the_users_data_folder(self):
        data = os.path.join(self.folder.name, "data-home")
        env = {**os.environ, "XDG_DATA_HOME": data}
        env.pop("RUNVELL_DB", None)
        done = subprocess.run([support.RVARCHIVE, "add", self.write_report("d.txt", PLAIN), "--machine", "m"],
                              capture_output=True, timeout=60, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.exists(os.path.join(data, "runvell", "archive.sqlite")))
        env["RUNVELL_DB"] = "sqlite:" + os.path.join(self.folder.name, "from-env.sqlite")
        subprocess.run([support.RVARCHIVE, "list", "--create"], capture_output=True, timeout=60, env=env, check=True)
        self.assertTrue(os.path.exists(env["RUNVELL_DB"][len("sqlite:"):]))

    def test_each_command_refuses_the_options_of_others_in_a_line(self):
        db = self.fresh_db()
        self.assertEqual(run(db, "list", "--create").returncode, 0)
        for args, named in [(["processors", "--partial"], b"--partial is not an option of processors"),
                            (["processors", "--this-machine"], b"--this-machine is not an option of processors"),
                            (["show", "1", "--descending"], b"--descending is not an option of show"),
                            (["upload", "r.txt", "--all"], b"--all is not an option of upload"),
                            (["list", "--format", "csv"], b"unknown option --format for list")]:
            with self.subTest(args=args):
                done = run(db, *args)
                self.assertEqual(done.returncode, 2)
                self.assertIn(named, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 2)  # the fault and where the usage is
        self.assertEqual(run(db, "list", "--all", "--descending").returncode, 0)

    def test_help_and_version_open_no_database_and_report_a_failed_write(self):
        # help2man runs them where there is no archive; no data folder is made for them.
        env = {"PATH": os.environ.get("PATH", "/usr/bin"), "RUNVELL_DB": "postgresql://nowhere.invalid/x"}
        for option, start in (("--help", b"usage: rvarchive COMMAND [options]\n"), ("--version", b"rvarchive ")):
            with self.subTest(option):
                done = subprocess.run([support.RVARCHIVE, option], capture_output=True, timeout=60, env=env)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertTrue(done.stdout.startswith(start), done.stdout)
                with open("/dev/full", "wb") as full:
                    failed = subprocess.run([support.RVARCHIVE, option], stdout=full, stderr=subprocess.PIPE,
                                            timeout=60, env=env)
                self.assertEqual((failed.returncode, failed.stderr),
                                 (2, b"rvarchive: standard output cannot be written\n"))

    def test_help_names_the_limits_the_commands_hold_to(self):
        db = self.fresh_db()
        usage = subprocess.run([support.RVARCHIVE, "--help"], capture_output=True, timeout=60, check=True).stdout.decode()
        machine = int(re.search(r"--machine TEXT .* at most (\d+) characters", usage).group(1))
        least_budget = int(re.search(r"held past MIB MiB \(\d+; at least (\d+)\)", usage).group(1))
        report = self.write_report("help-limits.txt", PLAIN + b"help limits\r\n")
        for n, status in [(machine, 0), (machine + 1, 2)]:
            with self.subTest(machine_characters=n):
                self.assertEqual(run(db, "add", report, "--machine", "é" * n).returncode, status)
        with support.Server(db, "--body-budget", str(least_budget)) as server:
            self.assertEqual(request(server.base + "/healthz")[0], 200)
            # On the served port, where a budget taken ends at once too: in use, the budget not named.
            refused = run(db, "serve", "--listen", server.base.split("//")[1], "--body-budget", str(least_budget - 1))
            self.assertEqual(refused.returncode, 2)
            self.assertIn(b"--body-budget", refused.stderr)

    def test_help_gives_each_command_a_term_of_its_own(self):
        # help2man takes a term as far as two spaces or the line's end: each command's name and
        # operands must stop there, or the manual page runs the description into the term.
        done = subprocess.run([support.RVARCHIVE, "--help"], capture_output=True, timeout=60, check=True)
        lines = done.stdout.decode().splitlines()
        for term in ("add REPORT...", "add-results FOLDER", "list", "show ID", "compare ID ID", "export",
                     "processors", "compare-processors IDENTITY IDENTITY", "hide ID | unhide ID | delete ID", "audit",
                     "token add NAME | token revoke NAME | token list", "serve", "upload REPORT..."):
            with self.subTest(term):
                self.assertTrue(any(re.fullmatch(re.escape("  " + term) + r"(  +\S.*)?", line) for line in lines),
                                f"no line holds {term!r} alone or before two spaces")


class Postgresql(Backend, Cases, unittest.TestCase):
    kind = "postgresql"


if __name__ == "__main__":
    unittest.main(verbosity=2)
