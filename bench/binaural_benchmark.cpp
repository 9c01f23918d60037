// Cost of the binaural mix alone (no sources, no table): N sounds with
// ready-made mono blocks, around one listener, moving a little every block,
// through BinauralMixer with its direct renderings and ambisonic bed.
// Reports the time of one block and, like mix_benchmark, ns_per_sound_frame
// and realtime_sounds at 22050 Hz (a block of 512 stereo frames lasts
// 23.2 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "spatial/BinauralMixer.h"
#include "spatial/HrtfSet.h"

namespace {

using namespace dorvu;

constexpr int32_t kFrames = 512;
constexpr double kRate = 22050.0;

const HrtfSet& set()
{
    static std::unique_ptr<HrtfSet> s = [] {
        std::string error;
        return HrtfSet::open("/usr/share/libmysofa/default.sofa", 22050, error);
    }();
    return *s;
}

void binauralMix(benchmark::State& state)
{
    const auto count = static_cast<int32_t>(state.range(0));
    const auto direct = static_cast<int32_t>(state.range(1));
    BinauralMixer mixer(set(), kFrames, direct);
    std::vector<BinauralVoice> voices(static_cast<size_t>(count));
    std::vector<std::vector<float>> mono(static_cast<size_t>(count), std::vector<float>(kFrames));
    for (int32_t i = 0; i < count; ++i)
        for (int32_t n = 0; n < kFrames; ++n)
            mono[static_cast<size_t>(i)][static_cast<size_t>(n)] =
                static_cast<float>(0.1 * std::sin(0.01 * (i + 1) * n));
    std::vector<float> left(kFrames), right(kFrames);
    int block = 0;
    for (auto _ : state) {
        mixer.beginBlock();
        for (int32_t i = 0; i < count; ++i) {
            const double angle = 2.399963 * i + 0.01 * block;  // golden angle, turning
            const Vec3 u{static_cast<float>(std::sin(angle)), 0.1f,
                         static_cast<float>(-std::cos(angle))};
            const float gain = 1.0f / (1.0f + 0.01f * static_cast<float>(i));
            mixer.addSound(i, voices[static_cast<size_t>(i)],
                           mono[static_cast<size_t>(i)].data(), gain, u);
        }
        mixer.finishBlock(left.data(), right.data());
        benchmark::DoNotOptimize(left.data());
        ++block;
    }
    const double blockSeconds = kFrames / kRate;
    state.counters["ns_per_sound_frame"] = benchmark::Counter(
        static_cast<double>(count) * kFrames * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime_sounds"] = benchmark::Counter(
        static_cast<double>(count) * blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(binauralMix)
    ->ArgNames({"sounds", "direct"})
    ->Args({1, 8})
    ->Args({100, 8})
    ->Args({1000, 8})
    ->Args({1000, 0})
    ->Args({4000, 8})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
