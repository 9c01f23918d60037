"""Clients as users run them against the real binary: a slash-form client
on one socket, and the status tool."""
import os
import socket
import subprocess
import unittest

from dorvu_harness import DorvuProcess, decode_message, encode_message

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tools/dorvu-top")


class ClientsTest(unittest.TestCase):
    def setUp(self):
        self.d = DorvuProcess("outputfile out.wav\nrealtime 1\n")

    def tearDown(self):
        self.d.close()

    def test_a_slash_client_hears_back_on_its_own_socket_from_the_server_port(self):
        client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        client.bind(("127.0.0.1", 0))
        client.settimeout(5)
        self.addCleanup(client.close)
        replies = []
        for message in (("/server", "ping"), ("/server", "listener"), ("/server", "tone", 1)):
            client.sendto(encode_message(*message), ("127.0.0.1", self.d.port))
            data, sender = client.recvfrom(65536)
            self.assertEqual(sender, ("127.0.0.1", self.d.port))
            replies.append(decode_message(data))
        self.assertEqual(replies, [("/client", ["pong"]), ("/client", ["handle", 1]),
                                   ("/client", ["handle", 1])])

    def test_the_status_tool_prints_the_servers_state(self):
        listener = self.d.create("listener")
        tone = self.d.create("tone", listener)
        self.d.create("whitenoise", listener)
        self.d.send("object", tone, "play")
        self.d.ping()
        shown = subprocess.run([TOP, "--port", str(self.d.port), "--count", "1"],
                               capture_output=True, text=True, timeout=30)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        lines = shown.stdout.splitlines()
        self.assertEqual(lines[0].split("    ")[0], f"dorvu at 127.0.0.1:{self.d.port}")
        self.assertEqual(lines[1], "objects   1 listeners, 2 sounds, 1 playing")
        self.assertRegex(lines[2], r"^passes    \d+, each 46440 us of audio$")
        self.assertRegex(lines[3], r"^pass work \d+\.\d us mean, \d+\.\d us longest")
        self.assertEqual(lines[4], "output    0 underflows")
        self.assertRegex(lines[5], r"^datagrams \d+ received, 0 malformed, 0 unknown, "
                                   r"0 dropped by the kernel$")


if __name__ == "__main__":
    unittest.main()
