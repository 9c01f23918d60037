#!/usr/bin/python3
"""Passes per second of the real binary with an empty table and nothing to
wait for: `realtime 0` and the silent output, so each pass costs only a failed
receive, an empty mix and a write to nowhere.

Usage: bench/passes_per_second.py [BINARY] [--seconds S] [--runs N]

Each run starts the server in a temporary directory, lets it run for S
seconds after its port is bound, stops it with SIGINT and reads the pass count
from its last line ("DORVU: stopped after N passes"). Prints every run and
the median per mode.
"""
import argparse
import os
import re
import signal
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import dorvu_harness  # noqa: E402

STOPPED = re.compile(r"DORVU: stopped after (\d+) passes")


def one_run(mode, seconds):
    with dorvu_harness.DorvuProcess(f"spatialization {mode}\nrealtime 0\n") as d:
        start = time.monotonic()
        time.sleep(seconds)
        d.process.send_signal(signal.SIGINT)
        stopped = time.monotonic()
        status = d.process.wait(30)
        if status != 0:
            raise RuntimeError(f"the server ended with status {status}:\n{d.stderr()}")
        match = STOPPED.search(d.stdout())
        if not match:
            raise RuntimeError(f"no pass count in:\n{d.stdout()}")
        # The port is bound just before the first pass, so the passes counted
        # all fall between `start` (less the polling step of the harness) and
        # the signal.
        return int(match.group(1)) / (stopped - start)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?",
                        default=os.path.join(HERE, "..", "build", "dorvu"))
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    dorvu_harness.BINARY = args.binary
    print(f"{args.binary}: {args.runs} runs of {args.seconds:g} s, realtime 0, empty table")
    for mode in ("mono", "stereo", "quad"):
        rates = [one_run(mode, args.seconds) for _ in range(args.runs)]
        runs = ", ".join(f"{r:,.0f}" for r in rates)
        print(f"{mode:6}  median {statistics.median(rates):>12,.0f} passes/s   ({runs})")


if __name__ == "__main__":
    main()
