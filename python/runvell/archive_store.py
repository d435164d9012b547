"""A result set into an rvarchive archive: every report runs.json names, each with the processor,
system and toolchain of the session that measured it, through `rvarchive add-results` (a database
location) or its `--to` (a server's address, the token from RVARCHIVE_TOKEN, never the command
line). The archive's processor and matrix pages then show the project's own results."""
import os
import subprocess
import sys


def is_server(location):
    return location.startswith(("http://", "https://"))


def command(rvarchive, results, location):
    if is_server(location):
        return [rvarchive, "add-results", results, "--to", location]
    return [rvarchive, "add-results", results, "--db", location]


def store(rvarchive, results, location):
    """Exit status of the store; what rvarchive printed goes to this process's output."""
    if is_server(location) and not os.environ.get("RVARCHIVE_TOKEN"):
        print("bench/run: --archive with a server's address needs RVARCHIVE_TOKEN, an upload token of that server",
              file=sys.stderr)
        return 2
    if not os.path.exists(rvarchive):
        print(f"bench/run: {rvarchive} is not built: the host preset builds it", file=sys.stderr)
        return 2
    return subprocess.run(command(rvarchive, results, location), timeout=600).returncode
