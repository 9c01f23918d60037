"""The PortAudio path of the real binary, with ALSA's default devices writing to
and reading from raw files: the server opens both streams, plays a tone into
the output and measures a known input. (Under this configuration PortAudio's
blocking write returns at once: the run is not paced.)"""
import os
import struct
import tempfile
import unittest

import numpy

from dorvu_harness import DorvuProcess, alsa_file_config, speaker_ring

RATE = 22050


class PortAudioTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.out_raw = os.path.join(self.home.name, "out.raw")
        self.in_raw = os.path.join(self.home.name, "in.raw")
        # Ten seconds of a square wave of +-1010, ten samples each way.
        square = [1010 if (i // 10) % 2 else -1010 for i in range(10 * RATE)]
        with open(self.in_raw, "wb") as f:
            f.write(struct.pack(f"<{len(square)}h", *square))
        with open(os.path.join(self.home.name, ".asoundrc"), "w") as f:
            f.write(alsa_file_config(self.out_raw, self.in_raw))
        # One message per pass, so that a row of messages spans that many passes.
        self.d = DorvuProcess("messagesperpass 1\n", env={"HOME": self.home.name})

    def tearDown(self):
        self.d.close()
        self.home.cleanup()

    def test_streams_open_without_errors(self):
        self.assertEqual(self.d.ping(), ("client", ["pong"]))
        self.assertEqual(self.d.stop(), 0)
        self.assertEqual(self.d.stderr(), "")

    def test_a_tone_reaches_the_output_device(self):
        d = self.d
        listener = d.create("listener")
        tone = d.create("tone", listener)
        d.send("object", tone, "amplitude", 0.5)
        d.send("object", tone, "play")
        # The tone plays for at least as many passes as these messages take.
        for _ in range(20):
            d.send("object", tone, "position", 0.0, 0.0, 0.0)
        d.send("object", tone, "stop")
        self.assertEqual(d.ping(), ("client", ["pong"]))
        self.assertEqual(d.stop(), 0)
        self.assertEqual(d.stderr(), "")

        samples = numpy.fromfile(self.out_raw, dtype="<i2")
        self.assertEqual(len(samples) % 1024, 0, "whole blocks of mono samples")
        sounding = numpy.flatnonzero(samples)
        self.assertGreater(len(sounding), 0, "the tone was written")
        tone_samples = samples[sounding[0] - 1:sounding[-1] + 1].astype(numpy.float64)
        self.assertGreaterEqual(len(tone_samples), 20 * 1024 - 2)
        # 1000 Hz at half of full scale: every sample within the rounding of
        # 16384 sin(2 pi 1000 n / 22050).
        n = numpy.arange(len(tone_samples))
        expected = 16384 * numpy.sin(2 * numpy.pi * 1000 * n / RATE)
        self.assertLessEqual(numpy.max(numpy.abs(tone_samples - expected)), 2.0)

    def test_the_meter_measures_the_input_device(self):
        d = self.d
        listener = d.create("listener")
        meter = d.create("amplitude", listener)
        d.send("object", meter, "play")
        readings = []
        for _ in range(5):
            reply = d.request("object", meter, "getamplitude")
            self.assertIsNotNone(reply)
            address, args = reply
            self.assertEqual((address, args[:2]), ("object", [meter, "amplitude"]))
            readings.append(args[2])
        self.assertEqual(d.stop(), 0)
        self.assertEqual(d.stderr(), "")
        # Half a block, less its mean, in groups of ten: 1010 less 10, over
        # 10000; the mean of a half block that holds no whole number of
        # periods shifts it by up to 15.
        for level in readings:
            self.assertAlmostEqual(level, 0.1, delta=0.002)


class PortAudioChannelsTest(unittest.TestCase):
    """The device stream takes as many channels as the mode renders."""

    def test_eight_speakers_reach_the_device_as_eight_channels(self):
        with tempfile.TemporaryDirectory() as home:
            out_raw = os.path.join(home, "out.raw")
            with open(os.path.join(home, ".asoundrc"), "w") as f:
                f.write(alsa_file_config(out_raw, "/dev/zero"))
            with DorvuProcess("messagesperpass 1\nspatialization array\n" + speaker_ring(8),
                              env={"HOME": home}) as d:
                listener = d.create("listener")
                tone = d.create("tone", listener)
                d.send("object", tone, "position", 0.0, 0.0, -5.0)
                d.send("object", tone, "play")
                # With one message a pass, the tone plays for at least 20 blocks.
                for _ in range(20):
                    d.send("object", tone, "position", 0.0, 0.0, -5.0)
                d.send("object", tone, "stop")
                self.assertEqual(d.ping(), ("client", ["pong"]))
                self.assertEqual(d.stop(), 0)
                self.assertIn("Using Array spatialization with 8 speakers on 8 channels\n",
                              d.stdout())
                self.assertEqual(d.stderr(), "")
            samples = numpy.fromfile(out_raw, dtype="<i2")
        self.assertEqual(len(samples) % 1024, 0, "whole blocks of eight-channel frames")
        frames = samples.reshape(-1, 8)
        sounding = [c for c in range(8) if frames[:, c].any()]
        # Straight ahead is the first speaker's direction: only its channel plays.
        self.assertEqual(sounding, [0])
        self.assertGreaterEqual(numpy.count_nonzero(frames[:, 0]), 20 * 128 * 0.9)
        self.assertGreater(numpy.abs(frames[:, 0]).max(), 16000)


if __name__ == "__main__":
    unittest.main()
