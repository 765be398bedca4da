#!/usr/bin/python3
"""What a screen reader learns of the window, read through the real accessibility bus.

Starts a virtual X server, a session bus and the AT-SPI bus launcher, then the program
(with Qt's accessibility always on, and SLOW_READS preloaded, which makes each read of a
PCX file take a fifth of a second) over a folder holding one QOV file and PICTURE, reads
the window's tree with pyatspi and checks every control's role and name, the labels of
the lists, and, after selecting the picture and pressing Show through the bus, the
preview's name. Then it presses Show again and, while that load runs, Delete: the press
must be answered as not done, and nothing deleted. With keys typed into the window
(xdotool), it listens to the events a screen reader hears: the first arrow in a list
without a selection moves the focus to the entry it selects; Enter on a file announces
the picture shown; a conversion announces its new file and sends no focus event for a
list that has not the focus. The drive selector's value and the folder list's levels
are read as a screen reader reads them. Everything it started is killed at the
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

    heard = Listener(pyatspi)
    window_id = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.pid),
                                "--name", "QOV"],
                               capture_output=True, text=True).stdout.split()
    check(bool(window_id), "the window is found by xdotool")
    if not window_id:
        return all(results)

    def keys(*names):
        for name in names:
            subprocess.run(["xdotool", "key", name], check=False)
            heard.pump(0.5)

    # The window has the keyboard; the controls are then given the focus through the bus.
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id[0]], check=False)
    heard.pump(1)

    # The first arrow in a list without a selection: the entry it selects has the focus.
    def selected(listed):
        return [a.name for a in descendants(listed) if a.getState().contains(pyatspi.STATE_SELECTED)]

    by_name["Update PCX list"].queryAction().doAction(0)  # read again: no selection
    wait_for("no selection", lambda: not selected(pcx_list), 10)
    # A click on the list's blank part gives it the focus and selects nothing.
    x, y, width, height = pcx_list.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height - 8), "click", "1"],
                   check=False)
    heard.pump(1)
    heard.clear()
    keys("Down")
    focused = heard.wait("the first entry focused",
                         lambda e: e.type.startswith("object:state-changed:focused")
                         and e.detail1 == 1 and e.role == "list item", 5)
    check(focused is not None and focused.name == name,
          "the first arrow in a list without a selection moves the focus to its entry",
          focused and focused.name)

    # Enter shows the picture, and the picture is announced; the focus stays in the list.
    heard.clear()
    keys("Return")
    announced = heard.wait("an announcement",
                           lambda e: e.type.startswith("object:state-changed:showing")
                           and e.detail1 == 1 and e.role == "notification", 15)
    check(announced is not None and announced.name == expected,
          "Enter on a file announces the picture shown", announced and announced.name)

    # A conversion from its button: its new file is announced, and no list claims the
    # focus the button keeps.
    convert = by_name["Convert To QOV"]
    keys("Tab")  # from the list to the button
    heard.pump(1)
    heard.clear()
    keys("space")
    stem = os.path.splitext(name)[0]
    announced = heard.wait("the conversion's announcement",
                           lambda e: e.type.startswith("object:state-changed:showing")
                           and e.detail1 == 1 and e.role == "notification", 20)
    check(announced is not None and announced.name == f"Converted: {stem}.qov",
          "a conversion announces its new file", announced and announced.name)
    heard.pump(1)
    strays = [e.name for e in heard.events
              if e.type.startswith("object:state-changed:focused") and e.detail1 == 1
              and e.role == "list item"]
    check(not strays, "no focus event for a list that has not the focus", strays)
    check(convert.getState().contains(pyatspi.STATE_FOCUSED), "the button keeps the focus")

    # The drive selector's value, as a screen reader takes it: its text; its list has a
    # name of its own, and the drive chosen selected in it.
    combo = by_name["Drive"]
    value = combo.queryText().getText(0, -1)
    check(value == "/", "the drive selector's value is the drive chosen", repr(value))
    drives = combo.getChildAtIndex(0) if combo.childCount else None
    check(drives is not None and drives.name == "Drives", "the drive selector's list is named",
          drives and drives.name)
    check(drives is not None and selected(drives) == ["/"],
          "the drive chosen is selected in the list", drives and selected(drives))

    # The folder list tells each entry's level and which one is the current folder.
    folders = [a.name for a in descendants(by_name["Folders"]) if a.getRoleName() == "list item"]
    depth = len([p for p in os.path.dirname(picture).split("/") if p]) + 1
    current = [f for f in folders if f.endswith(", the current folder")]
    check(len(current) == 1 and current[0].startswith(os.path.basename(os.path.dirname(picture)))
          and f"level {depth} of" in current[0],
          "the folder list names the current folder and its level", folders)
    check(all(", level " in f for f in folders), "every folder names its level", folders)
    heard.stop()
    return all(results)


class Heard:
    """An event as it came: its type, detail and source, read at once, since the source
    may be gone by the time it is looked at (an entry of a list read again)."""

    def __init__(self, event):
        self.type, self.detail1 = event.type, event.detail1
        try:
            self.role, self.name = event.source.getRoleName(), event.source.name
        except Exception:
            self.role = self.name = None


class Listener:
    """The events a screen reader would hear, pumped from pyatspi's main loop."""

    TYPES = ("object:state-changed:focused", "object:state-changed:showing")

    def __init__(self, pyatspi):
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.events = []
        for kind in self.TYPES:
            pyatspi.Registry.registerEventListener(self.heard, kind)

    def heard(self, event):
        self.events.append(Heard(event))

    def stop(self):
        for kind in self.TYPES:
            self.pyatspi.Registry.deregisterEventListener(self.heard, kind)

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if not self.context.iteration(False):
                time.sleep(0.02)

    def clear(self):
        self.events.clear()

    def wait(self, what, matches, seconds):
        """The first event that matches within seconds, or None."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            found = next((e for e in self.events if matches(e)), None)
            if found:
                return found
            self.pump(0.1)
        return None


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, picture, preload = (os.path.abspath(a) for a in sys.argv[1:4])
    launcher = next((p for p in BUS_LAUNCHERS if os.access(p, os.X_OK)), None)
    for tool, package in (("Xvfb", "xvfb"), ("dbus-daemon", "dbus-daemon"), ("xdotool", "xdotool")):
        if not shutil.which(tool):
            skip(f"{tool} is missing (Debian: {package})")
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
