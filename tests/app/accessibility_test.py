#!/usr/bin/python3
"""What a screen reader learns of the window, read through the real accessibility bus.

Starts a virtual X server, a session bus and the AT-SPI bus launcher, then the program
(with Qt's accessibility always on, and SLOW_READS preloaded, which makes each read of a
PCX file take a fifth of a second) over a folder holding one QOV file and PICTURE, reads
the window's tree with pyatspi and checks every control's role and name, the labels of
the lists, and, after selecting the picture and pressing Show through the bus, the
preview's name. Then it presses Show again and, while that load runs, Delete: the press
must be answered as not done, and nothing deleted. Everything it started is killed at the
end, whatever happens; the whole run is bounded by a deadline.

    accessibility_test.py PROGRAM PICTURE SLOW_READS

Exits 0 when every check passed, 1 when one failed, 77 (skipped) when a tool is missing.
"""

import importlib.util
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

CAPTION = "QOV <-> PCX converting tool by Tolvane using RIRerav.exe"
DEADLINE_SECONDS = 100
BUS_LAUNCHERS = ["/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"]

# Every control of the window: its role and its name.
CONTROLS = [
    ("list", "Folders"),
    ("combo box", "Drive"),
    ("label", "Quarnel Pictures"),
    ("list", "QOV files"),
    ("push button", "Convert To PCX"),
    ("push button", "Update QOV list"),
    ("label", "PCX"),
    ("list", "PCX files"),
    ("push button", "Convert To QOV"),
    ("push button", "Delete PCX file"),
    ("push button", "Show PCX file"),
    ("push button", "Update PCX list"),
    ("image", "No picture"),
]
# Roles a user acts on, which a screen reader must be able to name.
ACTED_ON = {"list", "combo box", "push button", "image", "frame"}


class Deadline(Exception):
    pass


def skip(why):
    print(f"accessibility_test: skipped: {why}")
    sys.exit(77)


def picture_size(path):
    """The width and height a PCX header gives."""
    with open(path, "rb") as f:
        header = f.read(12)
    xmin, ymin, xmax, ymax = struct.unpack("<4H", header[4:12])
    return xmax - xmin + 1, ymax - ymin + 1


def wait_for(what, probe, seconds=20):
    """probe's first true answer within seconds, else an AssertionError naming what."""
    end = time.monotonic() + seconds
    while True:
        answer = probe()
        if answer:
            return answer
        if time.monotonic() > end:
            raise AssertionError(f"no {what} after {seconds} s")
        time.sleep(0.1)


class Session:
    """Xvfb, a session bus, the AT-SPI bus and the program, all in one process group."""

    def __init__(self, work):
        self.work = work
        self.group = None
        self.processes = []
        self.env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.env["XDG_RUNTIME_DIR"] = work

    def spawn(self, argv, **kwargs):
        kwargs.setdefault("env", self.env)
        if self.group is None:
            process = subprocess.Popen(argv, process_group=0, **kwargs)
            self.group = process.pid
        else:
            process = subprocess.Popen(argv, process_group=self.group, **kwargs)
        self.processes.append(process)
        return process

    def start(self, launcher):
        # Xvfb picks a free display itself and writes its number to the pipe.
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                    "-screen", "0", "1024x768x24"], pass_fds=(write_end,),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = pipe.readline().strip()
        if not display:
            raise AssertionError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + display
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise AssertionError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.spawn([launcher, "--launch-immediately"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # pyatspi finds the accessibility bus through the session bus and the display.
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address

    def start_program(self, program, folder, preload):
        env = dict(self.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   LD_PRELOAD=preload)
        return self.spawn([program], cwd=folder, env=env,
                          stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, "program.log"), "w"))

    def stop(self):
        if self.group is None:
            return
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.group, sig)
            except ProcessLookupError:
                break
            end = time.monotonic() + 5
            while time.monotonic() < end and any(p.poll() is None for p in self.processes):
                time.sleep(0.05)
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()


def descendants(accessible):
    """Every accessible below accessible, depth first, in the tree's order."""
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield child
            yield from descendants(child)


def run_checks(pyatspi, program, picture):
    results = []

    def check(ok, what, detail=""):
        results.append(ok)
        print(f"  {'ok  ' if ok else 'FAIL'}  {what}" + ("" if ok else f": {detail}"))

    desktop = pyatspi.Registry.getDesktop(0)

    def registered():
        for i in range(desktop.childCount):
            application = desktop.getChildAtIndex(i)
            if application is not None and application.get_process_id() == program.pid:
                return application
        return None

    def program_ended():
        return program.poll() is not None

    def our_application():
        if program_ended():
            raise AssertionError(f"the program ended with status {program.returncode}")
        return registered()

    application = wait_for("application of the program on the bus", our_application)

    def frame():
        for i in range(application.childCount):
            child = application.getChildAtIndex(i)
            if child is not None and child.getRoleName() == "frame":
                return child
        return None

    window = wait_for("frame", frame)
    check(window.name == CAPTION, "the window is a frame named by its title", repr(window.name))

    # The controls come once the window has laid them out.
    def controls():
        seen = [(a.getRoleName(), a.name) for a in descendants(window)]
        return seen if all(c in seen for c in CONTROLS) else None

    try:
        wait_for("complete tree", controls, seconds=10)
    except AssertionError:
        pass
    tree = list(descendants(window))
    seen = [(a.getRoleName(), a.name) for a in tree]
    for control in CONTROLS:
        check(control in seen, f"{control[0]}: {control[1]!r}",
              f"the tree holds {[s for s in seen if s[0] == control[0]]}")
    # The drive selector's drop-down list is Qt's and has no name of its own.
    unnamed = [a.getRoleName() for a in tree if a.getRoleName() in ACTED_ON and not a.name
               and a.parent.getRoleName() != "combo box"]
    check(not unnamed, "every control one acts on has a name", f"unnamed: {unnamed}")

    by_name = {a.name: a for a in tree}
    for label, listed in (("Quarnel Pictures", "QOV files"), ("PCX", "PCX files")):
        targets = []
        if label in by_name:
            for relation in by_name[label].getRelationSet():
                if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR:
                    targets += [relation.getTarget(i).name for i in range(relation.getNTargets())]
        check(targets == [listed], f"the label {label!r} labels the list {listed!r}", targets)

    # Select the picture and press Show, as a screen reader user would.
    name = os.path.basename(picture)
    pcx_list = by_name.get("PCX files")
    items = [a for a in descendants(pcx_list)] if pcx_list else []
    item = next((a for a in items if a.name == name), None)
    check(item is not None, f"the PCX list holds {name}", [a.name for a in items])
    if item is None:
        return all(results)
    item.queryAction().doAction(0)  # Toggle: selects the entry
    show = by_name["Show PCX file"]
    wait_for("enabled Show", lambda: show.getState().contains(pyatspi.STATE_ENABLED), seconds=10)
    actions = show.queryAction()
    press = [actions.getName(i) for i in range(actions.nActions)].index("Press")
    actions.doAction(press)
    width, height = picture_size(picture)
    expected = f"{name}, {width} \u00d7 {height}"
    image = next(a for a in tree if a.getRoleName() == "image")
    try:
        wait_for("preview name", lambda: image.name == expected, seconds=10)
    except AssertionError:
        pass
    check(image.name == expected, "Show names the preview after the picture and its size",
          repr(image.name))
    check(image.getState().contains(pyatspi.STATE_FOCUSABLE), "the preview takes the focus")

    # During a load no action runs, whatever asks for it: a press through the bus is
    # answered as not done, and does nothing later either.
    delete = by_name["Delete PCX file"]
    delete_actions = delete.queryAction()
    names = [delete_actions.getName(i) for i in range(delete_actions.nActions)]
    check("Press" in names, "Delete offers Press while no load runs", names)
    actions.doAction(press)  # Show again: a load of some seconds
    wait_for("a load under way (Delete offering no action)",
             lambda: delete.queryAction().nActions == 0, seconds=10)
    try:
        done = delete_actions.doAction(names.index("Press"))
    except Exception as refused:  # the bus's answer to an action not offered
        done = False
        print(f"        (the press was answered: {type(refused).__name__})")
    check(not done, "a press on Delete during the load is answered as not done", done)
    wait_for("the load's end (Delete offering Press again)",
             lambda: delete.queryAction().nActions > 0, seconds=30)
    time.sleep(0.5)
    dialogs = [a for a in descendants(application) if a.getRoleName() in ("dialog", "alert")]
    check(not dialogs, "no question came of the press during the load",
          [(d.getRoleName(), d.name) for d in dialogs])
    check(os.path.exists(picture), "the picture was not deleted")
    return all(results)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, picture, preload = (os.path.abspath(a) for a in sys.argv[1:4])
    launcher = next((p for p in BUS_LAUNCHERS if os.access(p, os.X_OK)), None)
    for tool in ("Xvfb", "dbus-daemon"):
        if not shutil.which(tool):
            skip(f"{tool} is missing (Debian: xvfb, dbus-daemon)")
    if not launcher:
        skip("at-spi-bus-launcher is missing (Debian: at-spi2-core)")
    # Imported once the buses run: it connects to the ones of its environment.
    if importlib.util.find_spec("pyatspi") is None:
        skip("pyatspi is missing (Debian: python3-pyatspi)")

    def out_of_time(*_):
        raise Deadline()

    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(DEADLINE_SECONDS)
    work = tempfile.mkdtemp(prefix="qovpcx-a11y-")
    session = Session(work)
    ok = False
    try:
        folder = os.path.join(work, "pictures")
        os.mkdir(folder)
        shutil.copy(picture, folder)
        shutil.copy(picture, os.path.join(folder, "a.qov"))
        session.start(launcher)
        import pyatspi
        program_process = session.start_program(program, folder, preload)
        print("== the window through the accessibility bus")
        ok = run_checks(pyatspi, program_process, os.path.join(folder, os.path.basename(picture)))
    except Deadline:
        print(f"  FAIL  not done within {DEADLINE_SECONDS} s")
    except Exception as error:  # any other failure is a failed check, with its reason
        print(f"  FAIL  {type(error).__name__}: {error}")
    finally:
        signal.alarm(0)
        session.stop()
        log = os.path.join(work, "program.log")
        if not ok and os.path.exists(log):
            print("the program's errors:")
            print(open(log).read())
        shutil.rmtree(work, ignore_errors=True)
    print("accessibility_test: " + ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
