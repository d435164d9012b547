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
import sqlite3
import subprocess
import sys
import tempfile
import unittest

import archive_support as support
from archive_support import export, post, request, run, sample

support.RVARCHIVE, support.SAMPLES = sys.argv[1], sys.argv[2]
BACKENDS = sys.argv[3:] or ["sqlite", "postgresql"]
del sys.argv[1:]

PLAIN = sample("rvtext32.txt")
PADDED = sample("rvtext16.txt")
HOSTILE = "<script>alert('x')</script> \"quoted\" '; DROP TABLE results; --"


def with_filler(report, size):
    """`report` after other text, to `size` bytes in all."""
    filler = b"Notes typed before the run.\r\n"
    return filler * ((size - len(report)) // len(filler) + 1) + report


# (case, report bytes, machine text, refused with: None, or (exit code, HTTP status, words of the message))
INPUTS = [
    ("plain", PLAIN, "Pentium 90", None),
    ("padded", PADDED, "386DX-40 under DOSBox", None),
    ("LF line ends", PLAIN.replace(b"\r\n", b"\n"), "Linux box", None),
    ("UTF-16 with a byte-order mark", b"\xff\xfe" + PLAIN.decode().encode("utf-16-le"), "Windows 95 Notepad", None),
    ("DOS report off the floppy", PADDED + b"\x1a", "486 from the floppy", None),
    ("invalid UTF-8 around the run", b"caf\xe9 \xff\xfe\r\n" + PLAIN, "Latin-1 editor", None),
    ("hostile machine text", PLAIN.replace(b"1.  ", b"1.  ", 1) + b"\r\n", HOSTILE, None),
    ("cut report", PLAIN[:-2], "Pentium 90", (2, 422, "the last line has no line end")),
    ("mixed programs", PLAIN + PADDED, "Pentium 90", (2, 422, "runs of different stamp styles")),
    ("runs far apart in one memo", sample("memo-utf16.txt"), "Pentium 90", (2, 422, "more than 1.5 times apart")),
    ("2 MiB report", with_filler(PLAIN, 2 << 20), "Pentium 90", (2, 413, "larger than 1 MiB")),
    ("binary file", bytes(range(256)) * 16, "Pentium 90", (2, 422, "holds no run")),
    ("machine text not UTF-8", PLAIN, b"Pentium \xff".decode("latin-1"), None),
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


class Cases:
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

    def machine_arg(self, machine):
        # A machine text that is not UTF-8 reaches the command as the bytes it is.
        return os.fsencode(machine) if not machine.isascii() and "\xff" in machine else machine

    def test_one_input_table_through_add_and_post(self):
        db = self.fresh_db()
        token = run(db, "token", "add", "tests").stdout.decode().strip()
        with support.Server(db) as server:
            for case, report, machine, refused in INPUTS:
                if case == "machine text not UTF-8":
                    machine_bytes, refused = b"Pentium \xff", (2, 422, "the machine text is not UTF-8")
                else:
                    machine_bytes = machine.encode()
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
                    self.assertEqual(export(db), before)
            with self.subTest(case="a new report through POST"):
                status, answer = post(server.base, {"machine": "Cyrix 6x86", "program": "rvtext32"},
                                      [("new.txt", PLAIN.replace(b"\r\n", b"\n") + b"trailing notes\n")], token)
                self.assertEqual(status, 201, answer)
                self.assertTrue(answer["results"][0]["new"])
                self.assertEqual(export(db)[-1]["machine"], "Cyrix 6x86")
            before = export(db)
            for case, given, status in [("no token", None, 401), ("a wrong token", "rv_" + "0" * 64, 403)]:
                with self.subTest(case=case):
                    got, answer = post(server.base, {"machine": "m"}, [("t.txt", PLAIN + b"x\r\n")], given)
                    self.assertEqual(got, status, answer)
                    self.assertIn("token", answer["error"])
            with self.subTest(case="a revoked token"):
                self.assertEqual(run(db, "token", "revoke", "tests").returncode, 0)
                got, answer = post(server.base, {"machine": "m"}, [("t.txt", PLAIN + b"x\r\n")], token)
                self.assertEqual(got, 403, answer)
            self.assertEqual(export(db), before)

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
        cases = [
            ("list everything", ["list"], ["rvtext32", "rvtext32mem", "rvtext16-dos", "memo"]),
            ("by program", ["list", "--program", "rvtext16-dos"], ["rvtext16-dos"]),
            ("machine text holding a % matched as itself", ["list", "--machine", "(100%)"], ["rvtext32", "rvtext32mem", "memo"]),
            ("machine _ not a wildcard", ["list", "--machine", "6DX_"], ["rvtext16-dos"]),
            ("machine case ignored", ["list", "--machine", "pentium"], ["rvtext32", "rvtext32mem", "memo"]),
            ("no match", ["list", "--machine", "VAX"], []),
            ("sort by program, descending", ["list", "--sort", "program", "--descending"],
             ["rvtext32mem", "rvtext32", "rvtext16-dos", "memo"]),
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
            self.assertEqual([row["program"] for row in rows], ["rvtext32", "rvtext32mem", "rvtext16-dos", "memo"])
            self.assertEqual(rows[2]["notes"], "cycles=max")
            self.assertEqual(rows[0]["counted_rounds"], "20")
        with self.subTest(case="export json holds every round"):
            results = export(db)
            self.assertEqual(len(results[0]["runs"][0]["rounds"]), 20)
            self.assertEqual(results[2]["style"], "padded")
            self.assertEqual(len(results[3]["runs"]), 2)
        with self.subTest(case="the binary's hash and a release's SHA256SUMS"):
            binary = self.write_report("RVTEXT32.EXE", b"MZ a program")
            other = self.write_report("OTHER.EXE", b"MZ another program")
            sums = self.write_report("SHA256SUMS", (support_sha(b"MZ a program") + "  runvell-1.0.0-windows/RVTEXT32.EXE\n").encode())
            report = self.write_report("r.txt", PLAIN + b"binary run\r\n")
            done = run(db, "add", report, "--machine", "m", "--binary", binary, "--release", sums)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn(b"release binary, loops checked (1.0.0)", done.stdout)
            done = run(db, "add", self.write_report("s.txt", PLAIN + b"other\r\n"), "--machine", "m", "--binary", other,
                       "--release", sums)
            self.assertIn(b"not a release's", done.stdout)
            results = export(db)
            self.assertEqual((results[-2]["binary_sha256"], results[-2]["release_version"]), (support_sha(b"MZ a program"), "1.0.0"))
            self.assertEqual(results[-1]["release_version"], None)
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
            self.assertEqual(connection.execute("SELECT version FROM schema_version").fetchall(), [(2,)])
            connection.execute("UPDATE schema_version SET version = 99")
        done = run(db, "list")
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"made by a newer rvarchive", done.stderr)

    def test_a_database_failure_part_way_stores_none_of_the_reports(self):
        db = self.fresh_db()
        self.assertEqual(run(db, "list", "--create").returncode, 0)
        with sqlite3.connect(db[len("sqlite:"):]) as connection:
            connection.execute("CREATE TRIGGER poison BEFORE INSERT ON results WHEN NEW.name LIKE '%poison.txt' "
                               "BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
        good = self.write_report("good.txt", PLAIN)
        poison = self.write_report("poison.txt", PADDED)
        done = run(db, "add", good, poison, "--machine", "m")
        self.assertEqual(done.returncode, 2, done.stdout)
        self.assertIn(b"injected failure", done.stderr)
        self.assertEqual(export(db), [])
        with support.Server(db) as server:
            token = run(db, "token", "add", "t").stdout.decode().strip()
            status, answer = post(server.base, {"machine": "m"}, [("good.txt", PLAIN), ("poison.txt", PADDED)], token)
            self.assertEqual(status, 500, answer)
            self.assertIn("injected failure", answer["error"])
        self.assertEqual(export(db), [])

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


@unittest.skipUnless("postgresql" in BACKENDS, "PostgreSQL not asked for")
class Postgresql(Backend, Cases, unittest.TestCase):
    kind = "postgresql"


if __name__ == "__main__":
    unittest.main(verbosity=2)
