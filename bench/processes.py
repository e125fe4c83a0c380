"""Ending the processes the bench scripts start."""
import signal as signals
import subprocess


def stop(process, signal=signals.SIGTERM, timeout=10):
    """Sends `signal` (none: the process is ending by itself) and waits for the end; a process
    still running after `timeout` seconds is killed."""
    if signal is not None and process.poll() is None:
        process.send_signal(signal)
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
