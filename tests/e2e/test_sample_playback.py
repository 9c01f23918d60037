"""Sample files played by the real binary into its output file."""
import os
import struct
import unittest

import numpy

from dorvu_harness import DorvuProcess, read_wav, wav_bytes

BLOCK = 1024


def tune(frames=5000):
    """A mono signal without a single zero sample, so that its start shows."""
    samples = ((numpy.arange(frames) * 389) % 20000 - 10000).astype(numpy.int16)
    samples[samples == 0] = 1
    return samples


class SamplePlaybackTest(unittest.TestCase):
    def play_to_the_end(self, d, name):
        """Creates a listener and a sample sound, plays it and waits for its end."""
        listener = d.create("listener")
        sound = d.create("sample", name, listener)
        d.send("object", sound, "play")
        self.assertEqual(d.receive(timeout=10.0), ("object", [sound, "stop"]))
        return sound

    def test_a_file_plays_to_its_end_sample_for_sample(self):
        samples = tune()
        with DorvuProcess("outputfile out.wav\n", files={"tune.wav": wav_bytes(samples)}) as d:
            self.play_to_the_end(d, "tune.wav")
            # A few more blocks of silence after the end.
            self.assertEqual(d.ping(), ("client", ["pong"]))
            self.assertEqual(d.stop(), 0)
            rate, channels, frames = read_wav(d.path("out.wav"))
            stderr = d.stderr()
        self.assertEqual((rate, channels), (22050, 1))
        out = frames[:, 0]
        start = int(numpy.flatnonzero(out)[0])
        # Playback starts with a block, copies the file and ends with a
        # silent tail; nothing plays after.
        self.assertEqual(start % BLOCK, 0)
        numpy.testing.assert_array_equal(out[start:start + len(samples)], samples)
        self.assertFalse(out[start + len(samples):].any())
        self.assertGreater(len(out), start + len(samples))
        self.assertNotIn("sample file", stderr)

    def test_the_search_path_finds_a_file_in_a_subdirectory(self):
        # One message per pass: "play" comes a pass after the file was made,
        # once the reader has had a pass to open it.
        with DorvuProcess("outputfile out.wav\nmessagesperpass 1\n") as d:
            os.makedirs(d.path("sounds"))
            with open(d.path("sounds/inner.wav"), "wb") as f:
                f.write(wav_bytes(tune(2000)))
            d.send("server", "path", "sounds")
            self.play_to_the_end(d, "inner.wav")
            self.assertEqual(d.stop(), 0)
            stdout = d.stdout()
            stderr = d.stderr()
        self.assertNotIn("WARNING", stdout)
        self.assertNotIn("sample file", stderr)

    def test_a_missing_file_is_reported_with_its_warning_and_error_lines(self):
        with DorvuProcess("") as d:
            listener = d.create("listener")
            d.create("sample", "nothere.wav", listener)
            d.send("server", "path", "sounds")
            d.send("server", "path", "more")
            sound = d.create("sample", "nothere.wav", listener)
            # The sound exists and answers, but never plays.
            d.send("object", sound, "play")
            self.assertEqual(d.ping(), ("client", ["pong"]))
            self.assertEqual(d.stop(), 0)
            stdout = d.stdout().splitlines()
            stderr = [line for line in d.stderr().splitlines()
                      if not line.startswith(("Audio File Library:",
                                              "ERROR: audio file library: "))]
        warnings = [line for line in stdout if line.startswith("WARNING")]
        self.assertEqual(warnings, [
            'WARNING: sample file "nothere.wav" not found in path ""',
            'WARNING: sample file "sounds/nothere.wav" not found in path "sounds:more"',
        ])
        first = stderr.index('ERROR: failed to open sample file "nothere.wav"')
        self.assertEqual(stderr[first + 1], "afOpenFile: No such file or directory")
        second = stderr.index('ERROR: failed to open sample file "sounds/nothere.wav"')
        self.assertEqual(stderr[second + 1], "afOpenFile: No such file or directory")

    def test_a_file_the_library_would_hang_on_is_refused_at_once(self):
        # A RIFF length of 2^31 on a small file: the audio file library would
        # walk the missing two gigabytes for minutes before answering.
        data = bytearray(wav_bytes(tune(100)))
        data[4:8] = struct.pack("<I", 0x80000000)
        with DorvuProcess("", files={"hang.wav": bytes(data)}) as d:
            listener = d.create("listener")
            sound = d.create("sample", "hang.wav", listener)
            d.send("object", sound, "play")
            self.assertEqual(d.ping(), ("client", ["pong"]))
            self.assertEqual(d.stop(), 0)
            stderr = d.stderr().splitlines()
        self.assertIn('ERROR: failed to open sample file "hang.wav"', stderr)
        self.assertTrue(any(line.startswith('ERROR: "hang.wav" is malformed: its RIFF length runs')
                            for line in stderr), stderr)


if __name__ == "__main__":
    unittest.main()
