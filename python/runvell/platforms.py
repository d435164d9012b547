"""The platforms the programs run under, each with a timeout: the virtual screen (Xvfb) and its
keys, DOSBox, DOSBox-X, bochs and Wine in the build's prefix.

  python3 -m runvell.platforms wine-prefix BUILD_DIR                  the Wine tests' setup
  python3 -m runvell.platforms in-wine-prefix BUILD_DIR TEST COMMAND  a Wine test, in its own prefix
"""
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from . import ROOT


def wait_for(condition, timeout, what, program=None):
    """condition()'s first true result, asked five times a second; fails after `timeout` seconds, or
    at once when the process `program` given (a Popen), which was to bring it about, has ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        if program is not None and program.poll() is not None:
            raise AssertionError(f"{program.args[0]} ended with {program.returncode} before {what}")
        time.sleep(0.2)
    raise AssertionError(f"timed out after {timeout} s waiting for {what}")


def stop_process(process, timeout=10):
    """Ends a process started in a session of its own, with everything it started."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        except ProcessLookupError:
            process.wait()


class VirtualScreen:
    """An Xvfb display of its own for the duration of a `with`: screen.display (":5") and screen.env
    (os.environ with that DISPLAY). Xvfb that reports no display within `timeout` seconds is killed
    and the start fails with its own messages."""

    def __init__(self, size="1024x768x24", timeout=30):
        self.size, self.timeout = size, timeout

    def __enter__(self):
        self.log = tempfile.TemporaryFile()
        read_end, write_end = os.pipe()
        # -noreset: a server that resets when its last client leaves refuses the next one for a moment.
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-noreset",
                                        "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                       stderr=self.log, start_new_session=True)
        os.close(write_end)
        number, deadline = b"", time.monotonic() + self.timeout
        try:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
                chunk = os.read(read_end, 16) if ready else None
                if not chunk:
                    stop_process(self.server)
                    why = f"reported no display within {self.timeout} s" if chunk is None else "ended at its start"
                    raise RuntimeError(f"Xvfb {why}, killed it: {self._messages()}")
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        return self

    def _messages(self):
        self.log.seek(0)
        messages = self.log.read().decode(errors="replace").strip()[-2000:] or "(no messages)"
        self.log.close()
        return messages

    def __exit__(self, *exc):
        stop_process(self.server)
        self.log.close()


def shown_windows(env, caption):
    """The X windows shown with this caption on the screen of `env` (its DISPLAY)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(caption) + "$"], env=env,
                           capture_output=True, text=True, timeout=30)
    return found.stdout.split()


class DosBox:
    """DOSBox, headless, on a folder of its own mounted as drive C: the files given (name in the
    folder: path), and a batch file that runs `command` there and writes its ERRORLEVEL to RC.TXT.
    The commands of `resident` run before it, in order: programs that stay resident. ENTER.TXT (one
    empty line) and EMPTY.TXT (nothing) are there for standard input. A floppy image given is drive
    A:, mounted as a DOSBox user mounts one. `cycles` is DOSBox's setting of that name: "max", or
    "fixed N" for N instructions a millisecond of real time, where a program's instructions take a
    known share of the clock's ticks. Started on a VirtualScreen, DOSBox shows its window there and
    takes keys (press)."""

    def __init__(self, files, command, resident=(), cycles="max", floppy=None):
        self.folder = tempfile.mkdtemp(prefix="rvdos-")
        self.command = ", then ".join([*resident, command])
        self.screen = None
        for name, path in files.items():
            shutil.copy(path, os.path.join(self.folder, name))
        with open(os.path.join(self.folder, "ENTER.TXT"), "wb") as enter:
            enter.write(b"\r\n")
        open(os.path.join(self.folder, "EMPTY.TXT"), "wb").close()
        # DOSBox's IF has no ERRORLEVEL variable: one test a value, appending the one that holds.
        # IF ERRORLEVEL n holds for n and above, so 255 needs no upper bound.
        batch = (["@ECHO OFF", *resident, "ECHO command > STARTED.TXT", command]
                 + [f"IF ERRORLEVEL {n} IF NOT ERRORLEVEL {n + 1} ECHO {n} >> RC.TXT" for n in range(255)]
                 + ["IF ERRORLEVEL 255 ECHO 255 >> RC.TXT"])
        with open(os.path.join(self.folder, "RUN.BAT"), "w", newline="\r\n") as script:
            script.write("\n".join(batch) + "\n")
        self.configure(cycles, floppy)

    def configure(self, cycles, floppy):
        mount_floppy = f"imgmount a {floppy} -t floppy\n" if floppy else ""
        with open(os.path.join(self.folder, "dosbox.conf"), "w") as conf:
            conf.write(f"[sdl]\nautolock=false\n[cpu]\ncore=dynamic\ncycles={cycles}\n[mixer]\nnosound=true\n"
                       f"[autoexec]\n{mount_floppy}mount c {self.folder}\nc:\ncall RUN.BAT\nexit\n")
        self.env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()

    def then(self, command):
        """Appends a command that runs in the same emulator after the first one."""
        with open(os.path.join(self.folder, "RUN.BAT"), "a", newline="\r\n") as script:
            script.write(command + "\n")

    def start(self, screen=None):
        """Starts DOSBox in a session of its own, headless or with its window on `screen`; stop()
        ends it."""
        env = self.env
        if screen is not None:
            env = dict(screen.env, SDL_AUDIODRIVER="dummy")
            self.screen = screen
        return subprocess.Popen(["dosbox", "-conf", os.path.join(self.folder, "dosbox.conf"), "-noconsole"],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                cwd=self.folder, start_new_session=True)

    def wait_for_command(self, timeout=30):
        """Returns when the batch file is about to run the command."""
        wait_for(lambda: os.path.exists(os.path.join(self.folder, "STARTED.TXT")), timeout,
                 f"DOSBox to come to {self.command!r}")

    def press(self, *keys, timeout=30):
        """Types keys (xdotool's names: "a", "Return") into the window of the DOSBox started on a
        screen, once the batch file is about to run the command: keys typed while DOSBox itself
        starts are lost."""
        if self.screen is None:
            raise ValueError("DOSBox takes keys only in a window: start it on a VirtualScreen")

        def window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "dosbox"], env=self.screen.env,
                                   capture_output=True, text=True, timeout=timeout).stdout.split()
            return found[0] if found else None
        self.wait_for_command(timeout)
        shown = wait_for(window, timeout, "the DOSBox window")
        # The pointer in the window rather than the focus on it: the focus is lost when DOSBox sets
        # its window up again, the pointer stays.
        subprocess.run(["xdotool", "mousemove", "--window", shown, "10", "10"], env=self.screen.env, check=True,
                       timeout=timeout)
        if keys:
            subprocess.run(["xdotool", "key", "--delay", "50", *keys], env=self.screen.env, check=True,
                           timeout=timeout)

    def run_typing(self, keys, screen, timeout=60):
        """Runs the batch file with its window on `screen` and types `keys`, [(seconds after the
        command starts, (xdotool's key names...))...], in order. Returns the exit code and, for each
        entry of `keys`, whether the batch file was still running just before it was typed."""
        dosbox = self.start(screen)
        running = []
        try:
            # DOSBox itself may take a while to come to the command on a busy machine.
            self.wait_for_command(timeout=120)
            started = time.monotonic()
            for seconds, names in keys:
                time.sleep(max(0.0, started + seconds - time.monotonic()))
                running.append(dosbox.poll() is None)
                self.press(*names)
            return self.wait(dosbox, timeout=timeout), running
        finally:
            self.stop(dosbox)

    def run_for(self, seconds):
        """Runs the batch file's command for `seconds` from its start, then ends DOSBox; whether it
        was still running. DOSBox itself may take a while to come to the command on a busy machine."""
        dosbox = self.start()
        try:
            self.wait_for_command(timeout=120)
            time.sleep(seconds)
            return dosbox.poll() is None
        finally:
            self.stop(dosbox)  # DOSBox writes its files out when it shuts down.

    @staticmethod
    def stop(process, timeout=30):
        """Ends DOSBox and what it started: it writes its files out when it shuts down."""
        stop_process(process, timeout)

    def run(self, timeout=120):
        """Runs the batch file to its end and returns the command's exit code (ERRORLEVEL). A DOSBox
        still running after `timeout` seconds is killed, and the run fails saying so; so does a
        DOSBox that aborts, as it does when the emulated processor faults while it starts the
        handler of a fault."""
        return self.wait(self.start(), timeout)

    def wait(self, process, timeout=120):
        """run()'s end for a DOSBox started with start(): the exit code once it has finished."""
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop(process)
            raise AssertionError(f"DOSBox did not finish {self.command!r} within {timeout} s; killed it") from None
        if process.returncode != 0:
            ended = (f"was ended by {signal.Signals(-process.returncode).name}" if process.returncode < 0
                     else f"ended with status {process.returncode}")
            raise AssertionError(f"DOSBox {ended} while it ran {self.command!r}")
        return self.exit_code()

    def exit_code(self):
        try:
            with open(os.path.join(self.folder, "RC.TXT")) as rc:
                codes = rc.read().split()
        except FileNotFoundError:
            codes = []
        if len(codes) != 1:
            raise AssertionError(f"{self.command!r}: the batch file read the ERRORLEVEL as {codes}, not one value")
        return int(codes[0])

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as file:
            return file.read()

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)


# The DOSBox-X runner: a Node script and the emulators package that npm ci installs beside it.
DOSBOX_X_RUNNER = os.path.join(ROOT, "tests", "support", "dosbox-x", "run.js")
# js-dos's key codes for xdotool's key names.
DOSBOX_X_KEYS = {"Return": 257, **{letter: ord(letter.upper()) for letter in "abcdefghijklmnopqrstuvwxyz"}}


class DosBoxX(DosBox):
    """DOSBox-X (the npm package emulators, under Node), headless, with the folder, batch file and
    files of DosBox, set as a strict 386: the normal core, which checks every segment limit, in
    real mode as in protected mode, and a fixed speed, `cycles` instructions an emulated
    millisecond. Keys are typed by the runner; the screen's last frame can be kept as RGBA."""
    DONE = "RUN.BAT DONE"  # the batch file's last line on the console

    def __init__(self, files, command, resident=(), cycles="fixed 20000", floppy=None):
        if floppy:
            raise ValueError("the DOSBox-X runner gives the emulator files, not images")
        super().__init__(files, command, resident, cycles)
        with open(os.path.join(self.folder, "RUN.BAT"), "a", newline="\r\n") as script:
            script.write(f"ECHO {self.DONE}\n")
        self.stdout = ""
        self.screen_size = None

    def configure(self, cycles, floppy):
        if not cycles.startswith("fixed "):
            raise ValueError("DOSBox-X runs here at a fixed speed: cycles='fixed N'")
        self.conf = ("[sdl]\nautolock=false\n[cpu]\ncore=normal\ncputype=386\nsegment limits=true\n"
                     f"cycles={cycles}\n[mixer]\nnosound=true\n[autoexec]\nmount c .\nc:\ncall RUN.BAT\n")

    def then(self, command):
        """DosBox.then(), before the batch file's last line."""
        with open(os.path.join(self.folder, "RUN.BAT"), "rb") as script:
            lines = script.read().split(b"\r\n")
        lines.insert(len(lines) - 2, command.encode("ascii"))
        with open(os.path.join(self.folder, "RUN.BAT"), "wb") as script:
            script.write(b"\r\n".join(lines))

    def _run_node(self, keys, timeout, screenshot=None, run_for=None):
        job = {"conf": self.conf, "started": "command", "done": self.DONE, "timeout": timeout,
               "keys": [[seconds, [DOSBOX_X_KEYS[name] for name in names]] for seconds, names in keys],
               "screenshot": screenshot, "run_for": run_for}
        try:
            done = subprocess.run(["node", DOSBOX_X_RUNNER, self.folder], input=json.dumps(job), capture_output=True,
                                  text=True, timeout=timeout + 60)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"DOSBox-X's runner did not end within {timeout + 60} s on {self.command!r}") from None
        if done.returncode != 0:
            # A WebAssembly error comes after a line of the module's source: only the short lines.
            why = "\n".join(line for line in done.stderr.splitlines() if len(line) < 300)[-2000:]
            raise AssertionError(f"DOSBox-X's runner failed on {self.command!r}: {why}")
        result = json.loads(done.stdout)
        self.stdout = result["stdout"]
        if screenshot:
            self.screen_size = (result["width"], result["height"])
        if run_for:
            return result["finished"], None
        if not result["finished"]:
            raise AssertionError(f"DOSBox-X did not finish {self.command!r} within {timeout} s; ended it")
        return self.exit_code(), result["running_before_keys"]

    def run_for(self, seconds):
        """DosBox.run_for(): runs the batch file for `seconds`; whether it was still running. A
        file the command still has open is not written back: console_output() has what it wrote
        to its standard output."""
        return not self._run_node([], seconds + 120, run_for=seconds)[0]

    def console_output(self):
        """What the command wrote to its standard output, redirected or not, as DOSBox-X mirrored
        it to its console, without its colour codes: the text after the batch file's mark."""
        text = re.sub(r"\x1b\[[0-9;]*m", "", self.stdout)
        return text.split("command\r\n", 1)[1] if "command\r\n" in text else ""

    def run(self, timeout=120, screenshot=None):
        """Runs the batch file to its end and returns the command's exit code (ERRORLEVEL); the
        screen's last frame goes to `screenshot` (RGBA, screen_size) when given."""
        return self._run_node([], timeout, screenshot)[0]

    def run_typing(self, keys, screen=None, timeout=60):
        """DosBox.run_typing() with the keys typed by the runner: no screen is needed."""
        return self._run_node(keys, timeout)

    def start(self, screen=None):
        raise NotImplementedError("DOSBox-X runs a batch file whole: run() or run_typing()")


class Bochs:
    """bochs, the strictest x86 model here, booting a floppy of its own in a temp folder: the
    fixture BOOTCOM.IMG (tests/programs/dos/boot_com.S), which runs one .COM program, with the
    command tail given, as DOS would,
    with the DOS calls of the real-mode program and nothing more, and ESP's high half not zero.
    A Pentium (bochs has no 386 or 486), its clock in emulated time (sync=none), the screen drawn as
    text, whose terminal `script` gives it; bochs stops at once in its debugger unless told to go
    on (-rc)."""

    SECTOR = 512
    FIXTURE_SECTORS = 4
    COM_SECTORS_AT = 0x1FC  # com_sectors in the boot sector
    COMMAND_TAIL_AT = 0x1DC  # command_tail, up to com_sectors

    def __init__(self, fixture, program, tail=""):
        self.folder = tempfile.mkdtemp(prefix="rvbochs-")
        with open(fixture, "rb") as file:
            boot = bytearray(file.read().ljust(self.FIXTURE_SECTORS * self.SECTOR, b"\0"))
        with open(program, "rb") as file:
            com = file.read()
        sectors = -(-len(com) // self.SECTOR)
        boot[self.COM_SECTORS_AT:self.COM_SECTORS_AT + 2] = sectors.to_bytes(2, "little")
        text = (" " + tail if tail else "").encode("ascii")
        if len(text) + 2 > self.COM_SECTORS_AT - self.COMMAND_TAIL_AT:
            raise ValueError(f"the command tail {tail!r} does not fit in the fixture's")
        boot[self.COMMAND_TAIL_AT:self.COMMAND_TAIL_AT + len(text) + 2] = bytes([len(text)]) + text + b"\r"
        with open(os.path.join(self.folder, "floppy.img"), "wb") as floppy:
            floppy.write((bytes(boot) + com.ljust(sectors * self.SECTOR, b"\0")).ljust(1474560, b"\0"))
        with open(os.path.join(self.folder, "bochsrc"), "w") as conf:
            conf.write("megs: 16\nromimage: file=/usr/share/bochs/BIOS-bochs-latest\n"
                       "vgaromimage: file=/usr/share/vgabios/vgabios.bin\nfloppya: 1_44=floppy.img, status=inserted\n"
                       "boot: floppy\ncpu: model=pentium\nclock: sync=none, time0=local\ndisplay_library: term\n"
                       "port_e9_hack: enabled=1\nlog: bochs.log\npanic: action=fatal\nerror: action=report\n"
                       "info: action=ignore\nmouse: enabled=0\n")
        with open(os.path.join(self.folder, "go-on.rc"), "w") as rc:
            rc.write("c\n")

    def run(self, timeout=120):
        """Boots the floppy; the program's output and how it ended: ("EXIT", code) or ("FAULT",
        "vector AT segment:offset"). Port E9h's bytes come through the terminal, set not to turn
        LF into CR LF."""
        command = "stty -opost; exec bochs -q -f bochsrc -rc go-on.rc 2>bochs.err"
        try:
            done = subprocess.run(["script", "-qfec", command, "/dev/null"], cwd=self.folder, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"bochs did not end within {timeout} s") from None
        parts = done.stdout.split(b"\0")
        if len(parts) < 3:
            raise AssertionError(f"bochs ended without the fixture's end: {done.stdout[-2000:]!r}")
        end = re.match(rb"(EXIT|FAULT) ([^\r\n(]*)", parts[2])
        if not end:
            raise AssertionError(f"the fixture's end is unreadable: {parts[2][:200]!r}")
        how, what = end.group(1).decode(), end.group(2).decode().strip()
        return parts[1], (how, int(what) if how == "EXIT" else what)

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def dos_emulator(name):
    """The class that runs DOS programs under the emulator named: "dosbox" or "dosbox-x"."""
    return {"dosbox": DosBox, "dosbox-x": DosBoxX}[name]


def wine_environment(build_dir, base=None):
    """The environment of Wine in the build's own prefix (build_dir/wineprefix), quiet, without the
    .NET and HTML installers: the one cmake/Testing.cmake gives the Wine tests. A test run through
    run_in_own_wine_prefix uses its own copy of that prefix instead (RV_WINEPREFIX)."""
    base = os.environ if base is None else base
    prefix = base.get("RV_WINEPREFIX") or os.path.join(os.path.abspath(build_dir), "wineprefix")
    return dict(base, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")


def use_build_environment(manifest):
    """Sets this process's environment for running the build's programs: Wine's, for win32."""
    if manifest.platform == "win32":
        for name, value in wine_environment(manifest.build_dir).items():
            os.environ.setdefault(name, value)


def make_wine_prefix(build_dir, timeout=300):
    """Creates or updates the build's Wine prefix and waits until Wine is done with it."""
    env = wine_environment(build_dir)
    subprocess.run(["wineboot", "-i"], env=env, check=True, timeout=timeout)
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=timeout)


def run_window_driver(driver, *args, timeout=300):
    """Runs tests/window/win32_driver.cpp's program under Wine: its exit code and what it printed."""
    done = subprocess.run(["wine", driver, *args], capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode("latin-1")


def stop_wine(build_dir, timeout=30):
    """Ends every Wine process of the build's prefix."""
    subprocess.run(["wineserver", "-k"], env=wine_environment(build_dir), check=False, timeout=timeout)


def run_in_own_wine_prefix(build_dir, test, command):
    """Runs `command` in a copy of the build's Wine prefix that is the test's alone
    (build_dir/wine/TEST), so that Wine tests run side by side: each copy has its own wineserver,
    and a test that ends every Wine process of its prefix ends none of another test's. The copy is
    removed when the command passes and kept for a look when it fails. The command's exit code."""
    own = os.path.join(os.path.abspath(build_dir), "wine", test)
    shutil.rmtree(own, ignore_errors=True)
    shutil.copytree(os.path.join(os.path.abspath(build_dir), "wineprefix"), own, symlinks=True)
    env = dict(wine_environment(build_dir, dict(os.environ, RV_WINEPREFIX=own)), RV_WINEPREFIX=own)
    process = subprocess.Popen(command, env=env)
    # ctest ends a test that runs past its timeout with SIGTERM: the command and the copy's Wine end too.
    signal.signal(signal.SIGTERM, lambda *_: process.terminate())
    try:
        code = process.wait()
    finally:
        subprocess.run(["wineserver", "-k"], env=env, check=False, timeout=30)
    if code == 0:
        subprocess.run(["wineserver", "-w"], env=env, check=False, timeout=30)
        shutil.rmtree(own, ignore_errors=True)
    return code


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "wine-prefix":
        make_wine_prefix(sys.argv[2])
    elif len(sys.argv) > 4 and sys.argv[1] == "in-wine-prefix":
        sys.exit(run_in_own_wine_prefix(sys.argv[2], sys.argv[3], sys.argv[4:]))
    else:
        sys.exit("usage: python3 -m runvell.platforms wine-prefix BUILD_DIR | in-wine-prefix BUILD_DIR TEST COMMAND...")
