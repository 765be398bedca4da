"""window_map.py --program BIN --floor BIN [--rounds N] [--files N ...]: how long the
program takes from its start to its window's mapping on a real X server (Xvfb, started
here), in a folder of each size, against a Qt Widgets program of a few lines
(bench/qt_floor) started in the same folder; one of each in turn a round, so that the
machine's drift falls on both alike. Prints a Markdown table and a line a goal.

The time is taken from the server's side: the root window's MapNotify of the first
top-level window the process maps, as a window manager would see it."""
import argparse
import ctypes
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

GOAL = 1.15  # the window mapped in a 10,000-file folder, against the floor program
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
MAP_NOTIFY = 19


class Display:
    """The few Xlib calls needed to see top-level windows mapped."""

    def __init__(self, name):
        self.x = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(name.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {name}")
        root = self.x.XDefaultRootWindow(self.dpy)
        self.x.XSelectInput(self.dpy, root, SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XSync(self.dpy, 0)
        self.fd = self.x.XConnectionNumber(self.dpy)
        self.event = ctypes.create_string_buffer(192)

    def drain(self):
        self.x.XSync(self.dpy, 0)
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, self.event)

    def wait_for_map(self, process, timeout):
        """The monotonic time at which a window that is not override-redirect is mapped."""
        deadline = time.monotonic() + timeout
        while True:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, self.event)
                kind = int.from_bytes(self.event.raw[0:4], "little")
                override = int.from_bytes(self.event.raw[48:52], "little")
                if kind == MAP_NOTIFY and not override:
                    return time.monotonic()
            if process.poll() is not None:
                raise RuntimeError(f"{process.args[0]} ended with {process.returncode}")
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"{process.args[0]} mapped no window in {timeout} s")
            select.select([self.fd], [], [], left)


def start_server():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp"], pass_fds=[write],
                              stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


def time_map(display, program, folder, env):
    display.drain()
    start = time.monotonic()
    process = subprocess.Popen([program], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        mapped = display.wait_for_map(process, 60)
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return (mapped - start) * 1000


def make_folder(root, files):
    folder = os.path.join(root, f"files-{files}")
    os.makedirs(folder)
    # Half of each kind, as a folder of pictures holds them; empty files list alike.
    for i in range(files):
        ext = "pcx" if i % 2 else "qov"
        open(os.path.join(folder, f"picture-{i:06d}.{ext}"), "wb").close()
    return folder


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--files", type=int, nargs="+", default=[0, 10000, 100000])
    args = parser.parse_args()
    args.program, args.floor = os.path.abspath(args.program), os.path.abspath(args.floor)

    scratch = tempfile.mkdtemp(prefix="window_map-")
    server, name = start_server()
    try:
        env = dict(os.environ, DISPLAY=name, HOME=scratch, XDG_CONFIG_HOME=scratch,
                   QT_QPA_PLATFORM="xcb")
        display = Display(name)
        rows = []
        for files in args.files:
            folder = make_folder(scratch, files)
            # One of each first, untimed: the font cache and the file system warm up.
            for program in (args.program, args.floor):
                time_map(display, program, folder, env)
            ours, floor = [], []
            for _ in range(args.rounds):
                ours.append(time_map(display, args.program, folder, env))
                floor.append(time_map(display, args.floor, folder, env))
            ratios = [a / b for a, b in zip(ours, floor)]
            rows.append((files, ours, floor, ratios))
            shutil.rmtree(folder)
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(scratch, ignore_errors=True)

    print("| folder | the program, ms | Qt floor program, ms | ratio |")
    print("| --- | --- | --- | --- |")
    for files, ours, floor, ratios in rows:
        print(f"| {files:,} files | {statistics.median(ours):.1f} ({min(ours):.1f}–{max(ours):.1f}) "
              f"| {statistics.median(floor):.1f} ({min(floor):.1f}–{max(floor):.1f}) "
              f"| {statistics.median(ratios):.2f}× ({min(ratios):.2f}×–{max(ratios):.2f}×) |")
    print()
    for files, _, _, ratios in rows:
        if files == 10000:
            ratio = statistics.median(ratios)
            print(f"- the window mapped in a folder of 10,000 files against a Qt Widgets program "
                  f"of a few lines: {ratio:.2f}× (goal: at most {GOAL:g}×): "
                  f"{'met' if ratio <= GOAL else 'NOT MET'}")


if __name__ == "__main__":
    sys.exit(main())
