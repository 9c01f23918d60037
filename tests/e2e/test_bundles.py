"""Bundles sent to the real binary by a client with raw sockets, its output
written with `realtime 1` to a WAV file: a bundle's messages all apply in one
block, in order; a bundle for a later time starts its tone at the first block
that starts at or after that time; bundles sent out of order apply in the
order of their time tags. Each bundle asks "server" "time" as its last
message, so the reply names the block (pass) that applied it and the NTP
time at which that block started: the expected place in the WAV comes from
the server's pass clock, never from the test's own sleeps."""
import time
import unittest

from dorvu_harness import (DorvuProcess, dominant_frequency, encode_bundle, encode_message,
                           ntp_time, read_wav)

AT_ONCE = 1
BLOCK = 1024  # frames of a mono block
TIME = encode_message("server", "time")


class BundlesTest(unittest.TestCase):
    def setUp(self):
        self.d = DorvuProcess("outputfile out.wav\nrealtime 1\n")
        self.addCleanup(self.d.close)

    def applied_at(self):
        """(pass, NTP start of that pass) from the next "time" reply."""
        reply = self.d.receive(timeout=10)
        self.assertIsNotNone(reply)
        address, args = reply
        self.assertEqual((address, args[0]), ("client", "time"))
        seconds, fraction = args[2] & 0xFFFFFFFF, args[3] & 0xFFFFFFFF
        return args[1], (seconds << 32) | fraction

    def output(self):
        """The mono output, once the server has stopped."""
        self.assertEqual(self.d.stop(), 0)
        rate, channels, frames = read_wav(self.d.path("out.wav"))
        self.assertEqual((rate, channels), (22050, 1))
        return frames[:, 0].astype(float)

    def first_sound(self, samples):
        return int((abs(samples) > 0).argmax())

    def test_an_immediate_bundle_applies_all_its_messages_in_one_block_in_order(self):
        # The tone is made, played and tuned, and the noise made, in one
        # bundle: each message needs those before it.
        self.d.send_raw(encode_bundle(
            AT_ONCE,
            encode_message("server", "listener"),
            encode_message("server", "tone", 1),
            encode_message("server", "whitenoise", 1),
            encode_message("object", 1, "position", 0.0, 0.0, -1.0),
            encode_message("object", 1, "frequency", 880.0),
            encode_message("object", 1, "play"),
            TIME))
        self.assertEqual([self.d.receive(timeout=10) for _ in range(3)],
                         [("client", ["handle", 1]), ("client", ["handle", 1]),
                          ("client", ["handle", 2])])
        applied, _ = self.applied_at()
        self.d.ping()
        samples = self.output()
        self.assertEqual(self.first_sound(samples) // BLOCK, applied)
        tone = samples[applied * BLOCK:(applied + 4) * BLOCK]
        self.assertAlmostEqual(dominant_frequency(tone, 22050), 880.0, delta=15.0)

    def test_a_bundle_half_a_second_ahead_starts_its_tone_at_the_first_block_from_then(self):
        listener = self.d.create("listener")
        tone = self.d.create("tone", listener)
        self.d.send("object", tone, "position", 0.0, 0.0, -1.0)
        due = ntp_time(time.time() + 0.5)
        self.d.send_raw(encode_bundle(due, encode_message("object", tone, "play"), TIME))
        applied, started = self.applied_at()
        # Not a block early; and late only by what a stalled machine costs.
        self.assertGreaterEqual(started, due)
        self.assertLess((started - due) / (1 << 32), 2.0)
        self.d.ping()
        samples = self.output()
        self.assertEqual(self.first_sound(samples) // BLOCK, applied)

    def test_bundles_sent_out_of_order_apply_in_time_tag_order(self):
        listener = self.d.create("listener")
        tone = self.d.create("tone", listener)
        self.d.send("object", tone, "position", 0.0, 0.0, -1.0)
        now = time.time()
        burst = [(0.6, 660.0), (0.2, 440.0), (0.4, 550.0)]
        for ahead, hz in burst:
            self.d.send_raw(encode_bundle(
                ntp_time(now + ahead),
                encode_message("object", tone, "frequency", hz),
                encode_message("object", tone, "play"),
                TIME))
        # The replies come in the order the bundles applied. A machine that
        # stalls for longer than 0.2 s may apply two in one block.
        passes = [self.applied_at()[0] for _ in burst]
        self.assertEqual(passes, sorted(passes))
        self.d.ping()
        samples = self.output()
        self.assertEqual(self.first_sound(samples) // BLOCK, passes[0])
        # From each block that applied a bundle to the next, the tone plays
        # that bundle's frequency: 440, 550, then 660 Hz.
        ends = passes[1:] + [passes[2] + 4]
        for begin, end, hz in zip(passes, ends, (440.0, 550.0, 660.0)):
            if begin < end:
                stretch = samples[begin * BLOCK:end * BLOCK]
                self.assertAlmostEqual(dominant_frequency(stretch, 22050), hz, delta=25.0)


if __name__ == "__main__":
    unittest.main()
