#!/usr/bin/python3
"""Journal figures through the real binary.

Usage: bench/journal_figures.py [BINARY] [--seconds S]

1. A typical live session, paced by the clock in stereo: 1 listener, 20
   sounds (tones and white noise) and 60 "position" messages a second spread
   over them, for S seconds (default 20), with `journal`. Prints the journal's
   bytes and the bytes per minute of session (the settings record left out).
2. The replay of that journal with `realtime 0` and an output file: its wall
   time, and how many times faster than real time it rendered. Checks that the
   replayed output equals the live one.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import dorvu_harness  # noqa: E402

STEREO = "spatialization stereo\nspeaker -1 0 -1\nspeaker 1 0 -1\n"


def settings_record_bytes(path):
    with open(path, "rb") as f:
        head = f.read(16)
    return 12 + 8 + int.from_bytes(head[12:16], "little")


def live_session(seconds):
    config = STEREO + "messagesperpass 0\noutputfile live.wav\njournal s.journal\n"
    server = dorvu_harness.DorvuProcess(config)
    listener = server.create("listener")
    sounds = [server.create("tone" if i % 2 else "whitenoise", listener) for i in range(20)]
    for sound in sounds:
        server.send("object", sound, "amplitude", 0.05)
        server.send("object", sound, "play")
    start = time.monotonic()
    sent = 0
    while time.monotonic() - start < seconds:
        due = start + sent / 60.0
        time.sleep(max(0.0, due - time.monotonic()))
        sound = sounds[sent % 20]
        server.send("object", sound, "position", float(sent % 11) - 5.0, 0.0, -2.0)
        sent += 1
    elapsed = time.monotonic() - start
    assert server.stop() == 0, server.stderr()
    return server, elapsed, sent


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?", default=os.path.join(HERE, "..", "build", "dorvu"))
    parser.add_argument("--seconds", type=float, default=20.0)
    args = parser.parse_args()
    dorvu_harness.BINARY = args.binary

    server, elapsed, sent = live_session(args.seconds)
    try:
        journal = server.path("s.journal")
        size = os.path.getsize(journal)
        records = size - settings_record_bytes(journal)
        print(f"typical session: {elapsed:.1f} s, {sent} position messages, journal {size} bytes")
        print(f"  journal bytes per minute: {records / elapsed * 60:,.0f} "
              f"(about {records / max(sent, 1):.0f} bytes per message)")

        replay_dir = tempfile.mkdtemp(prefix="dorvu-replay-bench-")
        try:
            shutil.copy2(journal, replay_dir)
            with open(os.path.join(replay_dir, ".dorvurc"), "w") as f:
                f.write("replay s.journal\noutputfile again.wav\nrealtime 0\n")
            env = dict(os.environ, HOME=replay_dir)
            begin = time.monotonic()
            done = subprocess.run([os.path.abspath(args.binary)], cwd=replay_dir, env=env,
                                  capture_output=True, text=True)
            took = time.monotonic() - begin
            assert done.returncode == 0, done.stderr
            passes = int(done.stdout.rsplit("stopped after ", 1)[1].split()[0])
            audio_seconds = passes * 512 / 22050
            with open(server.path("live.wav"), "rb") as a, \
                    open(os.path.join(replay_dir, "again.wav"), "rb") as b:
                same = a.read() == b.read()
            print(f"replay with realtime 0: {passes} passes ({audio_seconds:.1f} s of audio) "
                  f"in {took:.2f} s wall, {audio_seconds / took:.0f} times real time; "
                  f"output {'identical' if same else 'DIFFERENT'}")
        finally:
            shutil.rmtree(replay_dir, ignore_errors=True)
    finally:
        server.close()


if __name__ == "__main__":
    main()
