"""Journal and replay, through the real binary.

A live session, paced by the clock and driven by a client that sends at
irregular times, writes its output and a journal. Replaying the journal in
another directory, unpaced, must give the same output byte for byte; with
`journalinput 1` the recorder's file too, even where the input file is gone;
without it, an input that could not be read fails again in the replay.
A journal cut short replays up to its last whole record; garbage and other
versions are refused with an ERROR line and exit status 1.
"""
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import numpy

from dorvu_harness import (BINARY, DorvuProcess, SIGINT, SIGTERM, encode_bundle, encode_message,
                           ntp_time, read_wav, wav_bytes)

JOURNAL_TOOL = os.environ.get(
    "DORVU_JOURNAL_TOOL", os.path.join(os.path.dirname(__file__), "../../build/tools/journal"))
STEREO = "spatialization stereo\nspeaker -1 0 -1\nspeaker 1 0 -1\n"
STEREO_BLOCK_FRAMES = 512


def tone_file():
    t = numpy.arange(9000)
    return wav_bytes((8000 * numpy.sin(2 * numpy.pi * 660 * t / 22050)).astype(numpy.int16))


def noise_input():
    rng = numpy.random.default_rng(7)
    return wav_bytes(rng.integers(-12000, 12000, 30000).astype(numpy.int16), rate=44100)


def run_replay(directory, config, timeout=120):
    """Runs the binary as a replay in `directory` with `config` as its
    .dorvurc; (exit status, stdout, stderr)."""
    home = os.path.join(directory, "home")
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(directory, ".dorvurc"), "w") as f:
        f.write(config)
    env = {k: v for k, v in os.environ.items() if k != "HOMEPATH"}
    env["HOME"] = home
    done = subprocess.run([os.path.abspath(BINARY)], cwd=directory, env=env,
                          capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def drive_session(server, seed, stop_early=False):
    """Tones, noise, a sample file, a moving listener and a second listener,
    with irregular gaps; a sound and the second listener are killed mid-way.
    Returns once the last message is sent (the caller stops the server)."""
    rng = random.Random(seed)
    gap = lambda: time.sleep(rng.uniform(0.0, 0.06))
    server.ping()
    first = server.create("listener")
    second = server.create("listener")
    tone = server.create("tone", first)
    noise = server.create("whitenoise", second)
    sample = server.create("sample", "tone.wav", first)
    server.send("object", sample, "loop", 1)
    for sound in (tone, noise, sample):
        server.send("object", sound, "play")
        gap()
    for step in range(40):
        angle = step / 6.0
        server.send("listener", first, "position", 2.0 * numpy.cos(angle), 0.0, 2.0 * numpy.sin(angle))
        if step % 5 == 0:
            server.send("object", tone, "frequency", float(rng.choice([330, 440, 550, 770])))
            server.send("object", sample, "position", rng.uniform(-3, 3), 0.0, -2.0)
        if step == 15:
            server.send("object", noise, "kill")
        if step == 25:
            server.send("listener", second, "kill")
        if step % 7 == 3:
            # A burst: several datagrams between two passes.
            for _ in range(3):
                server.send("object", tone, "amplitude", rng.uniform(0.2, 1.0))
        if step % 8 == 4:
            # Bundles held for a little later, by the system clock: one alone,
            # and one inside a bundle that applies at once.
            later = lambda: ntp_time(time.time() + rng.uniform(0.05, 0.3))
            server.send_raw(encode_bundle(
                later(),
                encode_message("object", tone, "frequency", float(rng.choice([300, 600, 900]))),
                encode_message("object", sample, "position", rng.uniform(-3, 3), 0.0, -1.0)))
            server.send_raw(encode_bundle(
                1, encode_message("object", tone, "amplitude", rng.uniform(0.2, 1.0)),
                encode_bundle(later(), encode_message("object", tone, "frequency", 500.0))))
        gap()
    return tone


def wav_samples(path):
    return read_wav(path)[2].reshape(-1)


class JournalReplay(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="dorvu-replay-")

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def replay_dir(self, name, server, files=()):
        """A fresh directory holding the journal and the named files of a session."""
        directory = os.path.join(self.scratch, name)
        os.makedirs(directory)
        for f in ("s.journal",) + tuple(files):
            shutil.copy2(server.path(f), directory)
        return directory

    def live_session(self, how="kill", seed=1, env=None):
        config = STEREO + "realtime 1\noutputfile live.wav\njournal s.journal\n"
        server = DorvuProcess(config, files={"tone.wav": tone_file()}, env=env)
        drive_session(server, seed)
        self.assertEqual(server.stop(how), 0, server.stderr())
        return server

    def test_replay_gives_the_live_output_byte_for_byte(self):
        # The session mixes with the narrowest kernels; the replay must use
        # them too, though this machine may run wider ones.
        with self.live_session(env={"DORVU_KERNELS": "sse2"}) as server:
            directory = self.replay_dir("again", server, ["tone.wav"])
            status, out, err = run_replay(
                directory, "replay s.journal\noutputfile again.wav\nrealtime 0\n")
            self.assertEqual(status, 0, out + err)
            with open(server.path("live.wav"), "rb") as f:
                live = f.read()
            with open(os.path.join(directory, "again.wav"), "rb") as f:
                again = f.read()
            self.assertGreater(len(live), 100000)
            self.assertEqual(again, live)
            self.assertIn('REPLY to 127.0.0.1: "client" "pong"', out)
            self.assertIn('REPLY to 127.0.0.1: "client" "handle" 3', out)
            self.assertIn("Using Stereo spatialization with 2 speakers", out)
            self.assertNotIn("WARNING", out)
            self.assertEqual(err, "")

    def test_a_stop_by_signal_leaves_a_complete_journal(self):
        for how in (SIGTERM, SIGINT):
            with self.subTest(how=how), self.live_session(how) as server:
                listing = subprocess.run([JOURNAL_TOOL, server.path("s.journal")],
                                         capture_output=True, text=True)
                self.assertEqual(listing.returncode, 0, listing.stderr)
                passes = len(wav_samples(server.path("live.wav"))) // (2 * STEREO_BLOCK_FRAMES)
                self.assertTrue(listing.stdout.endswith(f"end after {passes} passes\n"),
                                listing.stdout[-300:])
                directory = self.replay_dir("signal-%d" % how, server, ["tone.wav"])
                status, out, err = run_replay(
                    directory, "replay s.journal\noutputfile again.wav\nrealtime 0\n")
                self.assertEqual(status, 0, out + err)
                numpy.testing.assert_array_equal(
                    wav_samples(os.path.join(directory, "again.wav")),
                    wav_samples(server.path("live.wav")))

    def test_the_journal_tool_prints_one_line_per_record(self):
        with self.live_session() as server:
            listing = subprocess.run([JOURNAL_TOOL, server.path("s.journal")],
                                     capture_output=True, text=True)
            self.assertEqual(listing.returncode, 0, listing.stderr)
            lines = listing.stdout.splitlines()
            self.assertIn("# (settings in force): spatialization stereo", lines)
            self.assertIn("# (settings in force): speaker 1 0 -1", lines)
            self.assertRegex(lines[1], r'^# search path at start "", mix kernel "(sse2|avx2|avx512)"$')
            records = [l for l in lines if not l.startswith("#")]
            self.assertRegex(records[0], r'^pass \d+ time \d+\.\d{6} from 127\.0\.0\.1:\d+ "server" "ping"$')
            self.assertTrue(any('"listener" 1 "position"' in l for l in records))
            self.assertTrue(any(l.endswith('"server" "kill"') for l in records))
            self.assertTrue(any('sample file "tone.wav"' in l for l in records))
            # Held, at once with a nested one, and the nested one at its time.
            for size in (104, 116, 56):
                self.assertTrue(any(l.endswith(f"bundle applied: (a bundle of {size} bytes)")
                                    for l in records), size)
            passes = [int(l.split()[1]) for l in records]
            self.assertEqual(passes, sorted(passes))

    def test_a_journal_cut_anywhere_replays_up_to_its_last_whole_record(self):
        with self.live_session() as server:
            live = wav_samples(server.path("live.wav"))
            with open(server.path("s.journal"), "rb") as f:
                whole = f.read()
            rng = random.Random(11)
            for cut in sorted(rng.sample(range(len(whole) // 3, len(whole) - 1), 3)):
                with self.subTest(cut=cut):
                    directory = os.path.join(self.scratch, "cut-%d" % cut)
                    os.makedirs(directory)
                    shutil.copy2(server.path("tone.wav"), directory)
                    with open(os.path.join(directory, "s.journal"), "wb") as f:
                        f.write(whole[:cut])
                    status, out, err = run_replay(
                        directory, "replay s.journal\noutputfile again.wav\nrealtime 0\n")
                    self.assertEqual(status, 0, out + err)
                    self.assertIn(f'WARNING: the journal "s.journal" is cut at byte {cut}, inside '
                                  "a record; the replay stops after its last whole record", out)
                    last_pass = int(out.split("(pass ")[1].split(")")[0])
                    again = wav_samples(os.path.join(directory, "again.wav"))
                    self.assertEqual(len(again), (last_pass + 1) * 2 * STEREO_BLOCK_FRAMES)
                    # A pass takes in every waiting datagram, so the cut may fall
                    # between two datagrams of the last pass: every pass before it
                    # is the live one exactly.
                    whole_passes = last_pass * 2 * STEREO_BLOCK_FRAMES
                    numpy.testing.assert_array_equal(again[:whole_passes], live[:whole_passes])

    def test_kill_9_leaves_a_journal_readable_to_its_last_whole_record(self):
        config = STEREO + "realtime 1\noutputfile live.wav\njournal s.journal\n"
        with DorvuProcess(config, files={"tone.wav": tone_file()}) as server:
            drive_session(server, seed=3)
            time.sleep(0.1)
            server.process.send_signal(signal.SIGKILL)
            server.process.wait(10)
            listing = subprocess.run([JOURNAL_TOOL, server.path("s.journal")],
                                     capture_output=True, text=True)
            self.assertEqual(listing.returncode, 0, listing.stderr)
            self.assertNotIn("end after", listing.stdout)
            directory = self.replay_dir("killed", server, ["tone.wav"])
            status, out, err = run_replay(
                directory, "replay s.journal\noutputfile again.wav\nrealtime 0\n")
            self.assertEqual(status, 0, out + err)
            self.assertIn("has no end record", out)
            again = wav_samples(os.path.join(directory, "again.wav"))
            live = wav_samples(server.path("live.wav"))
            self.assertGreater(len(again), 0)
            numpy.testing.assert_array_equal(again, live[:len(again)])

    def test_another_version_or_garbage_gives_an_error_and_status_1(self):
        with self.live_session() as server:
            with open(server.path("s.journal"), "rb") as f:
                good = f.read()
        version = bytearray(good)
        version[8] = 7
        garbage = bytearray(good)
        middle = len(good) // 2
        garbage[middle:middle + 40] = bytes(random.Random(5).randrange(256) for _ in range(40))
        cases = [
            ("version", bytes(version), "it is a journal of version 7; this server reads versions 1 to 2"),
            ("garbage", bytes(garbage), "at byte"),
            ("text", b"speaker 1 0 0\n" * 20, "it is not a journal"),
            ("empty", b"", "it is not a journal"),
        ]
        for name, data, reason in cases:
            with self.subTest(name):
                directory = os.path.join(self.scratch, name)
                os.makedirs(directory)
                with open(os.path.join(directory, "s.journal"), "wb") as f:
                    f.write(data)
                status, out, err = run_replay(
                    directory, "replay s.journal\noutputfile again.wav\nrealtime 0\n")
                self.assertEqual(status, 1, out + err)
                self.assertIn('ERROR: cannot replay the journal "s.journal": ' + reason, err)
                self.assertFalse(os.path.exists(os.path.join(directory, "again.wav")))
        status, out, err = run_replay(os.path.join(self.scratch, "empty"),
                                      "replay missing.journal\n")
        self.assertEqual(status, 1)
        self.assertIn('ERROR: cannot replay the journal "missing.journal": No such file or directory',
                      err)

    def test_journaled_input_replays_meter_and_recorder_without_the_input_file(self):
        config = STEREO + ("realtime 1\noutputfile live.wav\njournal s.journal\njournalinput 1\n"
                           "inputfile in.wav\n")
        with DorvuProcess(config, files={"in.wav": noise_input()}) as server:
            rng = random.Random(2)
            listener = server.create("listener")
            meter = server.create("amplitude", listener)
            recorder = server.create("recordfile", "take.aiff", listener)
            tone = server.create("tone", listener)
            for sound in (meter, tone):
                server.send("object", sound, "play")
            server.send("object", recorder, "record")
            readings = []
            for step in range(12):
                time.sleep(rng.uniform(0.02, 0.12))
                if step == 6:
                    server.send("object", recorder, "pause")
                if step == 8:
                    server.send("object", recorder, "record")
                reply = server.request("object", meter, "getamplitude")
                self.assertIsNotNone(reply)
                readings.append(reply[1][2])
            self.assertEqual(server.stop(), 0, server.stderr())
            self.assertGreater(max(readings), 0.05)

            directory = self.replay_dir("input", server)  # without in.wav
            status, out, err = run_replay(
                directory, "replay s.journal\noutputfile again.wav\nrealtime 0\n")
            self.assertEqual(status, 0, out + err)
            for name in ("live.wav", "take.aiff"):
                with open(server.path(name), "rb") as f:
                    live = f.read()
                again_name = "again.wav" if name == "live.wav" else name
                with open(os.path.join(directory, again_name), "rb") as f:
                    self.assertEqual(f.read(), live, name)
            replayed = [float(l.rsplit(" ", 1)[1]) for l in out.splitlines()
                        if '"amplitude"' in l and l.startswith("REPLY")]
            self.assertEqual(len(replayed), len(readings))
            numpy.testing.assert_array_equal(numpy.float32(replayed), numpy.float32(readings))


    def test_an_input_that_cannot_be_read_fails_again_in_the_replay(self):
        # The session's input file is missing, so every read of its input
        # fails; the replay runs where that file exists, and still reads no
        # input, so its meter and recorder do what the session's did.
        config = STEREO + "realtime 1\noutputfile live.wav\njournal s.journal\ninputfile in.wav\n"
        with DorvuProcess(config) as server:
            listener = server.create("listener")
            meter = server.create("amplitude", listener)
            recorder = server.create("recordfile", "take.aiff", listener)
            server.send("object", meter, "play")
            server.send("object", recorder, "record")
            readings = []
            for _ in range(4):
                time.sleep(0.05)
                reply = server.request("object", meter, "getamplitude")
                self.assertIsNotNone(reply)
                readings.append(reply[1][2])
            self.assertEqual(server.stop(), 0, server.stderr())
            self.assertIn("ERROR: no audio input", server.stderr())
            # One record, at the first read: the reads never delivered.
            listing = subprocess.run([JOURNAL_TOOL, server.path("s.journal")],
                                     capture_output=True, text=True)
            self.assertEqual(listing.returncode, 0, listing.stderr)
            self.assertTrue(listing.stdout.startswith("# journal version 2, started "),
                            listing.stdout)
            switches = [l for l in listing.stdout.splitlines() if "the input's reads" in l]
            self.assertEqual(len(switches), 1, listing.stdout)
            self.assertRegex(switches[0], r"^pass \d+ time \d+\.\d{6} the input's reads fail from here$")

            directory = self.replay_dir("no-input", server)
            with open(os.path.join(directory, "in.wav"), "wb") as f:
                f.write(noise_input())
            status, out, err = run_replay(
                directory, "replay s.journal\noutputfile again.wav\nrealtime 0\n")
            self.assertEqual(status, 0, out + err)
            for name, again_name in (("live.wav", "again.wav"), ("take.aiff", "take.aiff")):
                with open(server.path(name), "rb") as f:
                    live = f.read()
                with open(os.path.join(directory, again_name), "rb") as f:
                    self.assertEqual(f.read(), live, name)
            replayed = [float(l.rsplit(" ", 1)[1]) for l in out.splitlines()
                        if '"amplitude"' in l and l.startswith("REPLY")]
            numpy.testing.assert_array_equal(numpy.float32(replayed), numpy.float32(readings))

if __name__ == "__main__":
    unittest.main()
