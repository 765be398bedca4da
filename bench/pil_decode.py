"""pil_decode.py FILE N: opens and fully decodes FILE N times with Pillow, in this
process, and prints the median as "ms X". The time is the process's CPU time, so
that other work on a shared machine counts less."""
import statistics
import sys
import time

from PIL import Image


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: pil_decode.py FILE N")
    path, n = sys.argv[1], int(sys.argv[2])
    times = []
    for _ in range(n):
        start = time.process_time()
        with Image.open(path) as image:
            image.load()
        times.append((time.process_time() - start) * 1e3)
    print(f"ms {statistics.median(times):.3f}")


if __name__ == "__main__":
    main()
