"""Start-up, configuration, stopping and the output file of the real binary."""
import datetime
import os
import re
import socket
import tempfile
import time
import unittest

from dorvu_harness import BINARY, DorvuProcess, SIGINT, SIGTERM, read_wav

BLOCK = 1024
BANNER = re.compile(r"dorvu \(tavrin sound server\) - Version 0\.6\.1 - Compiled "
                    r"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([ 1-3]\d) (\d{4})")
# On a machine without a sound card PortAudio finds no device.
INPUT_MISSING = re.compile(r"ERROR: cannot open the audio input \(1 channels at 22050 Hz\): .+; "
                           r"every read of the input reports no data")
OUTPUT_MISSING = re.compile(r"ERROR: cannot open the audio output \(1 channels at 22050 Hz\): .+; "
                            r"going on with a silent output paced by the clock")
UNPACED_OUTPUT_MISSING = re.compile(r"ERROR: cannot open the audio output \(1 channels at 22050 "
                                    r"Hz\): .+; going on with a silent output that runs unpaced")
STOPPED = re.compile(r"DORVU: stopped after (\d+) passes")


def stopped_passes(stdout):
    match = STOPPED.search(stdout)
    assert match, stdout
    return int(match.group(1))


class NotWaiting(DorvuProcess):
    """A process that is not expected to bind its port."""

    def wait_until_listening(self, timeout=0):
        pass


class StartupTest(unittest.TestCase):
    def test_console_holds_only_the_servers_own_lines(self):
        with DorvuProcess("") as d:
            self.assertEqual(d.ping(), ("client", ["pong"]))
            self.assertEqual(d.stop(), 0)
            # Where net.core.rmem_max is small and the server unprivileged,
            # it also says that its receive queue is smaller than it asked.
            out = [line for line in d.stdout().splitlines()
                   if not line.startswith("WARNING: the receive queue holds ")]
            err = d.stderr().splitlines()
        self.assertEqual(len(out), 4, out)
        banner = BANNER.fullmatch(out[0])
        self.assertTrue(banner, out[0])
        # The build date: the day right-aligned in two characters, and the
        # date the binary was built on (within a day, for a build at midnight).
        built = datetime.datetime.strptime(
            f"{banner.group(1)} {banner.group(2).strip()} {banner.group(3)}", "%b %d %Y").date()
        made = datetime.date.fromtimestamp(os.path.getmtime(BINARY))
        self.assertLessEqual(abs((made - built).days), 1, (built, made))
        self.assertEqual(out[1], "DORVU: Reading configuration file ./.dorvurc")
        self.assertEqual(out[2], "Using no spatialization with 0 speakers")
        self.assertTrue(STOPPED.fullmatch(out[3]), out[3])
        # One line for the output; the input's waits until something reads it.
        self.assertEqual(len(err), 1, err)
        self.assertTrue(OUTPUT_MISSING.fullmatch(err[0]), err[0])

    def test_without_a_sound_card_the_lines_say_what_happens(self):
        # The input's line comes once, when a meter first reads the input;
        # with realtime 0 the silent output runs unpaced and says so.
        with DorvuProcess("realtime 0\n") as d:
            meter = d.create("amplitude", d.create("listener"))
            self.assertEqual(d.stderr().count("ERROR: cannot open the audio input"), 0)
            d.send("object", meter, "play")
            d.wait_for_output("ERROR: cannot open the audio input", stream="stderr")
            self.assertEqual(d.ping(), ("client", ["pong"]))
            self.assertEqual(d.stop(), 0)
            err = d.stderr().splitlines()
        self.assertEqual(len(err), 2, err)
        self.assertTrue(UNPACED_OUTPUT_MISSING.fullmatch(err[0]), err[0])
        self.assertTrue(INPUT_MISSING.fullmatch(err[1]), err[1])

    def test_kill_and_signals_end_with_status_0_and_a_complete_file(self):
        for how in ("kill", SIGINT, SIGTERM):
            with self.subTest(how=how), DorvuProcess("outputfile out.wav\nrealtime 1\n") as d:
                self.assertEqual(d.ping(), ("client", ["pong"]))
                self.assertEqual(d.stop(how), 0)
                passes = stopped_passes(d.stdout())
                rate, channels, frames = read_wav(d.path("out.wav"))
                self.assertEqual((rate, channels), (22050, 1))
                self.assertEqual(os.path.getsize(d.path("out.wav")), 44 + 2 * len(frames))
                # Every pass wrote its block, the last one included.
                self.assertEqual(len(frames), passes * BLOCK)
                self.assertFalse(frames.any(), "an empty table plays silence")

    def test_unpaced_silent_output_is_whole_blocks(self):
        with DorvuProcess("outputfile out.wav\nrealtime 0\nspatialization quad\n") as d:
            self.assertEqual(d.ping(), ("client", ["pong"]))
            self.assertEqual(d.stop(), 0)
            passes = stopped_passes(d.stdout())
            rate, channels, frames = read_wav(d.path("out.wav"))
        self.assertEqual((rate, channels), (22050, 4))
        self.assertEqual(len(frames), passes * BLOCK // 4)
        self.assertGreater(passes, 0)
        self.assertFalse(frames.any())

    def test_realtime_output_keeps_pace_with_the_clock(self):
        # Loose on purpose: it shows that passes are paced at all, not how
        # well.
        with DorvuProcess("outputfile out.wav\nrealtime 1\nspatialization stereo\n") as d:
            start = time.monotonic()
            time.sleep(1.0)
            self.assertEqual(d.stop(), 0)
            elapsed = time.monotonic() - start
            rate, channels, frames = read_wav(d.path("out.wav"))
        played = len(frames) / rate
        self.assertEqual(channels, 2)
        self.assertGreater(played, 0.5 * elapsed)
        self.assertLess(played, 2.0 * elapsed + 0.5)

    def test_port_in_use_ends_with_status_1(self):
        blocker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        blocker.bind(("0.0.0.0", 0))
        port = blocker.getsockname()[1]
        try:
            with NotWaiting(f"udpport {port}\noutputfile out.wav\n") as d:
                self.assertEqual(d.process.wait(20), 1)
                err = d.stderr()
        finally:
            blocker.close()
        self.assertIn(f"ERROR: unable to bind udp socket to port {port}: Address already in use\n",
                      err)

    def test_home_file_is_read_before_the_current_one(self):
        home_file = "spatialization quad\nspeaker 1 0 1\nspeaker 1 0 -1\nspeaker -1 0 -1\nsrate 8000\n"
        # When HOMEPATH is set its directory holds the home file, and the
        # file in HOME is not read.
        not_read = "spatialization mono\nspeaker 0 0 1\nsrate 44100\n"
        with tempfile.TemporaryDirectory() as homepath:
            with open(os.path.join(homepath, ".dorvurc"), "w") as f:
                f.write(home_file)
            for variable in ("HOME", "HOMEPATH"):
                with self.subTest(variable=variable):
                    uses_homepath = variable == "HOMEPATH"
                    with DorvuProcess("spatialization stereo\noutputfile out.wav\nrealtime 1\n",
                                      home_config=not_read if uses_homepath else home_file,
                                      env={"HOMEPATH": homepath} if uses_homepath else {}) as d:
                        read_first = os.path.join(homepath if uses_homepath else d.home, ".dorvurc")
                        self.assertEqual(d.stop(), 0)
                        out = d.stdout().splitlines()
                        rate, channels, _ = read_wav(d.path("out.wav"))
                    # The current file's mode wins; the home file's speakers
                    # and rate stand, as the current file names none.
                    self.assertEqual(out[1:4], [f"DORVU: Reading configuration file {read_first}",
                                                "DORVU: Reading configuration file ./.dorvurc",
                                                "Using Stereo spatialization with 3 speakers"])
                    self.assertEqual((rate, channels), (8000, 2))


if __name__ == "__main__":
    unittest.main()
