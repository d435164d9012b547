"""Headless Chromium: a page's DOM after load, or its screenshot."""
import os
import shutil
import subprocess
import tempfile


def chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


def browse(url, folder, *extra):
    """Chromium's output for `url`: the DOM after load (--dump-dom) or a screenshot. Its profile
    is made in `folder`."""
    profile = tempfile.mkdtemp(prefix="profile-", dir=folder)
    command = [chromium(), "--headless", "--disable-gpu", "--disable-background-networking",
               "--disable-component-update", "--no-first-run", "--disable-sync", "--hide-scrollbars",
               f"--user-data-dir={profile}", *extra, url]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
    done = subprocess.run(command, capture_output=True, timeout=90)
    if done.returncode != 0:
        raise AssertionError(f"chromium failed on {url}: {done.stderr.decode(errors='replace')[-2000:]}")
    return done.stdout.decode()
