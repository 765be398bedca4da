"""window.py < app_bench.json: the window's figures as a Markdown table.

Reads the JSON that app_bench writes with --benchmark_format=json (medians when run
with repetitions) and prints one row per figure, with its goal where it has one."""
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import label  # noqa: E402

SHOW_GOAL = 1.2  # Show, click to painted, against the load alone
MEMORY_GOAL = 1.1  # resident memory a preview adds, against the bitmap's bytes
REPAINT_GOAL_MS = 10.0


def picture(file_name):
    """'rgb-6000x4000-photo.pcx' as '24-bit 6000×4000 photo'."""
    device = re.fullmatch(r"device:(\d+)x(\d+)", file_name)
    if device:
        return f"display-format (32-bit) {device[1]}×{device[2]} gradient"
    return label(file_name.removesuffix(".pcx"))


def met(ok):
    return "met" if ok else "NOT MET"


def main():
    report = json.load(sys.stdin)
    runs = {}
    for b in report["benchmarks"]:
        if b.get("error_occurred"):
            print(f"app_bench: {b['name']}: {b.get('error_message', 'failed')}", file=sys.stderr)
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = re.sub(r"/(iterations:\d+|process_time|real_time)", "", b["run_name"])
        runs[name] = b

    def ms(b, key):
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        return b[key] * scale

    rows = []
    pictures = sorted({n.split("/")[2] for n in runs if n.startswith("Preview/Memory/")},
                      key=lambda n: not n.startswith("rgb"))
    for name in pictures:
        show, load = runs.get(f"Show/{name}"), runs.get(f"Load/{name}")
        if show and load:
            ratio = ms(show, "real_time") / ms(load, "real_time")
            rows.append((f"Show, {picture(name)}: from the click to the picture painted",
                         f"{ms(show, 'real_time'):.1f} ms wall, {ms(show, 'cpu_time'):.1f} ms CPU; "
                         f"LoadPCX alone {ms(load, 'real_time'):.1f} / {ms(load, 'cpu_time'):.1f} ms: "
                         f"{ratio:.2f}× (goal: at most {SHOW_GOAL:g}×, {met(ratio <= SHOW_GOAL)})"))
        memory = runs.get(f"Preview/Memory/{name}")
        if memory:
            ratio = memory["added_per_bitmap"]
            rows.append((f"showing the {picture(name)}, memory added",
                         f"{memory['added_MiB']:.1f} MiB for a {memory['bitmap_MiB']:.1f} MiB "
                         f"bitmap: {ratio:.2f}× (goal: at most {MEMORY_GOAL:g}×, "
                         f"{met(ratio <= MEMORY_GOAL)})"))
        repaints = [runs.get(f"Preview/Repaint/{name}/{p}%") for p in (0, 25, 50, 75, 100)]
        if all(repaints):
            walls = [ms(r, "real_time") for r in repaints]
            faults = max(r.get("faults", 0) for r in repaints)
            rows.append((f"repainting 1200×900 of the {picture(name)} at 0, 25, 50, 75, 100 % "
                         "of the scroll range",
                         ", ".join(f"{w:.2f}" for w in walls) + " ms wall, "
                         f"at most {faults:.0f} page faults a paint "
                         f"(goal: under {REPAINT_GOAL_MS:g} ms, "
                         f"{met(max(walls) < REPAINT_GOAL_MS)})"))
    rereads = [(int(n.split("/")[2]), runs[n]) for n in runs if n.startswith("Lists/Reread/")]
    if rereads:
        rereads.sort(key=lambda r: r[0])
        rows.append(("re-reading both lists as activation does, " +
                     " / ".join(f"{n:,}" for n, _ in rereads) + " files",
                     " / ".join(f"{ms(b, 'real_time'):.1f}" for _, b in rereads) + " ms wall (" +
                     ", ".join(f"{ms(b, 'real_time') * 1e3 / n:.2f}" for n, b in rereads) +
                     " µs a file)"))
    for n, b in sorted(runs.items()):
        if n.startswith("Window/Start/"):
            count = int(n.split("/")[2])
            rows.append((f"making and showing the window in a folder of {count:,} files "
                         "(in process)",
                         f"{ms(b, 'real_time'):.1f} ms wall, {ms(b, 'cpu_time'):.1f} ms CPU"))

    for n, b in sorted(runs.items()):
        if n.startswith("Conversion/Stage/"):
            megabytes = int(n.split("/")[2])
            rows.append((f"staging a {megabytes} MB source for the converter (open, check, "
                         "copy, remove)",
                         f"{ms(b, 'real_time'):.1f} ms wall, {ms(b, 'cpu_time'):.1f} ms CPU: "
                         f"{ms(b, 'real_time') * 100 / megabytes:.1f} ms per 100 MB"))

    print("| what | figure |")
    print("| --- | --- |")
    for what, figure in rows:
        print(f"| {what} | {figure} |")


if __name__ == "__main__":
    main()
