#!/usr/bin/env python3
"""Mutation testing of the loader: how many small faults do its tests catch?

Each mutant is one small change to a file of pcx/ (a constant or a mask, a comparison,
an operator, an off-by-one, a deleted statement). The mutant is built into the loader's
tests and they run; a change that no test notices is a missing test, or code whose
result does not depend on it.

Everything happens in a copy of the source tree (build-mutate/src), so the work tree is
never touched and can be edited while a run goes on. Two builds of the copy: `fast`
(optimised, every load the fast way) and `plain` (every load the plain way, with
AddressSanitizer and UndefinedBehaviorSanitizer). A mutant runs in `fast` first and in
`plain` only when `fast` let it through. A mutant whose objects come out byte for byte
as before (code the compiler drops, or a branch of another processor) is counted as
"same code" and not run.

    python3 scripts/mutate.py                         # every file of pcx/
    python3 scripts/mutate.py pcx/FastDecode.cpp      # one file
    python3 scripts/mutate.py pcx/FastDecode.cpp:120-180
    python3 scripts/mutate.py --list pcx/PCX.cpp      # the mutants, without running them

The summary names every survivor as file:line with its change; build-mutate/report.txt
keeps it. Exit status: 0 when no mutant survived, 1 otherwise, 2 on a broken baseline.
"""

import argparse
import hashlib
import os
import re
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
TREE = TOP  # the sources mutated: this work tree, or --tree
WORK = TOP / "build-mutate"
SRC = WORK / "src"
TARGETS = ["pcx_tests", "pcx_hostile_tests", "pcx_fuzz_replay"]
BUILDS = {
    "fast": ["-DCMAKE_BUILD_TYPE=Release", "-DQOVPCX_PLAIN_DECODER=OFF", "-DQOVPCX_SANITIZE=OFF"],
    "plain": ["-DCMAKE_BUILD_TYPE=Release", "-DQOVPCX_PLAIN_DECODER=ON", "-DQOVPCX_SANITIZE=ON"],
}
COMMON = ["-DQOVPCX_WITH_APP=OFF", "-DBUILD_TESTING=ON", "-DQOVPCX_WITH_BENCH=OFF",
          "-DQOVPCX_WINE_TESTS=OFF", "-DQOVPCX_HARDEN=OFF",
          # The test programs are linked once: a mutant only rebuilds the libraries.
          "-DCMAKE_LINK_DEPENDS_NO_SHARED=ON"]
# In the copy the loader and the platform layer are shared libraries, for the same reason.
SHARED = {"pcx/CMakeLists.txt": "add_library(pcx STATIC",
          "platform/CMakeLists.txt": "add_library(platform STATIC"}


@dataclass
class Mutant:
    path: str  # relative to the top
    line: int  # 1-based
    start: int  # column of the change in the line
    old: str
    new: str

    def where(self):
        return f"{self.path}:{self.line}:{self.start + 1}"

    def change(self):
        return f"`{self.old.strip()}` -> `{self.new.strip() or '(deleted)'}`"


# --- Finding mutants ---------------------------------------------------------------------

def code_only(line, in_comment):
    """The line with comments and literals blanked out, so that nothing in them mutates;
    and whether a /* comment goes on past it."""
    out = []
    i = 0
    while i < len(line):
        if in_comment:
            end = line.find("*/", i)
            if end < 0:
                out.append(" " * (len(line) - i))
                return "".join(out), True
            out.append(" " * (end + 2 - i))
            i = end + 2
            in_comment = False
        elif line.startswith("//", i):
            out.append(" " * (len(line) - i))
            break
        elif line.startswith("/*", i):
            in_comment = True
        elif line[i] in "\"'":
            quote, j = line[i], i + 1
            while j < len(line) and line[j] != quote:
                j += 2 if line[j] == "\\" else 1
            out.append(" " * (min(j, len(line) - 1) + 1 - i))
            i = j + 1
        else:
            out.append(line[i])
            i += 1
    return "".join(out), in_comment


# Binary operators as clang-format spaces them: a blank on each side, which tells a
# comparison from a template's angle brackets.
SWAPS = {
    " < ": [" <= "], " <= ": [" < "], " > ": [" >= "], " >= ": [" > "],
    " == ": [" != "], " != ": [" == "],
    " + ": [" - "], " - ": [" + "], " += ": [" -= "], " -= ": [" += "],
    " && ": [" || "], " || ": [" && "],
    " & ": [" | "], " | ": [" & "], " << ": [" >> "], " >> ": [" << "],
}
OPERATOR = re.compile("|".join(re.escape(k) for k in sorted(SWAPS, key=len, reverse=True)))
NUMBER = re.compile(r"(?<![\w.])(0[xX][0-9A-Fa-f]+|\d+)([uUlL]*)(?![\w.])")
BOOL = re.compile(r"\b(true|false)\b")
# An expression statement on one line: a call, an assignment, an increment; or a jump.
STATEMENT = re.compile(
    r"^\s*(?:(?:\+\+|--)?[A-Za-z_][\w:]*(?:(?:\.|->)[A-Za-z_]\w*)*\s*"
    r"(?:\(|\[|=[^=]|\+=|-=|\|=|&=|\^=|<<=|>>=|\+\+|--)|(?:break|continue)\s*;)")
SKIPPED_LINES = re.compile(r"^\s*(#|static_assert|alignas|template|using|namespace)")
# A row of a table of figures ({0, 0, 32},) is data, which a test would only restate.
TABLE_ROW = re.compile(r"^\s*\{[\d\s,]*\},?\s*$")


def number_changes(text):
    """One more for a count or a bound; for a mask, its highest bit less (0x3F: 0x1F)."""
    if text.lower().startswith("0x"):
        value = int(text, 16)
        changed = value & ~(1 << (value.bit_length() - 1)) if value else 1
        return [f"0x{changed:0{len(text) - 2}X}"]
    return [str(int(text) + 1)]


def mutants_of(path, first=1, last=None):
    lines = (TREE / path).read_text().split("\n")
    found = []
    in_comment = False
    for number, line in enumerate(lines, 1):
        code, in_comment = code_only(line, in_comment)
        if number < first or (last and number > last) or SKIPPED_LINES.match(code):
            continue
        for m in OPERATOR.finditer(code):
            for new in SWAPS[m.group()]:
                found.append(Mutant(path, number, m.start(), m.group(), new))
        for m in NUMBER.finditer("" if TABLE_ROW.match(code) else code):
            for new in number_changes(m.group(1)):
                found.append(Mutant(path, number, m.start(1), m.group(1), new))
        for m in BOOL.finditer(code):
            found.append(Mutant(path, number, m.start(), m.group(),
                                "false" if m.group() == "true" else "true"))
        stripped = code.rstrip()
        if STATEMENT.match(code) and stripped.endswith(";") and \
                code.count("(") == code.count(")"):
            start = len(code) - len(code.lstrip())
            found.append(Mutant(path, number, start, line[start:len(stripped)], ""))
    return found


def apply(mutant, text):
    lines = text.split("\n")
    line = lines[mutant.line - 1]
    assert line[mutant.start:mutant.start + len(mutant.old)] == mutant.old, mutant
    lines[mutant.line - 1] = line[:mutant.start] + mutant.new + line[mutant.start + len(mutant.old):]
    return "\n".join(lines)


# --- Building and running ----------------------------------------------------------------

def run(cmd, timeout=None, **kw):
    try:
        return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        return None


def sync_copy():
    """Brings the copy up to the tree: tracked and new files, changed ones only, so that
    the builds of the copy stay incremental."""
    if (TREE / ".git").exists():
        listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                cwd=TREE, check=True, stdout=subprocess.PIPE).stdout
        names = filter(None, listed.decode().split("\0"))
    else:
        names = [str(p.relative_to(TREE)) for p in TREE.rglob("*") if p.is_file()]
    for name in names:
        src, dst = TREE / name, SRC / name
        if not src.is_file():
            continue
        text = src.read_bytes()
        if name in SHARED:
            text = text.replace(SHARED[name].encode(), SHARED[name].replace("STATIC", "SHARED").encode())
        if dst.exists() and dst.read_bytes() == text:
            continue
        dst.parent.mkdir(parents=True, exist_ok=True)
        # A fresh time stamp, so that the copy's builds see the change.
        dst.write_bytes(text)


def objects(build):
    """A digest of the loader's object files: unchanged when a mutant compiles to the
    same code."""
    digest = hashlib.sha256()
    for obj in sorted((WORK / build / "pcx").rglob("*.o")):
        digest.update(obj.read_bytes())
    return digest.hexdigest()


def build(name, jobs, targets=TARGETS):
    result = run(["cmake", "--build", str(WORK / name), "-j", str(jobs), "--target", *targets])
    return result is not None and result.returncode == 0


def test_command(name, target):
    binary = str(WORK / name / "bin" / target)
    if target == "pcx_fuzz_replay":
        return [binary, str(WORK / "seeds"), str(SRC / "tests/pcx/fixtures/regressions")]
    return [binary, "--gtest_brief=1", "--gtest_fail_fast"]


def tests_pass(name, timeouts, jobs=None):
    """True when every test passes; False on the first failure, crash or timeout; None
    when a test program does not build. Given jobs, each test program is built right
    before it runs, so that a mutant the first one catches costs no more builds."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TMPDIR=str(WORK / "tmp"),
               ASAN_OPTIONS="detect_leaks=1:abort_on_error=0",
               UBSAN_OPTIONS="halt_on_error=1", LSAN_OPTIONS=f"suppressions={SRC}/tests/lsan.supp")
    for target in TARGETS:
        if jobs and not build(name, jobs, [target]):
            return None
        began = time.monotonic()
        result = run(test_command(name, target), timeout=timeouts.get(target), env=env)
        if result is None or result.returncode != 0:
            return False
        # A mutant that makes a program run this much longer is taken to loop: caught.
        timeouts.setdefault(target, max(10.0, 5 * (time.monotonic() - began)))
    return True


def prepare(jobs):
    (WORK / "tmp").mkdir(parents=True, exist_ok=True)
    sync_copy()
    for name, flags in BUILDS.items():
        result = run(["cmake", "-S", str(SRC), "-B", str(WORK / name), *COMMON, *flags])
        if result is None or result.returncode != 0:
            sys.exit(f"mutate: configuring {name} failed:\n{result.stdout if result else ''}")
        if not build(name, jobs):
            sys.exit(f"mutate: the unchanged sources do not build in {name}")
        if not (WORK / name / "pcx" / "libpcx.so").exists():
            sys.exit(f"mutate: {name} did not build the loader as a shared library")
    run([str(WORK / "fast" / "bin" / "pcx_fuzz_replay"), "--write-seeds", str(WORK / "seeds")])


def parse_target(arg):
    path, _, span = arg.partition(":")
    first, _, last = span.partition("-")
    return path, int(first or 1), int(last) if last else (int(first) if first else None)


def main():
    global TREE, WORK, SRC
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("targets", nargs="*", metavar="FILE[:FIRST-LAST]",
                        help="files of pcx/ to mutate, or a line range of one (default: all)")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    parser.add_argument("--sample", type=int, default=1, metavar="N",
                        help="try every Nth mutant only, for a quick estimate")
    parser.add_argument("-j", "--jobs", type=int, default=2, help="build jobs (default 2)")
    parser.add_argument("--tree", type=Path, default=TOP,
                        help="the source tree to mutate a copy of (default: this one), such "
                             "as an unpacked `git archive` of another commit")
    parser.add_argument("--work", type=Path, default=TOP / "build-mutate",
                        help="the folder of the copy and its builds (default: build-mutate)")
    args = parser.parse_args()
    TREE, WORK = args.tree.resolve(), args.work.resolve()
    SRC = WORK / "src"

    targets = [parse_target(t) for t in args.targets] or [
        (str(p.relative_to(TREE)), 1, None) for p in sorted((TREE / "pcx").glob("*.[ch]*"))
        if p.suffix in (".cpp", ".h")]
    mutants = [m for path, first, last in targets for m in mutants_of(path, first, last)]
    mutants = mutants[::args.sample]
    if args.list:
        for m in mutants:
            print(f"{m.where()}: {m.change()}")
        print(f"{len(mutants)} mutants")
        return 0

    # A run that is stopped still puts the copy back (the finally below).
    for stop in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(stop, lambda *_: sys.exit(130))
    prepare(args.jobs)
    baseline = {}
    for name in BUILDS:
        began, timeouts = time.monotonic(), {}
        if not tests_pass(name, timeouts):
            sys.exit(f"mutate: the tests fail in {name} without any change")
        baseline[name] = (objects(name), timeouts)
        print(f"baseline {name}: tests pass in {time.monotonic() - began:.0f} s", flush=True)

    tally = {"caught": 0, "survived": 0, "same code": 0, "no build": 0}
    survivors = []
    originals = {}
    try:
        for index, m in enumerate(mutants, 1):
            source = SRC / m.path
            original = originals.setdefault(m.path, source.read_text())
            source.write_text(apply(m, original))
            verdict = "same code"
            try:
                for name in BUILDS:
                    if not build(name, args.jobs, ["pcx"]):
                        verdict = "no build"
                        break
                    digest, timeouts = baseline[name]
                    if objects(name) == digest:
                        continue
                    # Headers reach into the test programs too (FastVectorsTest.cpp, for
                    # one), which then are built again.
                    header = m.path.endswith(".h")
                    passed = tests_pass(name, timeouts, args.jobs if header else None)
                    if passed is None:
                        verdict = "no build"
                        break
                    if not passed:
                        verdict = "caught"
                        break
                    verdict = "survived"
            finally:
                source.write_text(original)
            tally[verdict] += 1
            if verdict == "survived":
                survivors.append(m)
            print(f"[{index}/{len(mutants)}] {verdict:9} {m.where()}: {m.change()}", flush=True)
    finally:
        # Every file back as it was, however the run ends, and the builds with them.
        for path, text in originals.items():
            (SRC / path).write_text(text)
        for name in BUILDS:
            build(name, args.jobs)

    tried = tally["caught"] + tally["survived"]
    lines = [f"mutants: {len(mutants)}; tried {tried}, caught {tally['caught']}, "
             f"survived {tally['survived']}; same code {tally['same code']}, "
             f"did not build {tally['no build']}"]
    lines += [f"  survived {m.where()}: {m.change()}" for m in survivors]
    report = "\n".join(lines)
    print(report)
    (WORK / "report.txt").write_text(report + "\n")
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
