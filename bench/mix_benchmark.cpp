// Cost of one mix cycle (dorvuDB::mix, no sockets, no device) with N playing
// tones or white noises around one listener, in mono, stereo (2 speakers)
// and quad (4 speakers), binaural (hrtf, the default set) and over a dome of
// 13 speakers (array), under attenuation model 2, on the kernel path chosen
// at start-up (DORVU_KERNELS forces one). Besides the time per
// cycle it reports
//   ns_per_sound_frame: the cost of one sound for one output frame, and
//   realtime_sounds:    how many such sounds one core mixes in real time at
//                       the default rate (a cycle must not take longer than
//                       the block it makes lasts: 23.2 ms in stereo).
// Both come from CPU time. Google Benchmark prints the first with an "s" and
// the second with "/s" appended; bench/mix_summary.py prints them plainly.
#include <audiofile.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "server/dorvuDB.h"
#include "sounds/SampleFile.h"
#include "sounds/Tone.h"
#include "sounds/WhiteNoise.h"
#include "spatial/KernelPath.h"
#include "spatial/Listener.h"
#include "spatial/SpatialSettings.h"

namespace {

using namespace dorvu;

constexpr int32_t kBlockSize = 1024;
constexpr double kDefaultRate = 22050.0;

enum class Kind { tone, noise };

SpatialSettings settingsFor(int32_t mode)
{
    SpatialSettings s;
    s.spatialization = mode;
    s.soundfilter = 1.0f;  // every sound stands at its place from the first cycle
    if (mode == kModeStereo) {
        s.speakers[0].position = Vec3{-1.0f, 0.0f, -1.0f};
        s.speakers[1].position = Vec3{1.0f, 0.0f, -1.0f};
        s.speakerCount = 2;
    } else if (mode == kModeQuad) {
        s.speakers[0].position = Vec3{-1.0f, 0.0f, -1.0f};
        s.speakers[1].position = Vec3{1.0f, 0.0f, -1.0f};
        s.speakers[2].position = Vec3{1.0f, 0.0f, 1.0f};
        s.speakers[3].position = Vec3{-1.0f, 0.0f, 1.0f};
        s.speakerCount = 4;
    } else if (mode == kModeArray) {
        // A dome: eight speakers at ear height, four at 45 degrees, one on top.
        for (int i = 0; i < 13; ++i) {
            const double a = i < 8 ? i * 0.785398 : (i - 8) * 1.570796 + 0.785398;
            const double e = i < 8 ? 0.0 : i < 12 ? 0.785398 : 1.570796;
            s.speakers[static_cast<size_t>(i)].position =
                Vec3{static_cast<float>(-2.0 * std::sin(a) * std::cos(e)),
                     static_cast<float>(2.0 * std::sin(e)),
                     static_cast<float>(-2.0 * std::cos(a) * std::cos(e))};
        }
        s.speakerCount = 13;
    }
    return s;
}

// N playing sounds on a spiral around the listener at the origin, at
// distances from 0.5 to 9.5 units under attenuation model 2, so every sound
// is audible and every speaker gets some of them.
// The cost of one sound for one output frame, and how many such sounds one
// core mixes in the time the block lasts, from the CPU time per cycle.
// Sound i of `count` on a golden-angle spiral around the listener, so that
// every sound has its own direction and distance, attenuated by model 2 and
// playing.
void addPlaying(dorvuDB& db, std::unique_ptr<ASound> sound, int32_t i, int32_t count)
{
    const double angle = 2.399963 * i;  // golden angle
    const double radius = 0.5 + 9.0 * (i + 0.5) / count;
    sound->setPosition(Vec3{static_cast<float>(radius * std::sin(angle)), 0.25f,
                            static_cast<float>(radius * std::cos(angle))});
    sound->setAttenuation(2);
    sound->play();
    db.addSound(std::move(sound));
}

void reportPerSoundFrame(benchmark::State& state, int count, int frames)
{
    const double blockSeconds = frames / kDefaultRate;
    state.counters["ns_per_sound_frame"] = benchmark::Counter(
        static_cast<double>(count) * frames * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime_sounds"] = benchmark::Counter(
        static_cast<double>(count) * blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// With `moving`, the listener goes back and forth a little every cycle, so
// that every sound's distance and direction change in every block and no
// gain can be kept from the block before.
void mixCycle(benchmark::State& state, Kind kind, int32_t mode, bool moving = false)
{
    const auto count = static_cast<int32_t>(state.range(0));
    const SpatialSettings settings = settingsFor(mode);
    dorvuDB db(kBlockSize, nullptr, nullptr, &settings);
    auto listenerOwned = std::make_unique<Listener>(db.takeListenerHandle(), 0u, &settings);
    Listener* listener = listenerOwned.get();
    db.addListener(std::move(listenerOwned));
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<ASound> sound;
        if (kind == Kind::tone) {
            auto tone = std::make_unique<Tone>(&db, 1, &settings);
            tone->setFrequency(200.0f + static_cast<float>(i % 50) * 37.0f);
            sound = std::move(tone);
        } else {
            sound = std::make_unique<WhiteNoise>(&db, 1, &settings);
        }
        addPlaying(db, std::move(sound), i, count);
    }
    db.mix();  // first touch of every buffer

    float step = 0.01f;
    for (auto _ : state) {
        if (moving) {
            step = -step;
            listener->setPosition(step, 0.0f, 0.0f);
        }
        db.mix();
        benchmark::DoNotOptimize(db.mixBuffer.data());
        benchmark::ClobberMemory();
    }

    reportPerSoundFrame(state, count, kBlockSize / channelsFor(settings));
}

// A second of a mono 16-bit WAV file at `rate`, in a directory of its own
// that lives as long as the benchmark: the sounds loop it, decoded once in
// the shared cache.
std::string sampleFileAt(int32_t rate)
{
    static std::string directory;
    if (directory.empty()) {
        char name[] = "/tmp/dorvu-bench-XXXXXX";
        directory = ::mkdtemp(name);
    }
    const std::string path = directory + "/" + std::to_string(rate) + ".wav";
    std::vector<int16_t> frames(static_cast<size_t>(rate));
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<int16_t>(8000.0 * std::sin(0.05 * static_cast<double>(i)));
    AFfilesetup setup = afNewFileSetup();
    afInitFileFormat(setup, AF_FILE_WAVE);
    afInitChannels(setup, AF_DEFAULT_TRACK, 1);
    afInitSampleFormat(setup, AF_DEFAULT_TRACK, AF_SAMPFMT_TWOSCOMP, 16);
    afInitRate(setup, AF_DEFAULT_TRACK, rate);
    AFfilehandle file = afOpenFile(path.c_str(), "w", setup);
    afFreeFileSetup(setup);
    afWriteFrames(file, AF_DEFAULT_TRACK, frames.data(), rate);
    afCloseFile(file);
    return path;
}

// N looping sample sounds of one cached file on the same spiral as the
// generators, read at the output rate (no resampling) or from a 44.1 kHz
// file through `resampler`.
void sampleCycle(benchmark::State& state, ResamplerKind resampler, int32_t fileRate, int32_t mode)
{
    const auto count = static_cast<int32_t>(state.range(0));
    const SpatialSettings settings = settingsFor(mode);
    const std::string path = sampleFileAt(fileRate);
    dorvuDB db(kBlockSize, nullptr, nullptr, &settings);
    SampleReaderOptions options;
    options.resampler = resampler;
    options.waitForDisk = true;
    db.setSampleReaderOptions(options);
    db.addListener(std::make_unique<Listener>(db.takeListenerHandle(), 0u, &settings));
    for (int32_t i = 0; i < count; ++i) {
        auto sound = std::make_unique<SampleFile>(&db, 1, &settings, path.c_str());
        sound->setLoop(1);
        addPlaying(db, std::move(sound), i, count);
    }
    db.mix();
    for (auto _ : state) {
        db.mix();
        benchmark::DoNotOptimize(db.mixBuffer.data());
        benchmark::ClobberMemory();
    }
    reportPerSoundFrame(state, count, kBlockSize / channelsForMode(mode));
}

void counts(benchmark::internal::Benchmark* b)
{
    for (int n : {1, 100, 1000, 10000})
        b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

// The counts of the speaker layouts: up to the whole table of sounds.
void tableCounts(benchmark::internal::Benchmark* b)
{
    for (int n : {1, 1000, 32768})
        b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK_CAPTURE(mixCycle, tone_mono, Kind::tone, kModeNone)->Apply(tableCounts);
BENCHMARK_CAPTURE(mixCycle, tone_stereo, Kind::tone, kModeStereo)->Apply(tableCounts);
BENCHMARK_CAPTURE(mixCycle, tone_quad, Kind::tone, kModeQuad)->Apply(tableCounts);
BENCHMARK_CAPTURE(mixCycle, noise_mono, Kind::noise, kModeNone)->Apply(tableCounts);
BENCHMARK_CAPTURE(mixCycle, noise_stereo, Kind::noise, kModeStereo)->Apply(tableCounts);
BENCHMARK_CAPTURE(mixCycle, tone_stereo_moving, Kind::tone, kModeStereo, true)->Apply(tableCounts);
BENCHMARK_CAPTURE(mixCycle, noise_stereo_moving, Kind::noise, kModeStereo, true)
    ->Apply(tableCounts);
BENCHMARK_CAPTURE(mixCycle, noise_quad, Kind::noise, kModeQuad)->Apply(tableCounts);
BENCHMARK_CAPTURE(mixCycle, tone_hrtf, Kind::tone, kModeHrtf)->Apply(counts)->Arg(4000);
BENCHMARK_CAPTURE(mixCycle, noise_hrtf, Kind::noise, kModeHrtf)->Apply(counts);
BENCHMARK_CAPTURE(mixCycle, tone_array, Kind::tone, kModeArray)->Apply(counts);

BENCHMARK_CAPTURE(sampleCycle, sample_stereo, ResamplerKind::none, 22050, kModeStereo)
    ->Apply(tableCounts);
BENCHMARK_CAPTURE(sampleCycle, sample_stereo_linear, ResamplerKind::linear, 44100, kModeStereo)
    ->Apply(counts);
BENCHMARK_CAPTURE(sampleCycle, sample_stereo_sinc, ResamplerKind::sinc, 44100, kModeStereo)
    ->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sampleCycle, sample_mono, ResamplerKind::none, 22050, kModeNone)
    ->Apply(tableCounts);
BENCHMARK_CAPTURE(sampleCycle, sample_quad, ResamplerKind::none, 22050, kModeQuad)
    ->Apply(tableCounts);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("kernel_path", kernelPathName(activeKernelPath()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
