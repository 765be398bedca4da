"""pil_decode.py FILE N: opens and fully decodes FILE N times with Pillow, in this
process, and prints the medians as "wall X cpu Y" (milliseconds): wall-clock time
and the process's CPU time."""
import statistics
import sys
import time

from PIL import Image


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: pil_decode.py FILE N")
    path, n = sys.argv[1], int(sys.argv[2])
    wall, cpu = [], []
    for _ in range(n):
        wall_start, cpu_start = time.perf_counter(), time.process_time()
        with Image.open(path) as image:
            image.load()
            cpu.append((time.process_time() - cpu_start) * 1e3)
            wall.append((time.perf_counter() - wall_start) * 1e3)
    print(f"wall {statistics.median(wall):.3f} cpu {statistics.median(cpu):.3f}")


if __name__ == "__main__":
    main()
