// Cost of the subscription pushes that a pass may send: one "scene" push over
// a table of N sounds (the datagrams are built and handed to a sender that
// only counts them), and one "levels" measurement of a stereo block. Reports
//   sounds_per_push:  how many sound records one push carries, and
//   us_per_push:      the CPU time of one push in microseconds,
// for comparison with the pass (23.2 ms in stereo at the default rate).
#include <benchmark/benchmark.h>

#include <memory>

#include "server/ChannelLevels.h"
#include "server/ScenePush.h"
#include "server/dorvuDB.h"
#include "sounds/Tone.h"
#include "spatial/Listener.h"
#include "spatial/SpatialSettings.h"

namespace {

using namespace dorvu;

constexpr int32_t kBlockSize = 1024;

class CountingSender final : public PushSender {
public:
    bool send(const char*, size_t size) override
    {
        bytes += size;
        ++datagrams;
        return true;
    }
    size_t bytes = 0;
    size_t datagrams = 0;
};

void scenePush(benchmark::State& state)
{
    const auto count = static_cast<int32_t>(state.range(0));
    SpatialSettings settings;
    settings.spatialization = kModeStereo;
    settings.speakers[0].position = Vec3{-1.0f, 0.0f, -1.0f};
    settings.speakers[1].position = Vec3{1.0f, 0.0f, -1.0f};
    settings.speakerCount = 2;
    dorvuDB db(kBlockSize, nullptr, nullptr);
    db.addListener(std::make_unique<Listener>(db.takeListenerHandle(), 0u, &settings));
    for (int32_t i = 0; i < count; ++i) {
        auto tone = std::make_unique<Tone>(&db, 1, &settings);
        tone->setPosition(Vec3{static_cast<float>(i % 181), 0.0f, static_cast<float>(i / 181)});
        tone->setAttenuation(2);
        tone->play();
        db.addSound(std::move(tone));
    }
    auto push = std::make_unique<ScenePush>();
    SceneCursor cursor;
    CountingSender sender;
    int64_t pushes = 0;
    for (auto _ : state) {
        push->push(db, settings, cursor, false, sender);
        ++pushes;
    }
    // Every completed frame carried the whole table; a frame under way has
    // carried `soundsSent` so far.
    const int64_t sounds = static_cast<int64_t>(cursor.frame) * count +
                           (cursor.step == SceneCursor::Step::Begin ? 0 : cursor.soundsSent);
    state.counters["sounds_per_push"] =
        benchmark::Counter(static_cast<double>(sounds) / static_cast<double>(pushes));
    state.counters["bytes_per_push"] =
        benchmark::Counter(static_cast<double>(sender.bytes) / static_cast<double>(pushes));
    state.counters["us_per_push"] = benchmark::Counter(
        static_cast<double>(pushes) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(scenePush)->Arg(3)->Arg(1000)->Arg(32768)->Unit(benchmark::kMicrosecond);

void levelsOfAStereoBlock(benchmark::State& state)
{
    std::vector<int16_t> block(kBlockSize);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
    ChannelLevel levels[2];
    for (auto _ : state) {
        measureChannelLevels(block.data(), kBlockSize, 2, levels);
        benchmark::DoNotOptimize(levels);
    }
}
BENCHMARK(levelsOfAStereoBlock);

void peakOfOneSoundBlock(benchmark::State& state)
{
    std::vector<int16_t> block(kBlockSize);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
    for (auto _ : state)
        benchmark::DoNotOptimize(blockPeak(block.data(), kBlockSize));
}
BENCHMARK(peakOfOneSoundBlock);

} // namespace

BENCHMARK_MAIN();
