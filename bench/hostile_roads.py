"""Every road that reads a picture, on each hostile file of make_hostile and on a normal photo of
16384 x 8192 for comparison: the median wall time of RUNS runs and the peak resident memory of
the worst run, with what became of the file (shown, or the exit status of its refusal).

    hostile_roads.py BIN_DIR HOSTILE_DIR PHOTO_16384 [--runs N]
"""
import argparse
import os
import statistics
import subprocess
import time


def measure(argv, cwd):
    """One run: (seconds, peak resident MiB, exit status)."""
    start = time.monotonic()
    process = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return time.monotonic() - start, usage.ru_maxrss / 1024, process.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("hostile")
    parser.add_argument("photo")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    tool = os.path.join(bin_dir, "vrlpano-tool")
    render = os.path.join(bin_dir, "vrlpano-render")
    roads = {
        "info": lambda f: [tool, "info", f],
        "thumbnail": lambda f: [tool, "thumbnail", f, "out.png", "256"],
        "render (CPU)": lambda f: [tool, "render", f, "out.png"],
        "vrlpano-render": lambda f: [render, f, "out.png"],
        "from-equirect": lambda f: [tool, "from-equirect", f, "-o", "out.vrlpano"],
    }
    files = [(os.path.abspath(args.photo), "normal 16384 x 8192 JPEG photo")]
    with open(os.path.join(args.hostile, "hostile.tsv"), encoding="utf-8") as index:
        for line in index:
            name, _, what = line.rstrip("\n").split("\t")
            files.append((os.path.join(args.hostile, name), what))
    print(f"{'file':52} {'road':15} {'median s':>9} {'peak MiB':>9}  result")
    worst = {}
    for path, what in files:
        for road, argv in roads.items():
            if road == "from-equirect" and path.endswith(".vrlpano"):
                continue
            runs = [measure(argv(path), args.hostile) for _ in range(args.runs)]
            seconds = statistics.median(r[0] for r in runs)
            peak = max(r[1] for r in runs)
            status = runs[0][2]
            shown = "accepted" if road == "info" else "shown"
            result = shown if status == 0 else f"refused (exit {status})"
            print(f"{what[:52]:52} {road:15} {seconds:9.2f} {peak:9.0f}  {result}", flush=True)
            if what.startswith("normal"):
                continue
            slowest = worst.get(road)
            if slowest is None or seconds > slowest[0]:
                worst[road] = (seconds, what)
    print("worst hostile file per road:")
    for road, (seconds, what) in worst.items():
        print(f"  {road:15} {seconds:6.2f} s  {what}")
    for leftover in ("out.png", "out.vrlpano"):
        path = os.path.join(args.hostile, leftover)
        if os.path.exists(path):
            os.remove(path)


if __name__ == "__main__":
    main()
