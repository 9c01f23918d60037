"""The control protocol spoken with the real binary by a client over UDP."""
import socket
import struct
import time
import unittest

from dorvu_harness import DorvuProcess, encode_message


class ProtocolTest(unittest.TestCase):
    def setUp(self):
        self.d = DorvuProcess("outputfile out.wav\nrealtime 1\n")

    def later_errors(self):
        """Standard error without the line about the missing audio input."""
        lines = self.d.stderr().splitlines(keepends=True)
        return "".join(line for line in lines
                       if not line.startswith("ERROR: cannot open the audio input"))

    def tearDown(self):
        self.d.close()

    def sync(self):
        """Datagrams are handled in order: once "pong" is back, all sent before it were."""
        self.assertEqual(self.d.ping(), ("client", ["pong"]))

    def test_pong_comes_from_the_server_to_the_port_above(self):
        self.d.send("server", "ping")
        self.d.reply_socket.settimeout(5)
        data, sender = self.d.reply_socket.recvfrom(65536)
        self.assertEqual(data, encode_message("client", "pong"))
        self.assertEqual(self.d.reply_socket.getsockname()[1], self.d.port + 1)
        # From the server's own port: a ping opens no socket of its own.
        self.assertEqual(sender, ("127.0.0.1", self.d.port))

    def test_pong_after_1500_sample_sounds(self):
        # A ping needs no descriptor of its own, so the server answers
        # however many sample sounds hold files.
        d = self.d
        with open(d.path("take.raw"), "wb") as f:
            f.write(bytes(4096))
        for _ in range(15):
            for _ in range(100):
                d.send("server", "sample", "take.raw", 0)  # listener 0: no creation reply
            self.sync()
        self.assertEqual(d.stop(), 0)

    def test_unknown_commands_addresses_and_handles_are_reported_exactly(self):
        d = self.d
        d.send("server", "bogus")
        d.send("Server", "ping")
        d.send("/server", "ping")
        d.send("object", 99, "play")
        d.send("listener", 42, "position", 1.0, 2.0, 3.0)
        self.sync()
        self.assertIsNone(d.receive(timeout=0.2), "the misspelt addresses got no answer")
        self.assertEqual(d.stop(), 0)
        self.assertEqual(self.later_errors(), "ERROR: dorvuServer received unkown message 'bogus'\n")
        self.assertIn("WARNING: failed to find sound with handle 99\n"
                      "WARNING: failed to find listener with handle 42\n", d.stdout())

    def test_a_session_creates_resets_and_stops(self):
        d = self.d
        self.sync()
        listener = d.create("listener")
        tone = d.create("tone", listener)
        noise = d.create("WhiteNoise", listener)
        self.assertEqual((listener, tone, noise), (1, 1, 2))
        d.send("object", tone, "play")
        d.send("server", "gain", 0.5)
        d.send("server", "path", "sounds")
        d.send("server", "reset")
        d.send("object", tone, "stop")
        self.sync()
        # After the reset the tone is gone and handles go on.
        self.assertEqual(d.create("listener"), 2)
        self.assertEqual(d.create("tone", 2), 3)
        self.assertEqual(d.stop(), 0)
        self.assertEqual(self.later_errors(), "")
        self.assertIn(f"WARNING: failed to find sound with handle {tone}\n", d.stdout())

    def test_garbage_is_dropped_with_a_line_and_the_server_answers(self):
        d = self.d
        self.sync()
        garbage = [
            b"server\0\0,s\0\0pin",                      # size not a multiple of 4
            b"serverxx",                                 # unterminated address
            b"server\0\0,b\0\0" + struct.pack(">I", 0x7FFFFFF0),  # oversized blob
            b"server\0\0,[s]\0\0\0\0ping\0\0\0\0",       # array
            encode_message("server", "gain"),            # missing argument
            encode_message("server", "gain", "loud"),    # wrong type
            b"\xff" * 64,
        ]
        for data in garbage:
            d.send_raw(data)
        self.sync()
        self.assertEqual(d.stop(), 0)
        warnings = [line for line in d.stdout().splitlines() if line.startswith("WARNING: ")
                    and not line.startswith("WARNING: the receive queue holds ")]
        self.assertEqual(len(warnings), len(garbage), warnings)
        self.assertTrue(all("dorvuServer dropped" in w for w in warnings), warnings)
        self.assertEqual(self.later_errors(), "")

    def test_a_60_hz_stream_with_pings_at_the_default_intake(self):
        # A head tracker: two seconds of positions at 60 Hz, a ping every
        # tenth. One message per pass once left most pings unanswered for
        # seconds; now each comes back within a pass or two (46 ms each).
        d = self.d
        listener = d.create("listener")
        unanswered = []
        for i in range(120):
            d.send("listener", listener, "position", float(i), 0.0, 0.0)
            if i % 10 == 9 and d.request("server", "ping", timeout=1.0) != ("client", ["pong"]):
                unanswered.append(i)
            time.sleep(1 / 60)
        self.assertEqual(unanswered, [])
        self.assertEqual(d.stop(), 0)

    def test_client_text_reaches_the_console_escaped(self):
        d = self.d
        listener = d.create("listener")
        d.create("sample", "a\nWARNING: forged\x1b[2J.wav", listener)
        d.send("server", "\x1b]0;title\x07")
        self.sync()
        self.assertEqual(d.stop(), 0)
        self.assertIn('WARNING: sample file "a\\nWARNING: forged\\x1b[2J.wav" not found in '
                      'path ""\n', d.stdout())
        self.assertIn("ERROR: dorvuServer received unkown message '\\x1b]0;title\\x07'\n",
                      self.later_errors())
        console = d.stdout() + d.stderr()
        self.assertNotIn("\x1b", console)
        self.assertFalse([line for line in console.splitlines()
                          if line.startswith("WARNING: forged")])

    def test_replies_before_a_ping_go_to_the_sender(self):
        # No "ping" first: the client still learns its handles.
        listener = self.d.create("listener")
        self.assertEqual(self.d.create("amplitude", listener), 1)
        self.d.send("object", 1, "getamplitude")
        address, args = self.d.receive()
        self.assertEqual(address, "object")
        self.assertEqual(args[:2], [1, "amplitude"])


if __name__ == "__main__":
    unittest.main()
