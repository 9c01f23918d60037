// Sample files of any content: each input is written to a file that a
// sample sound opens, plays for a few blocks, stops, plays again and kills.
//
// The first byte chooses how: bit 0 names the file .raw (else .wav, which
// the audio file library identifies by content whatever the name), bit 1
// turns looping on, bits 2-3 the block layout (mono, stereo, quad) and bits
// 4-5 the output rate. The rest of the input is the file.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sounds/SampleFile.h"
#include "spatial/SpatialSettings.h"
#include "tests/support/BareSoundContext.h"

namespace {

const std::string& scratchDirectory()
{
    static const std::string directory = [] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr ? tmp : "/tmp") + "/dorvu-sample-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return directory;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

} // namespace

// The audio file library leaks a few hundred bytes when it fails to open
// some malformed files (AIFF markers among them). That is the library's, not
// ours; leaks from anywhere else are still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libaudiofile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const bool raw = (control & 1) != 0;
    const int32_t looping = (control >> 1) & 1;
    static const int32_t modes[] = {dorvu::kModeNone, dorvu::kModeStereo, dorvu::kModeQuad,
                                    dorvu::kModeNone};
    static const int32_t rates[] = {22050, 44100, 8000, 48000};

    const std::string path = scratchDirectory() + (raw ? "/sample.raw" : "/sample.wav");
    if (!writeFile(path, data + 1, size - 1))
        return 0;

    static dorvu::test::BareSoundContext context;
    context.replies.clear();
    dorvu::SpatialSettings settings;
    settings.spatialization = modes[(control >> 2) & 3];

    dorvu::SampleFile sound(&context, 1, &settings, path.c_str());
    sound.setSampleRate(rates[(control >> 4) & 3]);
    dorvu::PassContext pass;
    pass.frames = context.blockSize() / dorvu::channelsForMode(settings.spatialization);
    static std::vector<float> mono(static_cast<size_t>(context.blockSize()));
    sound.setLoop(looping);
    sound.play();
    for (int block = 0; block < 4; ++block) {
        if (sound.isPlaying())
            sound.produce(pass, mono.data());
    }
    sound.pause();
    sound.play();
    if (sound.isPlaying())
        sound.produce(pass, mono.data());
    sound.stop();
    sound.play();
    if (sound.isPlaying())
        sound.produce(pass, mono.data());
    sound.kill();
    return 0;
}
