#!/usr/bin/env python3
"""Whole-process wall time of several commands, run interleaved.

    interleave.py RUNS NAME=COMMAND [NAME=COMMAND ...]

Round r runs every command once, in order, so that load from other work on the machine falls
on all of them alike. Prints per command the median, min and max wall time and the median user +
system CPU time, then every median's ratio to the last command's.
"""
import os
import shlex
import statistics
import subprocess
import sys
import time


def timed(argv):
    before = os.times()
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system -
                                                          before.children_system)
    return wall, cpu


def main():
    runs = int(sys.argv[1])
    named = [arg.split("=", 1) for arg in sys.argv[2:]]
    walls = {name: [] for name, _ in named}
    cpus = {name: [] for name, _ in named}
    for name, command in named:  # one warm-up each: file cache, shader caches
        timed(shlex.split(command))
    for _ in range(runs):
        for name, command in named:
            wall, cpu = timed(shlex.split(command))
            walls[name].append(wall)
            cpus[name].append(cpu)
    last = named[-1][0]
    for name, _ in named:
        w = walls[name]
        print(f"{name}: wall median {statistics.median(w) * 1000:.0f} ms "
              f"(min {min(w) * 1000:.0f}, max {max(w) * 1000:.0f}), "
              f"CPU median {statistics.median(cpus[name]) * 1000:.0f} ms, "
              f"{last}/{name} = {statistics.median(walls[last]) / statistics.median(w):.2f}")


if __name__ == "__main__":
    main()
