#!/usr/bin/env python3
"""Start-up figures of orvane-desktop beside a minimal WebKitGTK program opening the same URL in
a window of the same size: exec to window mapped, exec to first load finished (or failed), and
peak resident memory of the UI process and of its whole process tree. Prints medians and ratios.

Usage: startup_bench.py BUILD_DIR [RUNS]      (runs under its own Xvfb, no network needed)
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
from harness import Session, descendants, wait_for  # noqa: E402

URL = "https://app.orvane.app/"


def vm_hwm_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(session, command):
    probe_out = Path(tempfile.mktemp(prefix="probe-", dir=session.root))
    env = dict(session.env, LD_PRELOAD=session.probe, BENCH_PROBE_OUT=str(probe_out))
    start = time.clock_gettime(time.CLOCK_MONOTONIC) * 1e3
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        def marks():
            text = probe_out.read_text() if probe_out.exists() else ""
            seen = {}
            for line in text.splitlines():
                name, value = line.split()
                seen.setdefault(name, float(value))
            load = min((seen[k] for k in ("load_failed", "load_finished") if k in seen), default=None)
            return seen if "mapped" in seen and load is not None else None
        seen = wait_for(marks, 60, "the window and the first load")
        time.sleep(0.5)  # let memory settle after the first load
        ui_rss = vm_hwm_kib(process.pid)
        tree_rss = ui_rss + sum(vm_hwm_kib(p) for p in descendants(process.pid))
        load = min(seen[k] for k in ("load_failed", "load_finished") if k in seen)
        return seen["mapped"] - start, load - start, ui_rss / 1024, tree_rss / 1024
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    programs = {
        "orvane-desktop": [str(build / "orvane-desktop")],
        "minimal": [str(build / "tests/bench/bench_minimal_webview"), URL],
    }
    results = {name: [] for name in programs}
    with Session() as session:
        session.probe = str(build / "tests/bench/libbench_probe.so")
        for name, command in programs.items():  # one warm-up run each, not counted
            measure(session, command)
        for _ in range(runs):
            for name, command in programs.items():  # interleaved, so both see the same machine
                results[name].append(measure(session, command))

    columns = ("exec->mapped ms", "exec->load ms", "UI peak RSS MiB", "tree peak RSS MiB")
    print(f"{runs} runs each, medians (URL {URL}, no network: the first load fails)")
    print(f"{'':16}" + "".join(f"{c:>20}" for c in columns))
    medians = {name: [statistics.median(r[i] for r in rows) for i in range(4)] for name, rows in results.items()}
    for name, values in medians.items():
        print(f"{name:16}" + "".join(f"{v:>20.1f}" for v in values))
    ratio = [a / b if b else float("nan") for a, b in zip(medians["orvane-desktop"], medians["minimal"])]
    print(f"{'ratio':16}" + "".join(f"{r:>20.3f}" for r in ratio))


if __name__ == "__main__":
    main()
