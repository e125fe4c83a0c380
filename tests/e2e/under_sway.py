"""Runs a command natively on Wayland, on a headless sway of its own:

    under_sway.py COMMAND [ARGUMENT...]

The command's exit status is the script's."""

import subprocess
import sys

from wayland import Sway


def main():
    server = Sway()
    try:
        return subprocess.run(sys.argv[1:], env=server.env()).returncode
    finally:
        server.stop()


if __name__ == "__main__":
    sys.exit(main())
