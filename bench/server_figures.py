#!/usr/bin/python3
"""Figures of the real binary, driven over loopback UDP as a client drives it:

  position rate  "position" datagrams applied per second with
                 `messagesperpass 0` and 32,768 sounds in the table;
  pass CPU       process CPU time per pass with `realtime 0` and N tones
                 playing in stereo, also per sound per output frame;
  idle CPU       the share of one core an idle server takes (no sounds,
                 `realtime 1`, the silent output paced by the clock).

Usage: bench/server_figures.py [BINARY] [--runs N] [--seconds S]

CPU times come from /proc (user plus system time of the server process);
each figure is the median of N runs, every run printed.
"""
import argparse
import math
import multiprocessing
import os
import socket
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import dorvu_harness  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
TABLE = 32768
BLOCK = 1024


def cpu_seconds(pid):
    """User plus system time of a process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def status(d):
    """The "status" reply as a dictionary of its named fields."""
    d.send("server", "status")
    while True:
        reply = d.receive(10.0)
        assert reply is not None, "no status reply"
        if reply[0] == "client" and reply[1][0] == "status":
            values = reply[1][1:]
            return dict(zip(values[0::2], values[1::2]))


def drain_replies(d, count):
    """Waits for `count` replies; returns the handles among them."""
    handles = []
    for _ in range(count):
        reply = d.receive(10.0)
        assert reply is not None, "a reply did not come"
        if reply[1][0] == "handle":
            handles.append(reply[1][1])
    return handles


def create_sounds(d, listener, count, play=False):
    """`count` tones of `listener` on a spiral around it, in chunks that the
    receive queue holds; returns their handles."""
    handles = []
    chunk = 200
    for start in range(0, count, chunk):
        n = min(chunk, count - start)
        for _ in range(n):
            d.send("server", "tone", listener)
        handles += drain_replies(d, n)
    assert len(handles) == count, f"{len(handles)} of {count} sounds made"
    if play:
        for i, h in enumerate(handles):
            angle = 2.399963 * i
            radius = 0.5 + 9.0 * (i + 0.5) / count
            d.send("object", h, "position", radius * math.sin(angle), 0.25,
                   radius * math.cos(angle))
            d.send("object", h, "frequency", 200.0 + (i % 50) * 37.0)
            d.send("object", h, "play")
            if i % 100 == 99:
                d.ping()
        d.ping()
    return handles


def blast(port, datagrams, seconds, counts, index):
    """Sends `datagrams` over and over for `seconds`; stores how many."""
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    target = ("127.0.0.1", port)
    sent = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for data in datagrams:
            sender.sendto(data, target)
        sent += len(datagrams)
    counts[index] = sent


def position_rate(seconds, senders):
    """Position datagrams applied per second: `senders` client processes send
    them as fast as they can for `seconds`, then a ping; the server's own
    count of datagrams taken in, over the time until the pong, is the rate.
    `realtime 0`, so that the server takes in whenever it is not mixing."""
    config = "messagesperpass 0\nrealtime 0\n"
    with dorvu_harness.DorvuProcess(config) as d:
        listener = d.create("listener")
        handles = create_sounds(d, listener, TABLE)
        datagrams = [dorvu_harness.encode_message("object", handles[(i * 7919) % TABLE],
                                                  "position", float(i % 100), 0.0, -1.0)
                     for i in range(4096)]
        before = status(d)
        counts = multiprocessing.Array("l", senders)
        workers = [multiprocessing.Process(target=blast,
                                           args=(d.port, datagrams, seconds, counts, i))
                   for i in range(senders)]
        start = time.monotonic()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        pong = d.ping()
        assert pong is not None, "no pong"
        elapsed = time.monotonic() - start
        after = status(d)
        d.stop()
    # The two status requests and the ping are counted too.
    applied = after["received"] - before["received"] - 2
    drops = after["kernelDrops"] - before["kernelDrops"]
    return applied / elapsed, sum(counts) / elapsed, drops


def pass_cpu(count, seconds):
    """CPU time per pass with `count` tones playing in stereo, realtime 0."""
    config = ("spatialization stereo\nrealtime 0\nmessagesperpass 0\n"
              "speaker -1 0 -1\nspeaker 1 0 -1\n")
    with dorvu_harness.DorvuProcess(config) as d:
        listener = d.create("listener")
        create_sounds(d, listener, count, play=True)
        before = status(d)
        cpu0 = cpu_seconds(d.process.pid)
        time.sleep(seconds)
        cpu1 = cpu_seconds(d.process.pid)
        after = status(d)
        d.stop()
    passes = after["passes"] - before["passes"]
    per_pass = (cpu1 - cpu0) / passes
    return per_pass, per_pass / (count * BLOCK / 2) * 1e9


def idle_cpu(seconds):
    """The share of one core taken by a server with no sounds, realtime 1."""
    with dorvu_harness.DorvuProcess("realtime 1\n") as d:
        d.ping()
        time.sleep(0.5)
        cpu0 = cpu_seconds(d.process.pid)
        wall0 = time.monotonic()
        time.sleep(seconds)
        cpu1 = cpu_seconds(d.process.pid)
        wall1 = time.monotonic()
        output = d.stderr()
        d.stop()
    paced = "a silent output paced by the clock" in output
    return (cpu1 - cpu0) / (wall1 - wall0), paced


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?",
                        default=os.path.join(HERE, "..", "build", "dorvu"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--senders", type=int, default=2,
                        help="client processes sending positions")
    parser.add_argument("--only", choices=("position", "pass", "idle"))
    args = parser.parse_args()
    dorvu_harness.BINARY = args.binary
    print(f"{args.binary}: medians of {args.runs} runs of {args.seconds:g} s")

    if args.only in (None, "position"):
        runs = [position_rate(args.seconds, args.senders) for _ in range(args.runs)]
        listed = ", ".join(f"{a:,.0f} of {s:,.0f} sent, {k} dropped" for a, s, k in runs)
        print(f"position datagrams applied, messagesperpass 0, realtime 0, {TABLE} sounds, "
              f"{args.senders} senders: median "
              f"{statistics.median(a for a, _, _ in runs):,.0f}/s   ({listed})")

    if args.only in (None, "pass"):
        for count in (1000, TABLE):
            runs = [pass_cpu(count, args.seconds) for _ in range(args.runs)]
            listed = ", ".join(f"{p * 1e6:,.0f}" for p, _ in runs)
            print(f"CPU per pass, {count} tones in stereo, realtime 0: median "
                  f"{statistics.median(p for p, _ in runs) * 1e6:,.0f} us "
                  f"({statistics.median(n for _, n in runs):.2f} ns per tone per frame)   "
                  f"({listed} us)")

    if args.only in (None, "idle"):
        runs = [idle_cpu(args.seconds) for _ in range(args.runs)]
        listed = ", ".join(f"{share * 100:.2f}%" for share, _ in runs)
        paced = all(p for _, p in runs)
        print(f"idle server, realtime 1, {'silent output paced by the clock' if paced else 'output'}"
              f": median {statistics.median(s for s, _ in runs) * 100:.2f}% of a core   "
              f"({listed})")


if __name__ == "__main__":
    main()
