"""Start-up, configuration, replies and stopping of the real binary."""
import unittest

from dorvu_harness import DorvuProcess, SIGINT, SIGTERM, read_wav


class StartupTest(unittest.TestCase):
    def test_ping_pong_and_kill(self):
        with DorvuProcess("outputfile out.wav\nrealtime 0\n") as d:
            self.assertEqual(d.ping(), ("client", ["pong"]))
            self.assertEqual(d.stop(), 0)
            rate, channels, frames = read_wav(d.path("out.wav"))
            self.assertEqual((rate, channels), (22050, 1))
            self.assertGreater(len(frames), 0)
            self.assertEqual(len(frames) % 1024, 0)
            self.assertFalse(frames.any(), "an empty table plays silence")


if __name__ == "__main__":
    unittest.main()
