"""Sample files at other rates through the real binary: what each resampler
lets through, measured from the output file.

A 44.1 kHz file of a tone above the output's Nyquist frequency, played at
22.05 kHz, must come out silent: what is heard is aliasing. A 1 kHz tone in an
8 kHz file played at 22.05 kHz must stay one tone: what else is heard is
distortion. The table these tests print is the measured fact; the bounds are
those of the band-limited resampler.
"""
import unittest

import numpy

from dorvu_harness import DorvuProcess, read_wav, wav_bytes

OUTPUT_RATE = 22050


def tone(hz, rate, seconds, amplitude=10000):
    t = numpy.arange(int(rate * seconds)) / rate
    return (amplitude * numpy.sin(2 * numpy.pi * hz * t)).astype(numpy.int16)


def sweep(rate, seconds, low, high, amplitude=10000):
    """A linear sweep from `low` to `high` Hz."""
    t = numpy.arange(int(rate * seconds)) / rate
    phase = 2 * numpy.pi * (low * t + (high - low) * t * t / (2 * seconds))
    return (amplitude * numpy.sin(phase)).astype(numpy.int16)


def play(resampler, samples, rate):
    """The mono output of the binary playing `samples` (a file at `rate`)."""
    config = f"outputfile out.wav\nrealtime 0\nresampler {resampler}\n"
    with DorvuProcess(config, files={"in.wav": wav_bytes(samples, rate)}) as d:
        listener = d.create("listener")
        sound = d.create("sample", "in.wav", listener)
        d.send("object", sound, "distance", -1.0)
        d.send("object", sound, "play")
        assert d.receive(timeout=20.0) == ("object", [sound, "stop"])
        assert d.stop() == 0
        _, _, frames = read_wav(d.path("out.wav"))
    out = frames[:, 0].astype(numpy.float64)
    sounding = numpy.flatnonzero(out)
    return out[sounding[0]:sounding[-1] + 1] if len(sounding) else out


def level_db(part, whole):
    return 10 * numpy.log10(max(part, 1e-20) / whole)


def spectrum(signal):
    window = numpy.hanning(len(signal))
    power = numpy.abs(numpy.fft.rfft(signal * window)) ** 2
    freqs = numpy.fft.rfftfreq(len(signal), 1.0 / OUTPUT_RATE)
    return freqs, power


class ResamplingTest(unittest.TestCase):
    table = {}

    @classmethod
    def tearDownClass(cls):
        print("\nresampler  sweep 11-22 kHz aliasing  1 kHz at 8 kHz: distortion")
        for kind, (alias, distortion) in sorted(cls.table.items()):
            print(f"{kind:9}  {alias:20.1f} dB  {distortion:26.1f} dB")

    def measure(self, kind):
        # A sweep through the band the output cannot hold, 11.3 to 21 kHz,
        # at 44.1 kHz, against a reference tone of the same amplitude that
        # passes (5 kHz).
        reference = play(kind, tone(5000, 44100, 1.0), 44100)
        aliased = play(kind, sweep(44100, 2.0, 11300, 21000), 44100)
        alias = level_db(numpy.mean(aliased[2000:-2000] ** 2),
                         numpy.mean(reference[2000:-2000] ** 2))
        # A 1 kHz tone at 8 kHz: everything but 1 kHz (+-50 Hz) counts.
        low = play(kind, tone(1000, 8000, 2.0), 8000)[2000:-2000]
        freqs, power = spectrum(low)
        near = numpy.abs(freqs - 1000) <= 50
        distortion = level_db(power[~near].sum(), power[near].sum())
        self.table[kind] = (alias, distortion)
        return alias, distortion

    def test_sinc_keeps_aliasing_and_distortion_60_db_down(self):
        alias, distortion = self.measure("sinc")
        self.assertLess(alias, -60.0)
        self.assertLess(distortion, -60.0)

    def test_the_other_resamplers_as_measured(self):
        # The nearest earlier frame lets the whole sweep alias; the
        # interpolators do better on the slow file than the nearest frame.
        none_alias, none_distortion = self.measure("none")
        self.assertGreater(none_alias, -10.0)
        for kind in ("linear", "cubic"):
            _, distortion = self.measure(kind)
            self.assertLess(distortion, none_distortion - 10.0, kind)


if __name__ == "__main__":
    unittest.main()
