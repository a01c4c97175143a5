#!/usr/bin/env python3
"""Time from process start to the first window shown, median of N launches.

Each launch runs the program on a private session bus with an empty home folder, under the
offscreen platform (or the display given by QT_QPA_PLATFORM), with BRIVANE_REPORT_FIRST_SHOW
set: the program prints the wall-clock time of its first exposed window and quits.

usage: scripts/measure-first-window.py build/app/brivane [runs]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def one_run(program):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "BRIVANE_REPORT_FIRST_SHOW": "1",
        })
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        # The bus is started first, so its own start-up is not counted.
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, text=True, env=env)
        try:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
            started = time.time()
            out = subprocess.run([program], env=env, capture_output=True, text=True,
                                 timeout=60).stdout
        finally:
            bus.terminate()
            bus.wait()
    for line in out.splitlines():
        if line.startswith("first-window-shown "):
            return int(line.split()[1]) / 1000.0 - started
    raise RuntimeError("the program reported no window")


def main():
    program = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    samples = [one_run(program) * 1000 for _ in range(runs)]
    print("runs: %d  median: %.1f ms  min: %.1f ms  max: %.1f ms" %
          (runs, statistics.median(samples), min(samples), max(samples)))


if __name__ == "__main__":
    main()
