"""Spatialized sound through the real binary: a client creates a listener
and a tone over UDP, places the tone, and the WAV file that the server writes
shows a 1000 Hz sine at the levels the speaker layout gives it."""
import time
import unittest

import numpy

from dorvu_harness import DorvuProcess, dominant_frequency, read_wav

FULL_SCALE_RMS = 32768 / numpy.sqrt(2)
STEREO = "spatialization stereo\nspeaker -1 0 -1\nspeaker 1 0 -1\n"
QUAD = ("spatialization quad\nspeaker -1 0 -1\nspeaker 1 0 -1\n"
        "speaker 1 0 1\nspeaker -1 0 1\n")


def levels(frames):
    """RMS of each channel as a fraction of a full-scale sine's."""
    return numpy.sqrt(numpy.mean(frames.astype(numpy.float64) ** 2, axis=0)) / FULL_SCALE_RMS


def plateaus(frames, block, expected, tolerance=0.01):
    """Indices of the blocks whose channel levels all lie within `tolerance`
    of `expected`."""
    count = len(frames) // block
    return [b for b in range(count)
            if numpy.all(numpy.abs(levels(frames[b * block:(b + 1) * block]) - expected)
                         < tolerance)]


class SpatialTest(unittest.TestCase):
    def test_stereo_tone_glides_left_centre_right(self):
        with DorvuProcess(STEREO + "outputfile out.wav\nrealtime 1\n") as d:
            listener = d.create("listener")
            tone = d.create("tone", listener)
            d.send("object", tone, "position", -10.0, 0.0, -5.0)
            d.send("object", tone, "play")
            time.sleep(1.5)
            for x in (0.0, 10.0):
                d.send("object", tone, "position", x, 0.0, -5.0)
                time.sleep(1.5)
            self.assertEqual(d.stop(), 0)
            rate, channels, frames = read_wav(d.path("out.wav"))
        self.assertEqual((rate, channels), (22050, 2))
        block = 512
        half = numpy.sqrt(0.5)
        places = {"left": [1.0, 0.0], "centre": [half, half], "right": [0.0, 1.0]}
        found = {name: plateaus(frames, block, numpy.array(level))
                 for name, level in places.items()}
        for name, blocks in found.items():
            # About a second at each place once the glide has settled.
            self.assertGreater(len(blocks), 25, f"{name}: {blocks}")
        self.assertLess(max(found["left"]), min(found["centre"]))
        self.assertLess(max(found["centre"]), min(found["right"]))
        # Each place plays the 1000 Hz sine; the silent channel is exactly 0.
        for name, blocks in found.items():
            segment = frames[blocks[5] * block:blocks[-5] * block]
            loud = 0 if name == "left" else 1
            self.assertAlmostEqual(dominant_frequency(segment[:, loud], rate), 1000.0, delta=3.0)
            if name != "centre":
                self.assertFalse(segment[:, 1 - loud].any(), name)

    def test_quad_and_mono_place_the_tone(self):
        cases = [
            # layout, position, attenuation, expected levels
            (QUAD, (-3.0, 0.0, -3.0), 0, [0.75, 0.0, 0.0, 0.0]),
            (QUAD, (0.0, 0.0, -4.0), 0, [0.6036, 0.6036, 0.0, 0.0]),
            ("", (3.0, 0.0, -4.0), 1, [0.5]),  # model 1 at 5 units
        ]
        for layout, position, attenuation, expected in cases:
            with self.subTest(layout=layout.split("\n")[0], position=position):
                with DorvuProcess(layout + "soundfilter 1\noutputfile out.wav\n") as d:
                    listener = d.create("listener")
                    tone = d.create("tone", listener)
                    d.send("object", tone, "attenuation", attenuation)
                    d.send("object", tone, "position", *position)
                    d.send("object", tone, "play")
                    time.sleep(0.6)
                    self.assertEqual(d.stop(), 0)
                    rate, channels, frames = read_wav(d.path("out.wav"))
                self.assertEqual(channels, len(expected))
                tail = frames[-8192:]
                numpy.testing.assert_allclose(levels(tail), expected, atol=0.01)
                self.assertAlmostEqual(dominant_frequency(tail[:, 0], rate), 1000.0, delta=3.0)

    def test_values_that_are_not_finite_are_refused_and_the_tone_plays_on(self):
        nan, inf = float("nan"), float("inf")
        with DorvuProcess(STEREO + "outputfile out.wav\nrealtime 1\n") as d:
            listener = d.create("listener")
            tone = d.create("tone", listener)
            d.send("object", tone, "position", -10.0, 0.0, -5.0)
            d.send("object", tone, "play")
            d.send("listener", listener, "position", nan, 0.0, 0.0)
            d.send("object", tone, "position", 0.0, -inf, 0.0)
            d.send("object", tone, "amplitude", nan)
            d.send("object", tone, "frequency", inf)
            time.sleep(1.0)
            self.assertEqual(d.stop(), 0)
            rate, channels, frames = read_wav(d.path("out.wav"))
            stdout = d.stdout()
        for line in (f'WARNING: listener {listener} refused "position"',
                     f'WARNING: sound {tone} refused "position"',
                     f'WARNING: sound {tone} refused "amplitude"',
                     f'WARNING: sound {tone} refused "frequency"'):
            self.assertIn(line + ": a value is not finite; it keeps its last values\n", stdout)
        tail = frames[-8192:]
        numpy.testing.assert_allclose(levels(tail), [1.0, 0.0], atol=0.01)
        self.assertAlmostEqual(dominant_frequency(tail[:, 0], rate), 1000.0, delta=3.0)


if __name__ == "__main__":
    unittest.main()
