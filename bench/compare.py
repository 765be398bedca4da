"""Times LoadPCX and its peers on every picture of the bench set and prints one table.

  compare.py --bin BUILD/bin --out PICTURES --runs N

LoadPCX runs under Google Benchmark (pcx_bench), SDL2_image in a small C timer
(sdl_decode) and Pillow in this process's sibling (pil_decode.py), both in process;
pcxtoppm is timed as a whole process minus the median time it takes on a 1x1 picture.
Every figure is a median of N, in CPU time (user + system) of the decoding process: the
machine may be shared, and waiting for a core is no decoder's work. On the way, the picture LoadPCX made (pcxdecode --pam)
is compared with pcxtoppm's, allowing for the loader's 6-bit palettes."""
import argparse
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = {"mono": "monochrome", "c16": "16-colour", "c256": "256-colour", "rgb": "24-bit"}
# What a peer's 8-bit colour value becomes in LoadPCX's picture: palettes keep 6 bits,
# and 16-colour palettes are stretched by 3 so that white stays 255.
EXPECT = {
    "mono": bytes(range(256)),
    "c16": bytes(4 * (v >> 2) + 3 for v in range(256)),
    "c256": bytes(4 * (v >> 2) for v in range(256)),
    "rgb": bytes(range(256)),
}


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


def ms_of(text):
    match = re.search(r"\bms ([0-9.]+)", text)
    return float(match.group(1)) if match else None


def process_ms(cmd, runs):
    """Median CPU time (user + system) of a whole process."""
    times = []
    for _ in range(runs):
        child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            raise subprocess.CalledProcessError(child.returncode, cmd)
        times.append((usage.ru_utime + usage.ru_stime) * 1e3)
    return statistics.median(times)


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


def cross_check(bin_dir, path, kind):
    with tempfile.TemporaryDirectory() as tmp:
        ours, theirs = os.path.join(tmp, "ours.pam"), os.path.join(tmp, "theirs.ppm")
        run([os.path.join(bin_dir, "pcxdecode"), path, "--pam", ours])
        with open(theirs, "wb") as f:
            subprocess.run(["pcxtoppm", path], check=True, stdout=f, stderr=subprocess.DEVNULL)
        a, b = read_pnm(ours), read_pnm(theirs)
        if a[:2] != b[:2]:
            return "size differs"
        return "equal" if a[2] == b[2].translate(EXPECT[kind]) else "DIFFERS"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    runs = args.runs

    order = {k: i for i, k in enumerate(KINDS)}
    names = [n[:-4] for n in os.listdir(args.out) if n.endswith(".pcx") and n != "tiny.pcx"]
    names.sort(key=lambda n: (order[n.split("-")[0]], n.split("-")[1], n.split("-")[2]))
    paths = [os.path.join(args.out, n + ".pcx") for n in names]

    report = json.loads(run([os.path.join(args.bin, "pcx_bench"), *paths,
                             f"--benchmark_repetitions={runs}", "--benchmark_min_time=0.1",
                             "--benchmark_report_aggregates_only=true",
                             "--benchmark_format=json"]))
    ours = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") == "median":
            ours[b["run_name"].split("/")[1]] = (b["cpu_time"], b["MP"])

    startup = process_ms(["pcxtoppm", os.path.join(args.out, "tiny.pcx")], max(runs, 11))
    sdl = os.path.join(args.bin, "sdl_decode")
    pil = [sys.executable, os.path.join(HERE, "pil_decode.py")]

    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")),
               platform.processor())
    print(f"CPU: {cpu}; cores (nproc): {os.cpu_count()}; load: {os.getloadavg()[0]:.2f}; "
          f"median of {runs}; pcxtoppm start-up {startup:.1f} ms subtracted")
    head = ("picture", "MP", "LoadPCX", "SDL2_image", "Pillow", "pcxtoppm", "speed-up",
            "peak MiB", "bitmap MiB", "check")
    print("CPU ms per megapixel; speed-up = fastest peer / LoadPCX; peak = resident growth of one load")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    worst = None
    for name, path in zip(names, paths):
        kind = name.split("-")[0]
        ms, mp = ours[name + ".pcx"]
        peers = []
        if os.path.exists(sdl):
            try:
                peers.append(ms_of(run([sdl, path, str(runs)])))
            except subprocess.CalledProcessError:
                peers.append(None)
        else:
            peers.append(None)
        try:
            peers.append(ms_of(run([*pil, path, str(runs)])))
        except subprocess.CalledProcessError:
            peers.append(None)
        peers.append(max(process_ms(["pcxtoppm", path], runs) - startup, 0.0))
        known = [p for p in peers if p is not None]
        speedup = min(known) / ms if known else float("nan")
        worst = speedup if worst is None else min(worst, speedup)
        peak = run([os.path.join(args.bin, "pcx_peak"), path]).split()
        check = cross_check(args.bin, path, kind)
        cells = [f"{KINDS[kind]} {name.split('-', 1)[1]}", f"{mp:.0f}", f"{ms / mp:.2f}"]
        cells += ["fail" if p is None else f"{p / mp:.2f}" for p in peers]
        cells += [f"{speedup:.1f}x", f"{int(peak[1]) / 2**20:.1f}", f"{int(peak[3]) / 2**20:.1f}", check]
        print("| " + " | ".join(cells) + " |", flush=True)
    print(f"lowest speed-up: {worst:.2f}x (target: 2x on every picture)")


if __name__ == "__main__":
    main()
