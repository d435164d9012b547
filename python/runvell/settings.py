"""One benchmark session's settings and what it records of the machine it ran on."""
import os
import platform
import re

from . import processor
import subprocess
import tempfile

from . import progress
from . import platforms


class Settings:
    def __init__(self, args):
        self.build_root = os.path.abspath(args.build_root)
        self.rvreport = os.path.join(self.build_root, "host", "rvreport")
        self.scratch = tempfile.mkdtemp(prefix="rvbench-")
        self.wine_build = os.path.join(self.build_root, "win32")
        self.dosbox_round_timeout = 3600

    def wine_environment(self):
        """Wine in the win32 build's prefix, the one its tests use, made when it is missing."""
        env = platforms.wine_environment(self.wine_build)
        if not os.path.isdir(env["WINEPREFIX"]):
            progress.show("making the Wine prefix")
            platforms.make_wine_prefix(self.wine_build, timeout=600)
        return env


def machine():
    info = {"system": platform.platform(), "cpus": os.cpu_count(), "model": platform.processor() or platform.machine(),
            "mhz": None, "processor": processor.this_processor()}
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            text = cpuinfo.read()
        model = re.search(r"^model name\s*:\s*(.+)$", text, re.M)
        mhz = re.search(r"^cpu MHz\s*:\s*([\d.]+)$", text, re.M)
        if model:
            info["model"] = model.group(1).strip()
        if mhz:
            info["mhz"] = float(mhz.group(1))
    except OSError:
        pass
    return info


def first_line(*command):
    """The first line with something on it of what the command prints (dosbox --version starts
    with an empty one)."""
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    lines = [line.strip() for line in (done.stdout + "\n" + done.stderr).splitlines() if line.strip()]
    return lines[0] if lines else None


def versions():
    return {"g++": first_line("g++", "--version"), "clang++": first_line("clang++", "--version"),
            "mingw-w64": first_line("i686-w64-mingw32-g++", "--version"), "wine": first_line("wine", "--version"),
            "dosbox": first_line("dosbox", "--version"), "python": platform.python_version()}
