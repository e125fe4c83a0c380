#!/usr/bin/env python3
"""Writers killed while they replace a photo through a named temporary file: what stays behind.

    kill_writes.py TOOL PHOTO [--kills N] [--seed S] [--hide-proc]

Copies PHOTO into a fresh folder and runs `TOOL set-view` on the copy again and again, each run
killed (SIGKILL) at a random point of about one run's time, with VRLPANO_NAMED_TEMPORARIES set so
the tool writes through a named temporary file. --hide-proc (root) runs each writer in a mount
namespace of its own with an empty /proc instead, the road a build without that variable takes
too. After every kill the photo must be a whole JPEG (its first and last markers); the hidden
files in the folder are counted and left there, for the next writer to find. Prints the runs
that ended by themselves, the kills, the hidden files after the last kill and the most seen at
once.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("photo")
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--seed", type=int, default=20240601)
    parser.add_argument("--hide-proc", action="store_true")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="vrlpano-kills-")
    photo = os.path.join(folder, "photo.jpg")
    shutil.copyfile(args.photo, photo)
    env = dict(os.environ, VRLPANO_NAMED_TEMPORARIES="1")
    prefix = []
    if args.hide_proc:
        prefix = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                  'mount -t tmpfs none /proc && exec "$@"', "writer"]
    rng = random.Random(args.seed)

    def start(heading):
        return subprocess.Popen(prefix + [args.tool, "set-view", photo, "--heading", str(heading)],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    started = time.monotonic()
    for heading in range(3):
        if start(heading).wait() != 0:
            raise SystemExit("kill_writes.py: set-view fails on the photo even when let run")
    one_run = (time.monotonic() - started) / 3

    finished = killed = most = 0
    hidden = []
    for trial in range(args.kills):
        writer = start(10 + trial)
        time.sleep(rng.uniform(0, 1.2 * one_run))  # the random kill point itself
        writer.send_signal(signal.SIGKILL)
        if writer.wait() == 0:
            finished += 1
        else:
            killed += 1
        with open(photo, "rb") as f:
            data = f.read()
        if not (data.startswith(b"\xff\xd8") and data.endswith(b"\xff\xd9")):
            raise SystemExit(f"kill_writes.py: after kill {trial} the photo is not whole")
        hidden = [name for name in os.listdir(folder) if name.startswith(".")]
        most = max(most, len(hidden))
    print(f"one run {one_run * 1000:.0f} ms; {killed} killed, {finished} ended by themselves; "
          f"the photo whole after every one; hidden files after the last kill: {len(hidden)}, "
          f"most at once: {most}")
    shutil.rmtree(folder)


if __name__ == "__main__":
    main()
