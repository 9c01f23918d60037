"""Runs the real dorvu binary as a user would and talks to it over UDP.

Each DorvuProcess starts the binary in a temporary directory of its own, with
a .dorvurc that names a free port, an empty home directory, and whatever
configuration lines the test adds. The client half binds the reply port
(udpport + 1) and speaks OSC with bare-word addresses, as the server does.
"""
import io
import math
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import wave

BINARY = os.environ.get("DORVU_BINARY", os.path.join(os.path.dirname(__file__), "../../build/dorvu"))


def _pad(data):
    return data + b"\0" * (4 - len(data) % 4)


def encode_message(address, *args):
    """One OSC message: ints become int32, floats float32, strings strings."""
    tags = ","
    payload = b""
    for a in args:
        if isinstance(a, bool):
            raise TypeError("OSC booleans are not used here")
        if isinstance(a, int):
            tags += "i"
            payload += struct.pack(">i", a)
        elif isinstance(a, float):
            tags += "f"
            payload += struct.pack(">f", a)
        elif isinstance(a, str):
            tags += "s"
            payload += _pad(a.encode())
        else:
            raise TypeError(f"cannot encode {a!r}")
    return _pad(address.encode()) + _pad(tags.encode()) + payload


def encode_bundle(time_tag, *elements):
    """One OSC bundle: the time tag (NTP, 64 bits), then each element
    (encoded messages or bundles) with its size."""
    out = b"#bundle\0" + time_tag.to_bytes(8, "big")
    for element in elements:
        out += len(element).to_bytes(4, "big") + element
    return out


NTP_UNIX_OFFSET = 2208988800


def ntp_time(unix_seconds):
    """The NTP time (seconds since 1900, 32.32 fixed point) of a Unix time."""
    return int((unix_seconds + NTP_UNIX_OFFSET) * (1 << 32))


def unix_time(ntp):
    return ntp / (1 << 32) - NTP_UNIX_OFFSET


def _read_string(data, offset):
    end = data.index(b"\0", offset)
    text = data[offset:end].decode()
    return text, (end + 4) & ~3


def decode_message(data):
    """(address, [arguments]) of one OSC message."""
    address, offset = _read_string(data, 0)
    tags, offset = _read_string(data, offset)
    args = []
    for tag in tags[1:]:
        if tag == "i":
            args.append(struct.unpack_from(">i", data, offset)[0])
            offset += 4
        elif tag == "f":
            args.append(struct.unpack_from(">f", data, offset)[0])
            offset += 4
        elif tag == "s":
            text, offset = _read_string(data, offset)
            args.append(text)
        else:
            raise ValueError(f"unexpected type tag {tag!r}")
    return address, args


def free_port_pair():
    """A port P for the server and a socket bound to P + 1 for the replies."""
    for _ in range(200):
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        if port >= 65535:
            continue
        reply = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            reply.bind(("0.0.0.0", port + 1))
        except OSError:
            reply.close()
            continue
        return port, reply
    raise RuntimeError("no free port pair")


class DorvuProcess:
    """The server binary running in a temporary directory of its own."""

    def __init__(self, config="", home_config=None, files=None, env=None):
        self.dir = tempfile.mkdtemp(prefix="dorvu-e2e-")
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.port, self.reply_socket = free_port_pair()
        with open(os.path.join(self.dir, ".dorvurc"), "w") as f:
            f.write(f"udpport {self.port}\n{config}")
        if home_config is not None:
            with open(os.path.join(self.home, ".dorvurc"), "w") as f:
                f.write(home_config)
        for name, content in (files or {}).items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(content)
        run_env = {k: v for k, v in os.environ.items() if k != "HOMEPATH"}
        run_env["HOME"] = self.home
        run_env.update(env or {})
        self.stdout_path = os.path.join(self.dir, "stdout.txt")
        self.stderr_path = os.path.join(self.dir, "stderr.txt")
        self._stdout = open(self.stdout_path, "wb")
        self._stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen([os.path.abspath(BINARY)], cwd=self.dir, env=run_env,
                                        stdout=self._stdout, stderr=self._stderr)
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.wait_until_listening()

    def wait_until_listening(self, timeout=20.0):
        """Returns once the server's port is bound (datagrams sent earlier are lost)."""
        wanted = f":{self.port:04X} "
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open("/proc/net/udp") as f:
                if any(line.split()[1].endswith(wanted.strip()) for line in list(f)[1:]):
                    return
            if self.process.poll() is not None:
                break
            time.sleep(0.01)
        raise AssertionError(f"the server did not bind port {self.port}:\n"
                             f"stdout:\n{self.stdout()}\nstderr:\n{self.stderr()}")

    # -- files and console -------------------------------------------------
    def path(self, name):
        return os.path.join(self.dir, name)

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_for_output(self, text, timeout=10.0, stream="stdout"):
        deadline = time.monotonic() + timeout
        read = self.stdout if stream == "stdout" else self.stderr
        while time.monotonic() < deadline:
            if text in read():
                return
            if self.process.poll() is not None and text not in read():
                break
            time.sleep(0.01)
        raise AssertionError(f"{text!r} not on {stream} within {timeout} s:\n"
                             f"stdout:\n{self.stdout()}\nstderr:\n{self.stderr()}")

    # -- OSC ---------------------------------------------------------------
    def send(self, address, *args):
        self.send_raw(encode_message(address, *args))

    def send_raw(self, data):
        self.sender.sendto(data, ("127.0.0.1", self.port))

    def receive(self, timeout=5.0):
        """The next reply as (address, args); None when none came in time."""
        self.reply_socket.settimeout(timeout)
        try:
            data, _ = self.reply_socket.recvfrom(65536)
        except socket.timeout:
            return None
        return decode_message(data)

    def request(self, address, *args, timeout=5.0):
        self.send(address, *args)
        return self.receive(timeout)

    def create(self, *command):
        """Sends a creating "server" command and returns the handle replied."""
        reply = self.request("server", *command)
        assert reply is not None and reply[0] == "client" and reply[1][0] == "handle", reply
        return reply[1][1]

    def ping(self):
        return self.request("server", "ping")

    # -- ending ------------------------------------------------------------
    def stop(self, how="kill", timeout=20.0):
        """Stops the server by "server" "kill" or by a signal; returns its exit status."""
        if how == "kill":
            self.send("server", "kill")
        else:
            self.process.send_signal(how)
        try:
            return self.process.wait(timeout)
        finally:
            self._close_files()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._close_files()
        self.reply_socket.close()
        self.sender.close()
        if os.environ.get("DORVU_KEEP_E2E") is None:
            shutil.rmtree(self.dir, ignore_errors=True)

    def _close_files(self):
        self._stdout.close()
        self._stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wav_bytes(samples, rate=22050):
    """A mono 16-bit WAV file holding `samples` (a numpy array)."""
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.astype("<i2").tobytes())
    return out.getvalue()


def read_wav(path):
    """(rate, channels, list of frames) of a 16-bit WAV file, via numpy."""
    import numpy
    with wave.open(path, "rb") as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        assert width == 2, width
        data = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return rate, channels, data.reshape(-1, channels)


def dominant_frequency(signal, rate):
    """The frequency of the strongest bin of the signal's windowed spectrum."""
    import numpy
    spectrum = numpy.abs(numpy.fft.rfft(signal * numpy.hanning(len(signal))))
    return numpy.argmax(spectrum) * rate / len(signal)


ALSA_FILE_CONFIG = """pcm.!default {{
  type asym
  playback.pcm "dorvuout"
  capture.pcm "dorvuin"
}}
pcm.dorvuout {{
  type file
  slave.pcm "null"
  file "{out}"
  format "raw"
}}
pcm.dorvuin {{
  type file
  slave.pcm "null"
  file "/dev/null"
  infile "{infile}"
  format "raw"
}}
"""


def speaker_ring(count, radius=2.0):
    """Speaker lines for a ring, the first straight ahead, counter-clockwise."""
    lines = ""
    for k in range(count):
        a = 2 * math.pi * k / count
        lines += f"speaker {-radius * math.sin(a):.6f} 0 {-radius * math.cos(a):.6f}\n"
    return lines


def alsa_file_config(out_path, in_path):
    """An ALSA configuration whose default device writes raw output to a file
    and reads raw input from another: PortAudio opens it headless."""
    return ALSA_FILE_CONFIG.format(out=out_path, infile=in_path)


SIGTERM = signal.SIGTERM
SIGINT = signal.SIGINT
