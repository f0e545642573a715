#!/usr/bin/env python3
"""Second-launch figures of the Windows program under Wine: exec to exit of a launch of
orvane-desktop.exe that hands over to a running instance, beside a static Win32 client that
only finds the receiver and sends the same WM_COPYDATA. Both pay Wine's process start, which
a real Windows does not; the ratio is what the program adds. Also the stripped size of the
executable. Prints medians and ratios; asserts nothing about speed.

Usage: handoff_bench_windows.py BUILD_WIN_DIR [RUNS]   (WINEPREFIX: a prefix for the run)
"""
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e" / "windows"))
from wine_session import WineSession  # noqa: E402

KEY = "tech.dovrent.orvane"


def timed_run(command, env):
    start = time.perf_counter()
    status = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    return (time.perf_counter() - start) * 1e3, status


def measure(command, env, runs):
    for _ in range(3):
        timed_run(command, env)
    samples = []
    for _ in range(runs):
        elapsed, status = timed_run(command, env)
        if status != 0:
            raise AssertionError(f"{command} ended with {status}")
        samples.append(elapsed)
    return statistics.median(samples), min(samples), max(samples)


def stripped_size(exe):
    with tempfile.TemporaryDirectory() as folder:
        out = Path(folder) / "stripped.exe"
        subprocess.run(["x86_64-w64-mingw32-strip", "-o", str(out), str(exe)], check=True)
        return out.stat().st_size


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build-win").resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    app = build / "orvane-desktop.exe"
    client = build / "tests/bench/windows/handoff_client.exe"
    import wine_session
    wine_session.APP = str(app)
    wine_session.PROBE = str(build / "tests/e2e/windows/window_probe.exe")
    with WineSession() as s:
        first = s.launch()
        s.wait_window()
        rows = {
            "orvane-desktop.exe second launch": measure(["wine", str(app)], s.env, runs),
            "static client (exchange only)": measure(["wine", str(client), KEY], s.env, runs),
        }
        if first.poll() is not None:
            raise AssertionError("the first instance did not survive the hand-offs")
    floor = rows["static client (exchange only)"][0]
    print(f"second launch under Wine, exec to exit, {runs} runs each (median / min / max, ms):")
    for name, (median, low, high) in rows.items():
        print(f"  {name:36s} {median:8.1f} {low:8.1f} {high:8.1f}   x{median / floor:.2f}")
    size = stripped_size(app)
    print(f"orvane-desktop.exe stripped: {size} bytes ({size / 2**20:.2f} MiB)")


if __name__ == "__main__":
    main()
