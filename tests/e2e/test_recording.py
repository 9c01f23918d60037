"""Recording the audio input and metering it, through the real binary.

The input comes from a WAV file (`inputfile`) that loops at its end. Its
signal alternates in sign around 1010 with small irregular additions, so that
every block of it reads the same level (0.1) on a meter while a recording
can still be matched to its exact place in the input.
"""
import os
import random
import signal
import struct
import subprocess
import time
import unittest

import numpy

from dorvu_harness import DorvuProcess, SIGINT, SIGTERM, wav_bytes

INPUT_FRAMES = 5000  # even and a multiple of 5, so the pattern survives the loop
BLOCK = 1024


def input_signal():
    rng = random.Random(4)
    samples = []
    for i in range(INPUT_FRAMES):
        # Any ten neighbours hold five of each sign and at most eight
        # additions, so every group of ten averages 1010 in magnitude.
        extra = 0 if i % 5 == 0 else rng.randint(0, 1)
        samples.append((1010 + extra) * (1 if i % 2 == 0 else -1))
    return numpy.array(samples, dtype=numpy.int16)


def _extended(data):
    """An 80-bit IEEE extended float, as the AIFF COMM chunk stores the rate."""
    exponent = struct.unpack(">H", data[:2])[0] & 0x7FFF
    mantissa = int.from_bytes(data[2:10], "big")
    return mantissa * 2.0 ** (exponent - 16383 - 63) if mantissa else 0.0


def read_aiff(path):
    """The form type, COMM fields and SSND samples of an AIFF file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"FORM", data[:12]
    info = {"form": data[8:12].decode("latin-1")}
    offset = 12
    while offset + 8 <= len(data):
        kind = data[offset:offset + 4]
        size = struct.unpack(">I", data[offset + 4:offset + 8])[0]
        body = data[offset + 8:offset + 8 + size]
        if kind == b"COMM":
            info["channels"], info["frames"], info["bits"] = struct.unpack(">hIh", body[:8])
            info["rate"] = _extended(body[8:18])
        elif kind == b"SSND":
            start = 8 + struct.unpack(">I", body[:4])[0]
            info["samples"] = numpy.frombuffer(body[start:], dtype=">i2").astype(numpy.int16)
        offset += 8 + size + (size & 1)
    return info


def sox_info(flag, path):
    return subprocess.run(["sox", "--i", flag, path], capture_output=True, text=True,
                          check=True).stdout.strip()


class RecordingTest(unittest.TestCase):
    def setUp(self):
        self.signal = input_signal()
        self.files = {"in.wav": wav_bytes(self.signal)}

    def assert_holds_the_input(self, path):
        """A complete mono 16-bit AIFF holding whole blocks of the looping input from its start."""
        aiff = read_aiff(path)
        self.assertEqual(aiff["form"], "AIFF")
        self.assertEqual((aiff["channels"], aiff["bits"], aiff["rate"]), (1, 16, 22050.0))
        frames = aiff["frames"]
        self.assertGreater(frames, INPUT_FRAMES, "the recording passes the loop of the input")
        self.assertEqual(frames % BLOCK, 0)
        self.assertEqual(len(aiff["samples"]), frames, "the header states the frames written")
        expected = numpy.resize(self.signal, frames)
        self.assertTrue(numpy.array_equal(aiff["samples"], expected))
        self.assertEqual(sox_info("-t", path), "aiff")
        self.assertEqual(sox_info("-s", path), str(frames))
        self.assertEqual(sox_info("-r", path), "22050")
        return frames

    def test_meter_and_recorder_over_udp(self):
        with DorvuProcess("inputfile in.wav\n", files=self.files) as d:
            listener = d.create("listener")
            recorder = d.create("recordfile", "take.aiff", listener)
            meter = d.create("amplitude", listener)
            self.assertEqual(d.request("object", meter, "getamplitude"),
                             ("object", [meter, "amplitude", 0.0]))
            # The recorder starts first, so the recording starts with the input.
            d.send("object", recorder, "record")
            d.send("object", meter, "play")
            time.sleep(0.6)
            address, args = d.request("object", meter, "getamplitude")
            self.assertEqual((address, args[:2]), ("object", [meter, "amplitude"]))
            self.assertAlmostEqual(args[2], 0.1, places=6)

            d.send("object", recorder, "stop")
            self.assertEqual(d.ping(), ("client", ["pong"]))
            self.assert_holds_the_input(d.path("take.aiff"))
            self.assertEqual(d.stop(), 0)

    def test_stopping_the_server_completes_the_recording(self):
        # A terminal or remote session that closes sends SIGHUP.
        for how in (SIGTERM, SIGINT, signal.SIGHUP, "kill"):
            with self.subTest(how=str(how)), \
                    DorvuProcess("inputfile in.wav\n", files=self.files) as d:
                recorder = d.create("recordfile", "take.aiff", d.create("listener"))
                d.send("object", recorder, "record")
                self.assertEqual(d.ping(), ("client", ["pong"]))
                time.sleep(0.5)
                self.assertEqual(d.stop(how), 0)
                self.assert_holds_the_input(d.path("take.aiff"))

    def test_a_server_killed_outright_leaves_all_but_the_last_second(self):
        with DorvuProcess("inputfile in.wav\n", files=self.files) as d:
            recorder = d.create("recordfile", "take.aiff", d.create("listener"))
            d.send("object", recorder, "record")
            self.assertEqual(d.ping(), ("client", ["pong"]))
            started = time.monotonic()
            time.sleep(3.0)
            d.process.kill()
            d.process.wait()
            recorded = time.monotonic() - started
            frames = int(sox_info("-s", d.path("take.aiff")))
            self.assertGreaterEqual(frames, (recorded - 1.5) * 22050)
            aiff = read_aiff(d.path("take.aiff"))
            self.assertTrue(numpy.array_equal(aiff["samples"][:frames],
                                              numpy.resize(self.signal, frames)))

    def test_a_full_disk_gives_a_few_lines(self):
        # Unpaced, the recorder meets the full disk thousands of times a
        # second; the library once printed a line each time.
        with DorvuProcess("inputfile in.wav\nrealtime 0\n", files=self.files) as d:
            full = d.path("full")
            os.mkdir(full)
            if os.geteuid() != 0 or subprocess.run(
                    ["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", full],
                    stderr=subprocess.DEVNULL).returncode != 0:
                self.skipTest("needs root to mount a small tmpfs")
            try:
                recorder = d.create("recordfile", "full/take.aiff", d.create("listener"))
                d.send("object", recorder, "record")
                self.assertEqual(d.ping(), ("client", ["pong"]))
                time.sleep(1.5)
                d.send("object", recorder, "stop")
                self.assertEqual(d.ping(), ("client", ["pong"]))
                self.assertEqual(d.stop(), 0)
                written = read_aiff(os.path.join(full, "take.aiff"))["frames"]
            finally:
                subprocess.run(["umount", "-l", full])
            passes = int(d.stdout().split("DORVU: stopped after ")[1].split()[0])
            err = [line for line in d.stderr().splitlines()
                   if not line.startswith("ERROR: cannot open the audio")]
        self.assertGreater(passes, 1000)
        self.assertGreater(written, 0)
        self.assertLessEqual(len(err), 4, err)
        self.assertTrue(any(line.startswith('ERROR: failed to write to recording "full/take.aiff"')
                            for line in err), err)

    def test_a_name_leading_out_is_refused(self):
        with DorvuProcess("inputfile in.wav\n", files=self.files) as d:
            name = f"../{os.path.basename(d.dir)}-escape.aiff"
            recorder = d.create("recordfile", name, d.create("listener"))
            d.send("object", recorder, "record")
            self.assertEqual(d.ping(), ("client", ["pong"]))
            d.wait_for_output(f'ERROR: refusing to record to "{name}": ".." leads out of the '
                              'working directory\n', stream="stderr")
            self.assertFalse(os.path.lexists(d.path(name)))
            self.assertEqual(d.stop(), 0)


if __name__ == "__main__":
    unittest.main()
