// Binaural rendering: the loudest sounds convolved directly with the set's
// responses, the rest through the ambisonic bed; measured against the set
// itself and against clicks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "spatial/BinauralMixer.h"
#include "tests/support/HrtfFixtures.h"
#include "tests/support/SpeakerLayouts.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

constexpr int32_t kFrames = 512;  // a stereo block of 1024 samples
constexpr double kRate = 22050.0;

struct Ears {
    std::vector<float> left, right;
};

// Renders one sound for `blocks` blocks: its samples from `signal`, its
// direction per block from `direction`. With `directCount` 0 everything
// goes through the bed.
Ears render(int blocks, const std::function<float(long)>& signal,
            const std::function<Vec3(int)>& direction, int32_t directCount = 4,
            float gain = 1.0f)
{
    BinauralMixer mixer(defaultSet(), kFrames, directCount);
    BinauralVoice voice;
    std::vector<float> mono(kFrames), left(kFrames), right(kFrames);
    Ears ears;
    for (int b = 0; b < blocks; ++b) {
        for (int n = 0; n < kFrames; ++n)
            mono[static_cast<size_t>(n)] = signal(static_cast<long>(b) * kFrames + n);
        mixer.beginBlock();
        mixer.addSound(7, voice, mono.data(), gain, direction(b));
        mixer.finishBlock(left.data(), right.data());
        ears.left.insert(ears.left.end(), left.begin(), left.end());
        ears.right.insert(ears.right.end(), right.begin(), right.end());
    }
    return ears;
}

std::function<float(long)> tone(double frequency)
{
    return [frequency](long n) {
        return static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / kRate));
    };
}

std::function<float(long)> noise()
{
    auto values = std::make_shared<std::vector<float>>();
    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (int i = 0; i < 200 * kFrames; ++i)
        values->push_back(uniform(random));
    return [values](long n) { return (*values)[static_cast<size_t>(n)]; };
}

std::function<Vec3(int)> fixed(double azimuth, double elevation = 0.0)
{
    const Vec3 u = directionAt(azimuth, elevation);
    return [u](int) { return u; };
}

std::vector<float> tail(const std::vector<float>& x, size_t from)
{
    return {x.begin() + static_cast<long>(from), x.end()};
}

// Energy of a signal after a first-order high-pass (the difference of
// successive samples), which weights the upper frequencies.
double highEnergy(const std::vector<float>& x)
{
    double e = 0.0;
    for (size_t i = 1; i < x.size(); ++i)
        e += static_cast<double>(x[i] - x[i - 1]) * (x[i] - x[i - 1]);
    return e;
}

// Energy of the second difference around the worst block boundary (16
// samples), relative to the signal's own energy around that boundary (256
// samples): small for a smooth signal, large where a block boundary clicks.
// The energy is taken near the boundary so that a sound whose level changes
// as it moves (louder at the nearer ear) is not taken for a click.
double roughness(const std::vector<float>& x)
{
    double worst = 0.0;
    for (size_t boundary = kFrames; boundary + 128 < x.size(); boundary += kFrames) {
        double e = 0.0;
        for (size_t i = boundary - 8; i < boundary + 8; ++i) {
            const double d = x[i] - 2.0 * x[i - 1] + x[i - 2];
            e += d * d;
        }
        double around = 0.0;
        for (size_t i = boundary - 128; i < boundary + 128; ++i)
            around += static_cast<double>(x[i]) * x[i];
        worst = std::max(worst, (e / 16.0) / (around / 256.0));
    }
    return worst;
}

// The delay in samples of `b` after `a` at one frequency, from the
// difference of their phases (less than half a period).
double delayAt(const std::vector<float>& a, const std::vector<float>& b, double frequency)
{
    auto phase = [frequency](const std::vector<float>& x) {
        double s = 0.0, c = 0.0;
        for (size_t n = 0; n < x.size(); ++n) {
            s += x[n] * std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / kRate);
            c += x[n] * std::cos(2.0 * M_PI * frequency * static_cast<double>(n) / kRate);
        }
        return std::atan2(c, s);
    };
    double d = phase(a) - phase(b);
    d = std::remainder(d, 2.0 * M_PI);
    return d / (2.0 * M_PI * frequency) * kRate;
}

// The same for the set's two responses: the phase of each at the frequency.
double phaseDelayOf(const LibraryFilter& f, double frequency)
{
    auto phase = [frequency](const std::vector<float>& h) {
        double re = 0.0, im = 0.0;
        for (size_t k = 0; k < h.size(); ++k) {
            re += h[k] * std::cos(2.0 * M_PI * frequency * static_cast<double>(k) / kRate);
            im -= h[k] * std::sin(2.0 * M_PI * frequency * static_cast<double>(k) / kRate);
        }
        return std::atan2(im, re);
    };
    return std::remainder(phase(f.left) - phase(f.right), 2.0 * M_PI) / (2.0 * M_PI * frequency) *
           kRate;
}

// The magnitude of a filter's response at one frequency.
double magnitudeAt(const std::vector<float>& h, double frequency)
{
    double re = 0.0, im = 0.0;
    for (size_t k = 0; k < h.size(); ++k) {
        re += h[k] * std::cos(2.0 * M_PI * frequency * static_cast<double>(k) / kRate);
        im -= h[k] * std::sin(2.0 * M_PI * frequency * static_cast<double>(k) / kRate);
    }
    return std::hypot(re, im);
}

// Amplitude of one frequency in a signal (correlation with a sine and a
// cosine over whole blocks).
double amplitudeAt(const std::vector<float>& x, double frequency)
{
    double s = 0.0, c = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        s += x[n] * std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / kRate);
        c += x[n] * std::cos(2.0 * M_PI * frequency * static_cast<double>(n) / kRate);
    }
    return 2.0 * std::hypot(s, c) / static_cast<double>(x.size());
}

} // namespace

// A sound held still renders, once it is rendered directly, exactly as the
// convolution of its samples with the library's filter for its direction.
TEST(BinauralMixer, MatchesADirectConvolutionWithTheLibraryFilter)
{
    const auto signal = noise();
    for (const Vec3 u : {directionAt(90, 0), directionAt(0, 0), directionAt(180, 0),
                         directionAt(-135, 30), directionAt(37, 12)}) {
        const Ears ears = render(6, signal, [u](int) { return u; });
        const LibraryFilter f = libraryFilter(u);
        double error = 0.0, reference = 0.0;
        // From the fourth block on: the first is in the bed, the second fades
        // from the bed to the direct rendering, the third still holds the
        // tails of that fade.
        for (size_t n = 3 * kFrames; n < ears.left.size(); ++n) {
            double want[2] = {0.0, 0.0};
            for (size_t k = 0; k < f.left.size() && k <= n; ++k) {
                want[0] += f.left[k] * signal(static_cast<long>(n - k));
                want[1] += f.right[k] * signal(static_cast<long>(n - k));
            }
            error += std::pow(ears.left[n] - want[0], 2) + std::pow(ears.right[n] - want[1], 2);
            reference += want[0] * want[0] + want[1] * want[1];
        }
        // Off the grid the set interpolates between grid directions; the
        // library between measured ones: within 5 % of the energy (-13 dB).
        EXPECT_LT(error / reference, u.y == 0.0f ? 1e-10 : 0.05) << u.x << " " << u.y;
    }
}

// A sound 90 degrees to the left is louder at the left ear at high
// frequencies, and the left ear leads by the set's own interaural delay.
TEST(BinauralMixer, KeepsTheSetsLevelAndDelayBetweenTheEars)
{
    const LibraryFilter f = libraryFilter(directionAt(90, 0));
    const int setDelay = lagOf(f.left, f.right, 40);
    ASSERT_GT(setDelay, 5);  // the right ear trails
    for (int32_t directCount : {4, 0}) {
        const Ears ears = render(20, noise(), fixed(90), directCount);
        const std::vector<float> left = tail(ears.left, 4 * kFrames);
        const std::vector<float> right = tail(ears.right, 4 * kFrames);
        EXPECT_GT(highEnergy(left), 4.0 * highEnergy(right)) << directCount;
        if (directCount > 0) {
            EXPECT_NEAR(lagOf(left, right, 40), setDelay, 1);
        }
    }
    // The interaural phase of a 400 Hz tone, as a delay, is the set's within
    // one sample, rendered directly and through the bed (whose decoder is
    // the plain projection at low frequencies: max-rE weights there
    // shortened the delay by about two samples).
    for (const double azimuth : {90.0, -120.0, 135.0}) {
        const double inTheSet = phaseDelayOf(libraryFilter(directionAt(azimuth, 0)), 400);
        for (int32_t directCount : {4, 0}) {
            const Ears ears = render(10, tone(400), fixed(azimuth), directCount);
            const double rendered = delayAt(tail(ears.left, 4 * kFrames),
                                            tail(ears.right, 4 * kFrames), 400);
            EXPECT_NEAR(rendered, inTheSet, 1.0) << azimuth << ", " << directCount;
        }
    }
    const Ears tones = render(12, tone(3000), fixed(90));
    EXPECT_GT(amplitudeAt(tail(tones.left, 4 * kFrames), 3000),
              2.0 * amplitudeAt(tail(tones.right, 4 * kFrames), 3000));
}

// Static tones in front and behind: the pinna shapes their levels
// differently. Rendered directly the difference is the set's own (within
// 0.5 dB); through the bed it still exceeds 3 dB somewhere.
TEST(BinauralMixer, FrontAndBackDifferInSpectrum)
{
    const LibraryFilter front = libraryFilter(directionAt(0, 0));
    const LibraryFilter back = libraryFilter(directionAt(180, 0));
    for (int32_t directCount : {4, 0}) {
        double largest = 0.0;
        for (double frequency : {1250.0, 2000.0, 3150.0, 4000.0, 8000.0, 10000.0}) {
            const Ears f = render(8, tone(frequency), fixed(0), directCount);
            const Ears b = render(8, tone(frequency), fixed(180), directCount);
            const double rendered =
                20.0 * std::log10(amplitudeAt(tail(f.left, 4 * kFrames), frequency) /
                                  amplitudeAt(tail(b.left, 4 * kFrames), frequency));
            largest = std::max(largest, std::fabs(rendered));
            if (directCount > 0) {
                const double inTheSet = 20.0 * std::log10(magnitudeAt(front.left, frequency) /
                                                          magnitudeAt(back.left, frequency));
                EXPECT_NEAR(rendered, inTheSet, 0.5) << frequency;
            }
        }
        EXPECT_GT(largest, 3.0) << directCount;
    }
}

// At low frequencies the bed and the direct rendering give the same level
// (within 0.75 dB), so a sound changing between the two does not jump.
TEST(BinauralMixer, BedAndDirectRenderingAgreeAtLowFrequencies)
{
    for (const double azimuth : {0.0, 60.0, 90.0, -150.0}) {
        const Ears direct = render(10, tone(400), fixed(azimuth, 10), 4);
        const Ears bed = render(10, tone(400), fixed(azimuth, 10), 0);
        for (auto ear : {&Ears::left, &Ears::right}) {
            const double d = amplitudeAt(tail(direct.*ear, 4 * kFrames), 400);
            const double b = amplitudeAt(tail(bed.*ear, 4 * kFrames), 400);
            EXPECT_NEAR(20.0 * std::log10(b / d), 0.0, 0.75) << azimuth;
        }
    }
}

// Above the crossover the bed keeps the set's level too: at the nearer ear
// (the louder in the direct rendering) the bed is within 3.5 dB of the direct
// rendering up to 6 kHz. A decoder that projects the responses at every
// frequency loses 12 dB at 3 kHz and 27 dB at 6 kHz straight ahead.
TEST(BinauralMixer, BedKeepsTheSetsLevelAtHighFrequencies)
{
    for (const double azimuth : {0.0, 60.0, 90.0, -150.0}) {
        for (const double frequency : {2000.0, 3000.0, 4500.0, 6000.0}) {
            const Ears direct = render(10, tone(frequency), fixed(azimuth, 10), 4);
            const Ears bed = render(10, tone(frequency), fixed(azimuth, 10), 0);
            const double left = amplitudeAt(tail(direct.left, 4 * kFrames), frequency);
            const double right = amplitudeAt(tail(direct.right, 4 * kFrames), frequency);
            const auto nearer = left >= right ? &Ears::left : &Ears::right;
            const double b = amplitudeAt(tail(bed.*nearer, 4 * kFrames), frequency);
            EXPECT_NEAR(20.0 * std::log10(b / std::max(left, right)), 0.0, 3.5)
                << azimuth << " degrees, " << frequency << " Hz";
        }
    }
}

// A tone circling the listener three times in 10 s renders without clicks:
// the energy of its second difference at every block boundary, relative to
// its energy, stays within a factor of 1.5 of a tone held still at each of
// several directions.
TEST(BinauralMixer, AToneCirclingTheListenerDoesNotClick)
{
    const int blocks = static_cast<int>(10.0 * kRate / kFrames);
    const auto circling = [blocks](int b) { return directionAt(3 * 360.0 * b / blocks, 0.0); };
    for (int32_t directCount : {4, 0}) {
        const Ears moving = render(blocks, tone(200), circling, directCount);
        double stillest = 0.0;
        for (double azimuth = 0; azimuth < 360; azimuth += 45) {
            const Ears still = render(20, tone(200), fixed(azimuth), directCount);
            stillest = std::max({stillest, roughness(tail(still.left, 2 * kFrames)),
                                 roughness(tail(still.right, 2 * kFrames))});
        }
        EXPECT_LT(roughness(tail(moving.left, 2 * kFrames)), 1.5 * stillest) << directCount;
        EXPECT_LT(roughness(tail(moving.right, 2 * kFrames)), 1.5 * stillest) << directCount;
    }
}

// Sounds trading places between the direct rendering and the bed, as their
// gains cross, and a direct sound that stops: no clicks either.
TEST(BinauralMixer, HandingASoundBetweenBedAndDirectDoesNotClick)
{
    BinauralMixer mixer(defaultSet(), kFrames, 1);
    BinauralVoice a, b;
    std::vector<float> monoA(kFrames), monoB(kFrames), left(kFrames), right(kFrames);
    std::vector<float> all;
    const auto toneA = tone(300);
    const auto toneB = tone(350);
    for (int block = 0; block < 200; ++block) {
        for (int n = 0; n < kFrames; ++n) {
            const long t = static_cast<long>(block) * kFrames + n;
            monoA[static_cast<size_t>(n)] = toneA(t);
            monoB[static_cast<size_t>(n)] = toneB(t);
        }
        // The gains cross every 20 blocks, far past the margin.
        const float phase = static_cast<float>(std::sin(2.0 * M_PI * block / 40.0));
        mixer.beginBlock();
        mixer.addSound(1, a, monoA.data(), 0.5f + 0.4f * phase, directionAt(60, 0));
        mixer.addSound(2, b, monoB.data(), 0.5f - 0.4f * phase, directionAt(-100, 20));
        mixer.finishBlock(left.data(), right.data());
        all.insert(all.end(), left.begin(), left.end());
    }
    const Ears stillA = render(20, tone(350), fixed(-100, 20));
    EXPECT_LT(roughness(tail(all, 2 * kFrames)),
              1.5 * roughness(tail(stillA.left, 2 * kFrames)));
}
