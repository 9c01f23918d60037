"""The control protocol spoken with the real binary by a client over UDP."""
import socket
import struct
import unittest

from dorvu_harness import DorvuProcess, encode_message


class ProtocolTest(unittest.TestCase):
    def setUp(self):
        self.d = DorvuProcess("outputfile out.wav\nrealtime 1\n")

    def later_errors(self):
        """Standard error without the start-up lines about the missing audio input."""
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
        self.assertEqual(sender[0], "127.0.0.1")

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
