"""Times LoadPCX and its peers on every picture of the bench set and prints one table.

  compare.py --bin BUILD/bin --out PICTURES --runs N [--qt5 QT5_DECODE]

LoadPCX runs under Google Benchmark (pcx_bench), which also counts the minor page
faults of one load and times two floors of each picture: the copy floor, reading the
file's bytes once and writing the bitmap's bytes once into memory that is already
mapped, and the honest floor, which a load could reach: reading the file through the
loader's 8 KiB buffer, taking fresh memory for the bitmap as the loader does, writing
each of its bytes once and giving it back. The peers:
SDL2_image in a small C timer (sdl_decode), Pillow in this process's sibling
(pil_decode.py) and Qt 5's QImageReader with the KImageFormats plugin (qt5_decode), all
three in process; pcxtoppm as a whole process less what it takes on a 1x1 picture.
Every figure is a median of N, in wall-clock time and in CPU time (user + system) of
the decoding process; every load takes a fresh bitmap (whose memory may be the last one
freed, as in the window). On the way, the
picture LoadPCX made (pcxdecode --pam) is compared with pcxtoppm's and Qt 5's,
allowing for the loader's 6-bit palettes.

The output is Markdown, to be pasted into the README as it is."""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = {"mono": "monochrome", "c16": "16-colour", "c256": "256-colour", "rgb": "24-bit"}


def label(name):
    """'rgb-6000x4000-photo' as '24-bit 6000×4000 photo'."""
    kind, size, look = name.split("-")
    return f"{KINDS[kind]} {size.replace('x', '×')} {look}"

# What a peer's 8-bit colour value becomes in LoadPCX's picture: palettes keep 6 bits,
# and 16-colour palettes are stretched by 3 so that white stays 255.
EXPECT = {
    "mono": bytes(range(256)),
    "c16": bytes(4 * (v >> 2) + 3 for v in range(256)),
    "c256": bytes(4 * (v >> 2) for v in range(256)),
    "rgb": bytes(range(256)),
}
# Goals: LoadPCX at least this many times faster (wall) than the fastest peer; every
# picture of this size at most this many times its honest floor (24-bit ones at most
# the second figure); at most this many page faults for one load.
SPEED_UP_GOAL = 4.0
HONEST_GOAL = ("4000x3000", 3.0, 2.0)
FAULTS_GOAL = ("rgb-6000x4000", 1000)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


def times_of(text):
    """(wall, cpu) from a peer timer's "wall X cpu Y" line."""
    match = re.search(r"\bwall ([0-9.]+) cpu ([0-9.]+)", text)
    return (float(match.group(1)), float(match.group(2))) if match else None


def peer_times(cmd, runs):
    try:
        return times_of(run([*cmd, str(runs)]))
    except (subprocess.CalledProcessError, FileNotFoundError):
        return None


def process_times(cmd, runs):
    """Medians of the wall-clock and CPU (user + system) times of a whole process."""
    wall, cpu = [], []
    for _ in range(runs):
        start = time.perf_counter()
        child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall.append((time.perf_counter() - start) * 1e3)
        if os.waitstatus_to_exitcode(status) != 0:
            raise subprocess.CalledProcessError(os.waitstatus_to_exitcode(status), cmd)
        cpu.append((usage.ru_utime + usage.ru_stime) * 1e3)
    return statistics.median(wall), statistics.median(cpu)


def read_pnm(path):
    """Width, height and the RGB bytes of a P6 PPM or an RGB P7 PAM file."""
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"P7"):
        end = data.index(b"ENDHDR\n") + 7
        fields = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2])
        return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), data[end:]
    tokens, pos = [], 2
    while len(tokens) < 3:
        match = re.compile(rb"\s*(#[^\n]*\n\s*)*(\d+)").match(data, pos)
        tokens.append(int(match.group(2)))
        pos = match.end()
    return tokens[0], tokens[1], data[pos + 1:]


def cross_check(bin_dir, qt5, path, kind):
    """Compares LoadPCX's picture with pcxtoppm's and Qt 5's: "equal", or what differs."""
    verdicts = []
    with tempfile.TemporaryDirectory() as tmp:
        ours = os.path.join(tmp, "ours.pam")
        run([os.path.join(bin_dir, "pcxdecode"), path, "--pam", ours])
        a = read_pnm(ours)
        theirs = os.path.join(tmp, "pcxtoppm.ppm")
        with open(theirs, "wb") as f:
            subprocess.run(["pcxtoppm", path], check=True, stdout=f, stderr=subprocess.DEVNULL)
        peers = [("pcxtoppm", theirs)]
        if qt5:
            theirs = os.path.join(tmp, "qt5.ppm")
            try:
                run([qt5, path, "1", theirs])
                peers.append(("Qt 5", theirs))
            except subprocess.CalledProcessError:
                verdicts.append("Qt 5 fails")
        for name, theirs in peers:
            b = read_pnm(theirs)
            if a[:2] != b[:2]:
                verdicts.append(f"{name}: size differs")
            elif a[2] != b[2].translate(EXPECT[kind]):
                verdicts.append(f"{name}: DIFFERS")
    return "; ".join(verdicts) if verdicts else "equal"


def machine():
    """The processor, with the widest vectors the fast decoder finds on it, and the cores."""
    info = open("/proc/cpuinfo").read().splitlines()
    cpu = next((l.split(":", 1)[1].strip() for l in info if l.startswith("model name")),
               "unknown CPU")
    flags = set(next((l.split(":", 1)[1].split() for l in info if l.startswith("flags")), []))
    if {"avx512vbmi2", "gfni"} <= flags:
        vectors = "AVX-512 with VBMI2 and GFNI: every tier"
    elif "avx2" in flags:
        vectors = "AVX2, no AVX-512: no chunk tier, planes spread with AVX2"
    else:
        vectors = "SSE2 only"
    return f"{cpu} ({vectors})", len(os.sched_getaffinity(0))


def cell(times):
    return "fails" if times is None else f"{times[0]:.1f} / {times[1]:.1f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--qt5", help="the qt5_decode timer; left out when not given")
    parser.add_argument("--first", default="rgb-6000x4000",
                        help="pictures whose first load after a pause is timed too")
    parser.add_argument("--pause", type=float, default=5.0,
                        help="seconds of pause before each first load")
    args = parser.parse_args()
    runs = args.runs
    load_start = os.getloadavg()

    order = {k: i for i, k in enumerate(KINDS)}

    def size_key(name):
        w, h = name.split("-")[1].split("x")
        return int(w) * int(h)

    names = [n[:-4] for n in os.listdir(args.out) if n.endswith(".pcx") and n != "tiny.pcx"]
    names.sort(key=lambda n: (order[n.split("-")[0]], size_key(n), n.split("-")[2]))
    paths = [os.path.join(args.out, n + ".pcx") for n in names]

    report = json.loads(run([os.path.join(args.bin, "pcx_bench"), *paths,
                             f"--benchmark_repetitions={runs}", "--benchmark_min_time=0.1",
                             "--benchmark_report_aggregates_only=true",
                             "--benchmark_format=json"]))
    ours, floor, honest = {}, {}, {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        what, name = b["run_name"].split("/", 1)
        if what == "LoadPCX":
            ours[name] = (b["real_time"], b["cpu_time"], b["MP"], b["faults"])
        elif what == "Floor":
            floor[name] = b["real_time"]
        elif what == "Honest":
            honest[name] = b["real_time"]

    startup = process_times(["pcxtoppm", os.path.join(args.out, "tiny.pcx")], max(runs, 11))
    peers = [("SDL2_image", [os.path.join(args.bin, "sdl_decode")]),
             ("Pillow", [sys.executable, os.path.join(HERE, "pil_decode.py")]),
             ("pcxtoppm", None)]
    if args.qt5:
        peers.append(("Qt 5 + KImageFormats", [args.qt5]))

    head = ["picture", "MP", "LoadPCX", "faults"] + [p[0] for p in peers]
    head += ["speed-up", "copy floor", "honest floor", "÷ honest", "peak / bitmap MiB", "check"]
    print("| " + " | ".join(head) + " |")
    print("|" + " --- |" * len(head))
    worst_speed_up, worst_honest, faults_goal, checks = None, {}, None, []
    for name, path in zip(names, paths):
        kind, size, look = name.split("-")
        wall, cpu, mp, faults = ours[name + ".pcx"]
        found = []
        for peer, cmd in peers:
            if cmd is None:
                try:
                    total = process_times(["pcxtoppm", path], runs)
                    found.append((max(total[0] - startup[0], 0.0), max(total[1] - startup[1], 0.0)))
                except subprocess.CalledProcessError:
                    found.append(None)
            else:
                found.append(peer_times([*cmd, path], runs))
        known = [t for t in found if t is not None]
        speed_up = min(t[0] for t in known) / wall if known else float("nan")
        cpu_speed_up = min(t[1] for t in known) / cpu if known else float("nan")
        worst_speed_up = speed_up if worst_speed_up is None else min(worst_speed_up, speed_up)
        to_honest = wall / honest[name + ".pcx"]
        if size == HONEST_GOAL[0]:
            group = "24-bit" if kind == "rgb" else "other"
            worst_honest[group] = max(worst_honest.get(group, 0.0), to_honest)
        if name.startswith(FAULTS_GOAL[0]):
            faults_goal = max(faults_goal or 0, faults)
        peak = run([os.path.join(args.bin, "pcx_peak"), path]).split()
        check = cross_check(args.bin, args.qt5, path, kind)
        checks.append(check)
        cells = [label(name), f"{mp:.0f}",
                 cell((wall, cpu)), f"{faults:,.0f}"]
        cells += [cell(t) for t in found]
        cells += [f"{speed_up:.1f}× ({cpu_speed_up:.1f}×)", f"{floor[name + '.pcx']:.1f}",
                  f"{honest[name + '.pcx']:.1f}", f"{to_honest:.1f}×",
                  f"{int(peak[1]) / 2**20:.1f} / {int(peak[3]) / 2**20:.1f}", check]
        print("| " + " | ".join(cells) + " |", flush=True)

    cpu_model, cores = machine()
    load_end = os.getloadavg()
    print()
    print(f"Milliseconds per load, wall / CPU, median of {runs}; every load takes a fresh "
          f"bitmap, whose memory may be the last one freed, as in the window. faults: minor page faults of one LoadPCX. speed-up: fastest "
          f"peer ÷ LoadPCX in wall time (in CPU time). copy floor: reading the file once and "
          f"writing the bitmap's bytes once into mapped memory (wall ms). honest floor: "
          f"reading the file through an 8 KiB buffer, taking fresh memory for the bitmap as "
          f"the loader does, writing its bytes once and giving it back (wall ms); ÷ honest: "
          f"LoadPCX ÷ honest floor. pcxtoppm: a whole process less its start-up on a 1×1 picture "
          f"({startup[0]:.1f} / {startup[1]:.1f} ms). fails: the peer refused the picture "
          f"(SDL2_image refuses Pillow's monochrome files). peak: resident growth of one "
          f"load. check: LoadPCX's pixels against pcxtoppm's and Qt 5's.")
    print()
    print(f"Machine: {cpu_model}, {cores} cores (nproc); load average "
          f"{load_start[0]:.2f} / {load_start[1]:.2f} / {load_start[2]:.2f} (1, 5, 15 min) "
          f"at the start, {load_end[0]:.2f} / {load_end[1]:.2f} / {load_end[2]:.2f} at the end.")
    print()
    verdict = lambda met: "met" if met else "NOT MET"
    print(f"- lowest speed-up (wall): {worst_speed_up:.2f}× (goal: at least {SPEED_UP_GOAL:g}× "
          f"on every picture): {verdict(worst_speed_up >= SPEED_UP_GOAL)}")
    size = HONEST_GOAL[0].replace("x", "×")
    for group, goal in (("other", HONEST_GOAL[1]), ("24-bit", HONEST_GOAL[2])):
        if group in worst_honest:
            what = "24-bit" if group == "24-bit" else "monochrome, 16- and 256-colour"
            print(f"- highest ratio to the honest floor, {what} {size} pictures: "
                  f"{worst_honest[group]:.1f}× (goal: at most {goal:g}×): "
                  f"{verdict(worst_honest[group] <= goal)}")
    if faults_goal is not None:
        print(f"- page faults of a {FAULTS_GOAL[0].split('-')[1].replace('x', '×')} 24-bit load: "
              f"{faults_goal:,.0f} (goal: at most {FAULTS_GOAL[1]:,}): "
              f"{verdict(faults_goal <= FAULTS_GOAL[1])}")
    differing = sum(c != "equal" for c in checks)
    print(f"- pixels: {len(checks) - differing} of {len(checks)} pictures equal to the peers' "
          f"({'every one' if not differing else 'see the check column'})")
    physical_floor(args, names, paths)
    first_loads(args, names, paths, ours)


# Goals of the loads in turns with the physical floor: every picture of this size at
# most this many times its floor; a small picture's time per pixel at most this many
# times that of the large one of the same kind and look.
PHYSICAL_GOAL = ("4000x3000", 2.0)
SMALL_GOAL = ("1152x864", "4000x3000", 1.2)


def physical_floor(args, names, paths):
    """Each load in turns with its physical floor (pcx_bench --turns): reading the file the
    fastest way this machine allows, taking fresh memory, writing the bitmap once and
    giving it back. Taking turns, the machine's drift falls on both alike; each round's
    ratio is taken, and their median and range shown."""
    rounds = max(args.runs, 9)
    lines = run([os.path.join(args.bin, "pcx_bench"), f"--turns={rounds}", *paths]).splitlines()
    found = {json.loads(line)["name"][:-4]: json.loads(line) for line in lines}
    print()
    print(f"Loads in turns with the physical floor, {rounds} rounds, median with the lowest "
          f"and highest:")
    print()
    head = ["picture", "read fastest by", "LoadPCX ms", "floor ms", "÷ floor (wall)",
            "÷ floor (CPU)", "ns / pixel"]
    print("| " + " | ".join(head) + " |")
    print("|" + " --- |" * len(head))
    worst, per_pixel = 0.0, {}
    for name in names:
        t = found[name]
        ratios = [a / b for a, b in zip(t["load_wall"], t["floor_wall"])]
        cpu_ratios = [a / b for a, b in zip(t["load_cpu"], t["floor_cpu"])]
        w, h = (int(v) for v in name.split("-")[1].split("x"))
        ns = statistics.median(t["load_wall"]) * 1e6 / (w * h)
        per_pixel[name] = ns
        if name.split("-")[1] == PHYSICAL_GOAL[0]:
            worst = max(worst, statistics.median(ratios))
        span = lambda v, f="{:.1f}": (f"{f.format(statistics.median(v))} "
                                      f"({f.format(min(v))}–{f.format(max(v))})")
        print(f"| {label(name)} | {t['read']} | {span(t['load_wall'], '{:.2f}')} | "
              f"{statistics.median(t['floor_wall']):.2f} | {span(ratios, '{:.2f}×')} | "
              f"{statistics.median(cpu_ratios):.2f}× | {ns:.2f} |", flush=True)
    print()
    verdict = lambda met: "met" if met else "NOT MET"
    print(f"- highest ratio to the physical floor, {PHYSICAL_GOAL[0].replace('x', '×')} "
          f"pictures: {worst:.2f}× (goal: at most {PHYSICAL_GOAL[1]:g}×): "
          f"{verdict(worst <= PHYSICAL_GOAL[1])}")
    small, large, goal = SMALL_GOAL
    pairs = [(n, n.replace(small, large)) for n in names
             if small in n and n.replace(small, large) in per_pixel]
    if pairs:
        worst_small = max(per_pixel[a] / per_pixel[b] for a, b in pairs)
        which = max(pairs, key=lambda p: per_pixel[p[0]] / per_pixel[p[1]])[0]
        print(f"- time per pixel of {small.replace('x', '×')} pictures against "
              f"{large.replace('x', '×')} ones of the same kind: at most {worst_small:.2f}× "
              f"({label(which)}) (goal: at most {goal:g}×): {verdict(worst_small <= goal)}")


def first_loads(args, names, paths, ours):
    """Times the first load of a fresh process after a pause, as a picture is shown after
    the user has looked at another one for a while, with the pixel buffers in huge pages
    (pcx_peak) and in small pages only (pcx_peak --small-pages), taking turns. The
    bitmap's pages then come from memory the system may have handed back to its host (on
    virtual machines whose balloon reports free memory), which the back-to-back loads
    above never meet."""
    chosen = [(n, p) for n, p in zip(names, paths) if n.startswith(args.first)]
    if not chosen:
        return
    peak = os.path.join(args.bin, "pcx_peak")
    variants = {"huge": [peak], "small": [peak, "--small-pages"]}
    print()
    print(f"First loads: one load in a fresh process after {args.pause:g} s of pause, "
          f"median of {args.runs} with the lowest and highest, ms:")
    print()
    head = ["picture", "huge pages", "faults", "small pages only", "faults",
            "back-to-back (above)"]
    print("| " + " | ".join(head) + " |")
    print("|" + " --- |" * len(head))
    for name, path in chosen:
        found = {v: ([], []) for v in variants}
        for _ in range(args.runs):
            for variant in variants:
                time.sleep(args.pause)
                fields = run([*variants[variant], path]).split()
                found[variant][0].append(float(fields[fields.index("ms") + 1]))
                found[variant][1].append(int(fields[fields.index("faults") + 1]))
        cells = [label(name)]
        for times, faults in found.values():
            cells += [f"{statistics.median(times):.1f} ({min(times):.1f}–{max(times):.1f})",
                      f"{statistics.median(faults):,.0f}"]
        cells.append(f"{ours[name + '.pcx'][0]:.1f}")
        print("| " + " | ".join(cells) + " |", flush=True)
    long_lived(args, chosen)


PAUSE_GOAL = ("rgb-6000x4000-flat", 1.25)


def long_lived(args, chosen):
    """Times loads in one long-lived process, as the window makes them: after a pause
    before each (pcxdecode --time N --pause S), and back to back (the first load of that
    process left out), the two taking turns."""
    decode = os.path.join(args.bin, "pcxdecode")
    loads = lambda text: [float(l.split()[1]) for l in text.splitlines() if l.startswith("load_ms")]
    print()
    print(f"Loads in one long-lived process, as the window makes them: after {args.pause:g} s "
          f"of pause before each, and back to back; median of {args.runs} with the lowest and "
          f"highest, ms:")
    print()
    head = ["picture", "after a pause", "back to back", "ratio"]
    print("| " + " | ".join(head) + " |")
    print("|" + " --- |" * len(head))
    ratios = {}
    for name, path in chosen:
        paused = loads(run([decode, "--time", str(args.runs), "--pause", f"{args.pause:g}", path]))
        steady = loads(run([decode, "--time", str(args.runs + 1), path]))[1:]
        ratio = statistics.median(paused) / statistics.median(steady)
        ratios[name] = ratio
        span = lambda t: f"{statistics.median(t):.1f} ({min(t):.1f}–{max(t):.1f})"
        print(f"| {label(name)} | {span(paused)} | {span(steady)} | {ratio:.2f}× |", flush=True)
    if PAUSE_GOAL[0] in ratios:
        print()
        met = ratios[PAUSE_GOAL[0]] <= PAUSE_GOAL[1]
        print(f"- a load after a pause against back-to-back loads, {label(PAUSE_GOAL[0])}: "
              f"{ratios[PAUSE_GOAL[0]]:.2f}× (goal: at most {PAUSE_GOAL[1]:g}×): "
              f"{'met' if met else 'NOT MET'}")


if __name__ == "__main__":
    main()
