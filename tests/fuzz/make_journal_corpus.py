"""Writes the seed corpus of the journal reader fuzzer: journals of short
real sessions of the server binary (a stereo session with tones, noise, a
moving listener and a kill; a session with a meter whose input blocks are
journaled; a session with a meter whose input cannot be read, so that the
journal keeps where its reads fail), and a journal cut inside its last
record.

Run it after building: /usr/bin/python3 tests/fuzz/make_journal_corpus.py build/dorvu
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
os.environ.setdefault("DORVU_BINARY", sys.argv[1] if len(sys.argv) > 1 else "build/dorvu")
import dorvu_harness  # noqa: E402

dorvu_harness.BINARY = os.environ["DORVU_BINARY"]
CORPUS = os.path.join(HERE, "corpus", "journal_reader")


def session(config, drive):
    server = dorvu_harness.DorvuProcess(config + "journal s.journal\nrealtime 1\n")
    try:
        drive(server)
        server.stop()
        with open(server.path("s.journal"), "rb") as f:
            return f.read()
    finally:
        server.close()


def stereo(server):
    server.ping()
    listener = server.create("listener")
    tone = server.create("tone", listener)
    noise = server.create("whitenoise", listener)
    server.send("object", tone, "play")
    server.send("object", noise, "play")
    for step in range(6):
        server.send("listener", listener, "position", float(step), 0.0, -1.0)
        time.sleep(0.03)
    server.send("object", noise, "kill")
    server.send("bad\0", 1)
    time.sleep(0.05)


def metered(server):
    listener = server.create("listener")
    meter = server.create("amplitude", listener)
    server.send("object", meter, "play")
    time.sleep(0.06)
    server.request("object", meter, "getamplitude")
    server.send("object", meter, "stop")


os.makedirs(CORPUS, exist_ok=True)
stereo_journal = session("spatialization stereo\nspeaker -1 0 -1\nspeaker 1 0 -1\n", stereo)
metered_journal = session("journalinput 1\n", metered)
# An input file that is not there: every read fails, on any machine.
failing_journal = session("inputfile no-such-input.wav\n", metered)
for name, data in (("stereo-session", stereo_journal), ("journaled-input", metered_journal),
                   ("failing-input", failing_journal), ("cut-in-last-record", stereo_journal[:-7])):
    with open(os.path.join(CORPUS, name), "wb") as f:
        f.write(data)
    print(name, len(data), "bytes")
