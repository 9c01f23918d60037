#!/usr/bin/env python3
"""The README's first session, spoken from Python with pyliblo.

    python3 examples/pyliblo_session.py [--host HOST] [--port PORT] [--seconds S]

HOST and PORT default to $DORVU_HOST and $DORVU_PORT, else localhost 5900.
pyliblo is Debian's python3-liblo.

The session creates a listener and a tone, sets the tone's place, frequency
and attenuation, plays it for S seconds, asks the server how it is doing,
moves the tone to the other side for S seconds, stops it and removes the
tone and the listener. It writes slash addresses ("/server") from one
socket, so the server answers "/client" to that same socket: no second port
is needed, and other clients on this host keep their own replies.
"""
import argparse
import os
import sys
import time

import liblo


class Dorvu:
    """One socket that sends to the server and hears its replies."""

    def __init__(self, host, port, timeout):
        self.target = liblo.Address(host, port)
        self.timeout = timeout
        self.socket = liblo.Server()  # any free port; the replies come back to it
        self.replies = []
        self.socket.add_method("/client", None, self._reply)

    def _reply(self, path, args):
        self.replies.append(args)

    def send(self, address, *args):
        self.socket.send(self.target, address, *args)

    def ask(self, word, *command):
        """Sends "/server" command and returns the arguments of the first
        "/client" reply that begins with `word`."""
        self.send("/server", *command)
        deadline = time.monotonic() + self.timeout
        while True:
            for i, args in enumerate(self.replies):
                if args and args[0] == word:
                    del self.replies[i]
                    return args[1:]
            left = deadline - time.monotonic()
            if left <= 0:
                sys.exit(f"no \"{word}\" reply from the server at "
                         f"{self.target.hostname}:{self.target.port} within {self.timeout} s")
            self.socket.recv(int(min(left, 0.5) * 1000) + 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default=os.environ.get("DORVU_HOST", "localhost"))
    parser.add_argument("--port", type=int, default=int(os.environ.get("DORVU_PORT", "5900")))
    parser.add_argument("--seconds", type=float, default=2.0, help="how long each part plays")
    parser.add_argument("--timeout", type=float, default=10.0,
                        help="how long to wait for each reply, in seconds")
    options = parser.parse_args()

    dorvu = Dorvu(options.host, options.port, options.timeout)
    dorvu.ask("pong", "ping")
    print("pong")
    (listener,) = dorvu.ask("handle", "listener")
    print(f"listener {listener}")
    (tone,) = dorvu.ask("handle", "tone", listener)
    print(f"tone {tone}")

    dorvu.send("/object", tone, "position", 3.0, 0.0, -4.0)
    dorvu.send("/object", tone, "frequency", 440.0)
    dorvu.send("/object", tone, "attenuation", 2)
    dorvu.send("/object", tone, "play")
    status = dorvu.ask("status", "status")
    print("status " + " ".join(f"{value:g}" if isinstance(value, float) else str(value)
                               for value in status))
    time.sleep(options.seconds)

    dorvu.send("/object", tone, "position", -3.0, 0.0, -4.0)
    print("moved to -3 0 -4")
    time.sleep(options.seconds)

    dorvu.send("/object", tone, "stop")
    dorvu.send("/object", tone, "kill")
    dorvu.send("/listener", listener, "kill")
    print("stopped")


if __name__ == "__main__":
    main()
