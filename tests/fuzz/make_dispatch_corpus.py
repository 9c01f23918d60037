"""Writes the seed corpus of the dispatch fuzzer: one valid message per file,
for every server command and every listener and object command, addressed to
the objects the fuzzer keeps under fixed handles (listener 1; tone 1, white
noise 2, meter 3, sample file 4, recorder 5).

Run it from anywhere: /usr/bin/python3 tests/fuzz/make_dispatch_corpus.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from dorvu_harness import encode_bundle, encode_message  # noqa: E402

MESSAGES = {
    "server-ping": ("server", "ping"),
    "server-PING": ("server", "PING"),
    "server-gain": ("server", "gain", 0.5),
    "server-path": ("server", "path", "sounds"),
    "server-kill": ("server", "kill"),
    "server-reset": ("server", "reset"),
    "server-listener": ("server", "listener"),
    "server-tone": ("server", "tone", 1),
    "server-whitenoise": ("server", "whitenoise", 1),
    "server-amplitude": ("server", "amplitude", 1),
    "server-sample": ("server", "sample", 1),
    "server-sample-named": ("server", "sample", "sample.wav", 1),
    "server-recordfile": ("server", "recordfile", 1),
    "server-recordfile-named": ("server", "recordfile", "take.aiff", 1),
    "server-subscribe-scene": ("server", "subscribe", "scene", 1000.0),
    "server-subscribe-levels": ("server", "subscribe", "levels", 30),
    "server-subscribe-status": ("server", "subscribe", "status", 5.0),
    "server-unsubscribe-scene": ("server", "unsubscribe", "scene"),
    "listener-position": ("listener", 1, "position", 1.0, 0.0, -2.0),
    "listener-kill": ("listener", 1, "kill"),
    "tone-frequency": ("object", 1, "frequency", 440.0),
    "meter-getamplitude": ("object", 3, "getamplitude"),
    "sample-loop": ("object", 4, "loop", 1),
    "recorder-record": ("object", 5, "record"),
}
COMMON = {
    "play": (),
    "stop": (),
    "pause": (),
    "kill": (),
    "amplitude": (0.5,),
    "distance": (2.0,),
    "position": (3.0, 0.0, -4.0),
    "attenuation": (2,),
    "minGain": (0.1,),
    "maxGain": (0.9,),
    "referenceDistance": (1.0,),
    "falloffDistance": (20.0,),
    "falloffFactor": (0.5,),
}
for handle in range(1, 6):
    for command, args in COMMON.items():
        MESSAGES[f"object-{handle}-{command}"] = ("object", handle, command, *args)

kill = encode_message("server", "kill")
bundle = encode_bundle


gain = encode_message("server", "gain", 0.5)
play = encode_message("object", 1, "play")
frequency = encode_message("object", 1, "frequency", 880.0)
position = encode_message("listener", 1, "position", 1.0, 0.0, -2.0)
# A time tag a few passes past the fuzzer's start would be too brittle to
# aim at; these are at once, long past, and far ahead (held).
AT_ONCE, PAST, AHEAD = 1, 1 << 32, 0xFFFFFFFF << 32
RAW = {
    "bundle": bundle(0, kill),
    "bundle-several": bundle(AT_ONCE, gain, play, frequency, position),
    "bundle-past": bundle(PAST, frequency, gain),
    "bundle-ahead": bundle(AHEAD, play, frequency),
    "bundle-nested": bundle(AT_ONCE, gain, bundle(AT_ONCE, play, bundle(PAST, frequency)),
                            position),
    "bundle-nested-later": bundle(AT_ONCE, gain, bundle(AHEAD, frequency)),
    "bundle-empty": bundle(AT_ONCE),
    "bundle-element-past-end": bundle(AT_ONCE) + (64).to_bytes(4, "big") + gain,
    "bundle-negative-element": bundle(AT_ONCE) + (0xFFFFFFFC).to_bytes(4, "big") + gain,
    "empty": b"",
}


def main():
    target = os.path.join(HERE, "corpus", "dispatch")
    os.makedirs(target, exist_ok=True)
    for name, message in MESSAGES.items():
        with open(os.path.join(target, name), "wb") as f:
            f.write(encode_message(*message))
    for name, data in RAW.items():
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
