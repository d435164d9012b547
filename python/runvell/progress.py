"""The benchmark's progress on standard error. On a terminal, one status line rewritten in place
every second: which row of the plan, what runs, where it is, how long so far, at most how long
is left. Anywhere else (a log, a pipe) a plain line each time what runs or where it is changes,
with no carriage returns or escape codes.
"""
import sys
import threading
import time


def now():
    return time.monotonic()


def minutes(seconds):
    return f"{seconds / 60:.0f} min" if seconds >= 90 else f"{seconds:.0f} s"


class Progress:
    def __init__(self, rows=0, stream=None):
        self.stream = stream or sys.stderr
        self.live = self.stream.isatty()
        self.rows, self.row, self.started = rows, 0, now()
        self.what, self.detail, self.since, self.shown = "", "", now(), None
        self.left_after_row, self.row_cap, self.row_started = 0.0, 0.0, now()
        self.lock = threading.Lock()
        if self.live:
            threading.Thread(target=self.tick, daemon=True).start()

    def tick(self):
        while True:
            time.sleep(1)
            with self.lock:
                if self.what:
                    self.render()

    def remaining(self):
        """At most how long is left: the rest of this row's cap and the caps of the rows after it."""
        return max(0.0, self.row_cap - (now() - self.row_started)) + self.left_after_row

    def render(self):
        text = f"{self.what}{', ' + self.detail if self.detail else ''}"
        if self.live:
            left = f", at most {minutes(self.remaining())} left" if self.rows else ""
            print(f"\r  {text}: {now() - self.since:.0f} s so far (benchmark {minutes(now() - self.started)}{left})\033[K",
                  end="", file=self.stream, flush=True)
        elif text != self.shown:
            print(f"  {text}", file=self.stream, flush=True)
        self.shown = text

    def next_row(self, label, cap_seconds, left_after_seconds):
        """A row of the plan starts: at most cap_seconds for it, left_after_seconds for the rest."""
        with self.lock:
            self.row += 1
            self.row_cap, self.left_after_row, self.row_started = cap_seconds, left_after_seconds, now()
            print(f"{chr(10) if self.live else ''}[{self.row}/{self.rows}] {label} "
                  f"(at most {minutes(self.remaining())} left)", file=self.stream, flush=True)

    def show(self, phase, detail=""):
        """`phase`: what runs (its time counts from its first call); `detail`: where it is."""
        with self.lock:
            if phase != self.what:
                self.what, self.since = phase, now()
            self.detail = detail
            self.render()

    def done(self, text):
        with self.lock:
            print(f"\r  {text}\033[K" if self.live else f"  {text}", file=self.stream, flush=True)
            self.what, self.shown = "", None


def loud(message, stream=None):
    bar = "!" * min(100, len(message) + 8)
    print(f"\n{bar}\n!!! {message} !!!\n{bar}", file=stream or sys.stderr, flush=True)


CURRENT = Progress(0, stream=sys.stderr)


def start(rows):
    global CURRENT
    CURRENT = Progress(rows)
    return CURRENT


def show(phase, detail=""):
    CURRENT.show(phase, detail)


def done(text):
    CURRENT.done(text)
