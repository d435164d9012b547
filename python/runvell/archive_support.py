"""What rvarchive's tests share: the command in a temporary folder, a server on a free loopback
port, uploads as multipart bodies, and a PostgreSQL server of the test's own.

PostgreSQL refuses to run as root: when the tests run as root, initdb and the server run as the
user `nobody` (runuser), in a folder given to it, and listen only on a Unix socket in that folder.
"""
import glob
import json
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import urllib.error
import urllib.request
import uuid

RVARCHIVE = os.environ.get("RVARCHIVE", "rvarchive")
SAMPLES = os.environ.get("RVREPORT_SAMPLES", "")


def sample(name):
    with open(os.path.join(SAMPLES, name), "rb") as report:
        return report.read()


def run(db, *args, stdin=b"", env=None):
    return subprocess.run([RVARCHIVE, *args, "--db", db], input=stdin, capture_output=True, timeout=60,
                          env=env)


def export(db):
    done = run(db, "export", "--format", "json")
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def multipart(fields, reports):
    """A multipart/form-data body: `fields` as text fields, `reports` as (file name, bytes) files."""
    boundary = "rvarchive-" + uuid.uuid4().hex
    parts = []
    for name, value in fields.items():
        data = value if isinstance(value, bytes) else value.encode()
        parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n'.encode() + data + b"\r\n")
    for filename, data in reports:
        parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="report"; filename="{filename}"\r\n'
                     f"Content-Type: text/plain\r\n\r\n".encode() + data + b"\r\n")
    return b"".join(parts) + f"--{boundary}--\r\n".encode(), f"multipart/form-data; boundary={boundary}"


def request(url, method="GET", body=None, headers=None, timeout=30):
    """(status, body bytes); an HTTP error status is an answer too."""
    req = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def post(base, fields, reports, token):
    body, kind = multipart(fields, reports)
    headers = {"Content-Type": kind}
    if token is not None:
        headers["Authorization"] = "Bearer " + token
    status, answer = request(base + "/api/results", "POST", body, headers)
    return status, json.loads(answer) if answer else None


class Server:
    """rvarchive serve on 127.0.0.1 and a port the system picks, with serve's `options`; its log
    (standard error) goes to a file, which a full pipe would not stop."""

    def __init__(self, db, *options, rvarchive=None):
        self.rvarchive = rvarchive  # another build's rvarchive, else RVARCHIVE
        self.db = db
        self.options = options
        self.process = None
        self.base = None
        self.log_file = tempfile.TemporaryFile(prefix="rvarchive-log-")

    def log(self):
        self.log_file.seek(0)
        return self.log_file.read().decode(errors="replace")

    def start(self):
        self.process = subprocess.Popen([self.rvarchive or RVARCHIVE, "serve", "--listen", "127.0.0.1:0", "--db", self.db,
                                         *self.options],
                                        stdout=subprocess.PIPE, stderr=self.log_file)
        line = self.process.stdout.readline().decode()
        if not line.startswith("listening on "):
            self.process.kill()
            raise AssertionError("rvarchive serve did not start: " + line + self.log())
        self.base = line.split()[-1]
        return self

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=10)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.kill()
        if self.process:
            self.process.stdout.close()
        self.log_file.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def postgres_bin(name):
    found = sorted(glob.glob(f"/usr/lib/postgresql/*/bin/{name}"))
    return found[-1] if found else shutil.which(name)


class Postgres:
    """A PostgreSQL cluster in a temporary folder, on a Unix socket there and no TCP port."""

    def __init__(self, fsync=False):
        self.fsync = fsync  # the tests need no durability past a crash of the machine
        self.root = tempfile.mkdtemp(prefix="rvarchive-pg-")
        self.data = os.path.join(self.root, "data")
        self.as_user = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.root, nobody.pw_uid, nobody.pw_gid)
            self.as_user = ["runuser", "-u", "nobody", "--"]
        self.url = f"postgresql:///postgres?host={self.root}&user=runvell"

    def _run(self, *command):
        done = subprocess.run([*self.as_user, *command], capture_output=True, timeout=120, cwd=self.root)
        if done.returncode != 0:
            raise AssertionError(f"{command[0]} failed: {done.stdout.decode()}{done.stderr.decode()}")

    def start(self):
        if not os.path.exists(self.data):
            self._run(postgres_bin("initdb"), "-D", self.data, "-U", "runvell", "--auth=trust", "-E", "UTF8",
                      "--locale=C.UTF-8")
        self._run(postgres_bin("pg_ctl"), "-D", self.data, "-l", os.path.join(self.root, "log"), "-w", "-t", "60",
                  "-o", f"-c listen_addresses='' -k {self.root} -c fsync={'on' if self.fsync else 'off'}", "start")
        return self

    def stop(self):
        self._run(postgres_bin("pg_ctl"), "-D", self.data, "-m", "fast", "-w", "stop")

    def destroy(self):
        try:
            self.stop()
        except AssertionError:
            pass
        shutil.rmtree(self.root, ignore_errors=True)


def write_dumps(fill, here, after_fill=lambda db, kind: None):
    """A fixture's archives, made by `fill(db, folder)` in a fresh SQLite file and a fresh PostgreSQL
    database, dumped into `here` as sqlite.sql and postgresql.sql; `after_fill(db, kind)` reads
    each before it is dumped."""
    with tempfile.TemporaryDirectory() as folder:
        db = "sqlite:" + os.path.join(folder, "archive.sqlite")
        fill(db, folder)
        after_fill(db, "sqlite")
        dump = subprocess.run(["sqlite3", db[len("sqlite:"):], ".dump"], check=True, capture_output=True).stdout
        with open(os.path.join(here, "sqlite.sql"), "wb") as file:
            file.write(dump)
        postgres = Postgres().start()
        try:
            fill(postgres.url, folder)
            after_fill(postgres.url, "postgresql")
            dump = subprocess.run([*postgres.as_user, postgres_bin("pg_dump"), "-h", postgres.root, "-U", "runvell",
                                   "--no-owner", "--no-privileges", "postgres"], check=True, capture_output=True).stdout
            # Without pg_dump's \restrict lines, which a psql older than 15.14 does not know.
            dump = b"".join(line for line in dump.splitlines(keepends=True)
                            if not line.startswith((b"\\restrict", b"\\unrestrict")))
            with open(os.path.join(here, "postgresql.sql"), "wb") as file:
                file.write(dump)
        finally:
            postgres.destroy()
