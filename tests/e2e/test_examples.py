"""The client examples in examples/, run as the README tells a user to run
them, against the real binary: each creates a listener and a tone, reads both
handles back, plays the tone at 440 Hz, asks for the status, moves the tone
and removes what it made."""
import os
import re
import shutil
import socket
import subprocess
import unittest

import numpy

from dorvu_harness import DorvuProcess, dominant_frequency, read_wav

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../examples")
# Generous: Pd and Node start slowly on a loaded machine, and each session
# plays for a few seconds of its own.
EXAMPLE_TIMEOUT = 240


def free_udp_port():
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


class ExamplesTest(unittest.TestCase):
    def setUp(self):
        self.d = DorvuProcess("outputfile out.wav\nrealtime 1\n")

    def tearDown(self):
        self.d.close()

    def run_example(self, command, prefix="", env=None):
        """Runs one example to its end and checks what every example must
        show: the pong, both handles, a status taken while the tone plays,
        and a clean end; then that the server took every message and
        played the tone at the frequency the example set."""
        done = subprocess.run(command, cwd=EXAMPLES, capture_output=True, text=True,
                              timeout=EXAMPLE_TIMEOUT, env=env)
        printed = done.stdout + done.stderr
        context = f"{command}\nexit {done.returncode}\n{printed}\nserver:\n{self.d.stdout()}{self.d.stderr()}"
        self.assertEqual(done.returncode, 0, context)

        def line(pattern):
            found = re.search(rf"^{re.escape(prefix)}{pattern}$", printed, re.MULTILINE)
            self.assertIsNotNone(found, f"no line {pattern!r}:\n{context}")
            return found

        line("pong")
        self.assertEqual(line(r"listener (\d+)").group(1), "1", context)
        self.assertEqual(line(r"tone (\d+)").group(1), "1", context)
        status = line(r"status (.*)").group(1).split()
        fields = dict(zip(status[0::2], status[1::2]))
        self.assertEqual((fields["listeners"], fields["sounds"], fields["playing"]),
                         ("1", "1", "1"), context)
        line("moved to -3 0 -4")
        line("stopped")

        # Every message the example sent was taken as it came: a wrong type
        # or a wrong address would have given a WARNING.
        self.assertEqual(self.d.stop(), 0)
        console = self.d.stdout() + self.d.stderr()
        self.assertNotIn("WARNING", console)
        self.assertNotIn("ERROR", console)

        rate, _, frames = read_wav(self.d.path("out.wav"))
        played = frames[:, 0][numpy.abs(frames[:, 0]) > 64].astype(float)
        # The status reply proves that the pass that sent it played the tone,
        # so at least one whole block holds it.
        self.assertGreaterEqual(len(played), 512, context)
        self.assertAlmostEqual(dominant_frequency(played, rate), 440.0, delta=5.0)

    def test_python_with_pyliblo(self):
        self.run_example(["/usr/bin/python3", "pyliblo_session.py", "--host", "127.0.0.1",
                          "--port", str(self.d.port), "--seconds", "1", "--timeout", "60"])

    def test_pure_data_with_oscformat_and_oscparse(self):
        self.run_example(["pd", "-nogui", "-noaudio",
                          "-send", f"dorvu batch 127.0.0.1 {self.d.port}", "pd_session.pd"],
                         prefix="dorvu: ")

    def test_node_with_node_osc(self):
        self.run_example(["node", "node_osc_session.mjs", "--host", "127.0.0.1",
                          "--port", str(self.d.port), "--reply-port", str(free_udp_port()),
                          "--seconds", "1", "--timeout", "60"])

    # The dependency script does not install SuperCollider (its language
    # package pulls in Qt WebEngine), so this runs where a developer has it.
    @unittest.skipIf(shutil.which("sclang") is None, "SuperCollider's sclang is not installed")
    def test_supercollider_sclang(self):
        env = dict(os.environ, DORVU_HOST="127.0.0.1", DORVU_PORT=str(self.d.port),
                   QT_QPA_PLATFORM="offscreen", QTWEBENGINE_DISABLE_SANDBOX="1")
        self.run_example(["sclang", "sclang_session.scd"], env=env)


if __name__ == "__main__":
    unittest.main()
