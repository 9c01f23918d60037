"""Binaural and speaker-array rendering through the real binary: a client
places a tone and turns its listener's head over UDP, and the WAV file that
the server writes is checked from outside with numpy."""
import math
import time
import unittest

import numpy

from dorvu_harness import DorvuProcess, read_wav, speaker_ring

RATE = 22050


def db(a, b):
    return 20 * math.log10(a / b)


def rms(x):
    return float(numpy.sqrt(numpy.mean(x.astype(numpy.float64) ** 2)))


def lag(a, b, max_lag):
    """Samples by which b trails a, from the peak of their cross correlation."""
    a = a.astype(numpy.float64)
    b = b.astype(numpy.float64)
    n = len(a)
    best = max(range(-max_lag, max_lag + 1),
               key=lambda k: numpy.dot(a[max(0, -k):n - max(0, k)], b[max(0, k):n - max(0, -k)]))
    return best


def block_now(d):
    """The block the server is at: every block before it is in the output."""
    address, args = d.request("server", "time")
    assert (address, args[0]) == ("client", "time"), (address, args)
    return args[1]


def play_blocks(d, count):
    """Waits until `count` more blocks have been played, however slowly the
    server runs (a sanitizer build may run slower than real time); returns
    the block it waited from."""
    start = block_now(d)
    while block_now(d) < start + count:
        time.sleep(0.05)
    return start


def blocks(frames, first, end, frames_per_block):
    return frames[first * frames_per_block:end * frames_per_block]


def turn_head_right(test, d, listener, before, after):
    """Plays `before` blocks, turns the listener's head 90 degrees to the
    right, plays `after` blocks and stops the server. Returns the block the
    playing was counted from, the block of the turn, the console and the WAV."""
    begun = play_blocks(d, before)
    turn = play_blocks(d, 0)
    d.send("listener", listener, "orientation", -90.0, 0.0, 0.0)
    play_blocks(d, after)
    test.assertEqual(d.stop(), 0)
    return begun, turn, d.stdout(), read_wav(d.path("out.wav"))


class HrtfTest(unittest.TestCase):
    def test_a_tone_ahead_moves_to_the_left_ear_when_the_head_turns_right(self):
        with DorvuProcess("spatialization hrtf\noutputfile out.wav\nrealtime 1\n") as d:
            d.wait_for_output("DORVU: HRTF set", timeout=60)
            listener = d.create("listener")
            tone = d.create("tone", listener)
            d.send("object", tone, "frequency", 300.0)
            d.send("object", tone, "position", 0.0, 0.0, -5.0)
            d.send("object", tone, "play")
            # A tenth of a second for the glide to its place, then 40 blocks.
            begun, turn, stdout, (rate, channels, frames) = turn_head_right(
                self, d, listener, 50, 60)
        self.assertIn("Using HRTF spatialization with 0 speakers on 2 channels\n", stdout)
        self.assertEqual((rate, channels), (RATE, 2))
        ahead = blocks(frames, begun + 10, turn, 512)
        turned = blocks(frames, turn + 20, turn + 60, 512)
        self.assertGreater(rms(ahead[:, 0]), 100)
        # Ahead both ears alike; turned, the left ear is louder and leads.
        self.assertLess(abs(db(rms(ahead[:, 0]), rms(ahead[:, 1]))), 2.0)
        self.assertGreater(db(rms(turned[:, 0]), rms(turned[:, 1])), 3.0)
        self.assertTrue(8 <= lag(turned[:, 0], turned[:, 1], 30) <= 24,
                        lag(turned[:, 0], turned[:, 1], 30))

    def test_a_set_that_cannot_be_read_falls_back_to_virtual_stereo_speakers(self):
        with DorvuProcess("spatialization hrtf\nhrtf missing.sofa\n"
                          "outputfile out.wav\nrealtime 1\n") as d:
            listener = d.create("listener")
            tone = d.create("tone", listener)
            d.send("object", tone, "position", -5.0, 0.0, 0.0)
            d.send("object", tone, "play")
            time.sleep(1.5)
            self.assertEqual(d.stop(), 0)
            stdout, stderr = d.stdout(), d.stderr()
            rate, channels, frames = read_wav(d.path("out.wav"))
        self.assertIn('ERROR: cannot use the HRTF set "missing.sofa": No such file or directory\n',
                      stderr)
        self.assertIn("DORVU: no HRTF set: stereo panning between virtual speakers at -30 and "
                      "+30 degrees instead\n", stdout)
        self.assertEqual(channels, 2)
        # Fully to the left, beyond the left virtual speaker: the left only.
        tail = frames[-RATE // 2:]
        self.assertGreater(rms(tail[:, 0]), 1000)
        self.assertEqual(rms(tail[:, 1]), 0.0)


class ArrayTest(unittest.TestCase):
    def test_eight_speakers_each_on_its_channel_and_the_head_turns_the_scene(self):
        with DorvuProcess("spatialization array\n" + speaker_ring(8) +
                          "outputfile out.wav\nrealtime 1\n") as d:
            listener = d.create("listener")
            tone = d.create("tone", listener)
            d.send("object", tone, "position", 0.0, 0.0, -5.0)
            d.send("object", tone, "play")
            # Blocks of 128 frames: 200 are about 1.2 s.
            begun, turn, stdout, (rate, channels, frames) = turn_head_right(
                self, d, listener, 200, 300)
        self.assertIn("Using Array spatialization with 8 speakers on 8 channels\n", stdout)
        self.assertEqual((rate, channels), (RATE, 8))
        frames_per_block = 1024 // 8
        ahead = blocks(frames, begun + 80, turn, frames_per_block)
        turned = blocks(frames, turn + 200, turn + 300, frames_per_block)
        levels_ahead = [rms(ahead[:, c]) for c in range(8)]
        levels_turned = [rms(turned[:, c]) for c in range(8)]
        # Straight ahead: speaker 0 alone; turned right: the speaker at the
        # left (90 degrees counter-clockwise, speaker 2) alone.
        self.assertGreater(levels_ahead[0], 1000)
        self.assertEqual([c for c in range(8) if levels_ahead[c] > 0], [0], levels_ahead)
        self.assertGreater(levels_turned[2], 1000)
        self.assertEqual([c for c in range(8) if levels_turned[c] > 0], [2], levels_turned)


if __name__ == "__main__":
    unittest.main()
