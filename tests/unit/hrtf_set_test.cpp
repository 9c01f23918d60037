// The HRTF set: read with libmysofa, resampled, interpolated between grid
// directions, refused when the file is missing or malformed; and the
// spherical harmonics of the ambisonic bed.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "spatial/HrtfSet.h"
#include "spatial/Renderer.h"
#include "spatial/SpatialSettings.h"
#include "spatial/SphericalHarmonics.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/HrtfFixtures.h"
#include "tests/support/SpeakerLayouts.h"
#include "tests/support/TemporaryWorkingDirectory.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// Error energy relative to the reference's energy.
double relativeError(const std::vector<float>& got, const std::vector<float>& want)
{
    double error = 0.0;
    double energy = 0.0;
    for (size_t i = 0; i < want.size(); ++i) {
        const double g = i < got.size() ? got[i] : 0.0;
        error += (g - want[i]) * (g - want[i]);
        energy += static_cast<double>(want[i]) * want[i];
    }
    return error / energy;
}

} // namespace

// At a grid direction the set holds the library's filter; between grid
// directions it interpolates close to the library's own interpolation.
TEST(HrtfSet, MatchesTheLibraryFilterAtAndBetweenGridDirections)
{
    for (int32_t rate : {22050, 44100}) {
        const HrtfSet& set = defaultSet(rate);
        struct Case {
            double azimuth, elevation;
            double tolerance;  // error energy relative to the filter's
        };
        for (const Case& c : {Case{90, 0, 1e-12}, Case{0, 0, 1e-12}, Case{-135, 30, 1e-12},
                              Case{37, 12, 0.05}, Case{-101, -23, 0.05}}) {
            const Vec3 u = directionAt(c.azimuth, c.elevation);
            const LibraryFilter want = libraryFilter(u, rate);
            std::vector<float> left(static_cast<size_t>(set.length()));
            std::vector<float> right(left.size());
            set.responses(u, left.data(), right.data());
            EXPECT_EQ(left.size(), want.left.size());
            EXPECT_LT(relativeError(left, want.left), c.tolerance)
                << rate << " Hz, " << c.azimuth << "/" << c.elevation;
            EXPECT_LT(relativeError(right, want.right), c.tolerance)
                << rate << " Hz, " << c.azimuth << "/" << c.elevation;
        }
    }
}

// Resampled when opened: the responses last as long in time at either rate.
TEST(HrtfSet, IsResampledToTheOutputRate)
{
    EXPECT_EQ(defaultSet(44100).length(), 2 * defaultSet(22050).length());
    const LibraryFilter f = libraryFilter(directionAt(90, 0), 44100);
    const LibraryFilter g = libraryFilter(directionAt(90, 0), 22050);
    // The interaural delay of a sound at the left, in the set itself.
    EXPECT_NEAR(lagOf(f.left, f.right, 60), 2 * lagOf(g.left, g.right, 30), 1);
}

TEST(HrtfSet, MissingOrMalformedFilesAreRefusedWithAReason)
{
    TemporaryWorkingDirectory dir;
    std::ofstream("text.sofa") << "not a SOFA file at all\n";
    {
        // The first 64 KiB of a real set: an HDF5 file cut short.
        std::ifstream in(kDefaultSofa, std::ios::binary);
        std::vector<char> head(65536);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        std::ofstream("cut.sofa", std::ios::binary).write(head.data(), in.gcount());
    }
    struct Case {
        const char* path;
        const char* reason;
    };
    for (const Case& c : {Case{"missing.sofa", "No such file or directory"},
                          Case{"text.sofa", ""}, Case{"cut.sofa", ""}, Case{".", ""}}) {
        std::string error;
        EXPECT_EQ(HrtfSet::open(c.path, 22050, error), nullptr) << c.path;
        EXPECT_FALSE(error.empty()) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    }
}

// Hostile files given as the set of mode hrtf: each gives the ERROR line with
// a reason and the stereo fallback, never a crash inside the SOFA reader
// (libmysofa parses HDF5 itself).
TEST(HrtfSet, HostileFilesGiveTheErrorLineAndTheFallback)
{
    TemporaryWorkingDirectory dir;
    std::ifstream in(kDefaultSofa, std::ios::binary);
    const std::vector<char> real((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    ASSERT_GT(real.size(), 100000u);
    std::vector<char> noise(4096);
    uint32_t state = 12345;
    for (char& b : noise) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<char>(state >> 24);
    }
    auto cut = [&](size_t n) {
        return std::vector<char>(real.begin(), real.begin() + static_cast<long>(n));
    };
    // The HDF5 signature, then noise.
    std::vector<char> signed_ = cut(8);
    signed_.insert(signed_.end(), noise.begin(), noise.end());
    // The superblock and first object header cleared.
    std::vector<char> cleared = real;
    std::fill(cleared.begin() + 0x30, cleared.begin() + 0x200, '\0');
    const struct {
        const char* name;
        std::vector<char> bytes;
    } cases[] = {
        {"empty.sofa", {}},
        {"noise.sofa", noise},
        {"signature-then-noise.sofa", signed_},
        {"cut-8.sofa", cut(8)},
        {"cut-512.sofa", cut(512)},
        {"cut-half.sofa", cut(real.size() / 2)},
        {"cut-last-byte.sofa", cut(real.size() - 1)},
        {"cleared-header.sofa", cleared},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(c.name, std::ios::binary)
            .write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        SpatialSettings settings;
        settings.spatialization = kModeHrtf;
        settings.hrtf = c.name;
        std::unique_ptr<Renderer> renderer;
        const ConsoleText text =
            captureConsole([&] { renderer = makeHrtfRenderer(settings, 512); });
        const std::string errorLine =
            "ERROR: cannot use the HRTF set \"" + std::string(c.name) + "\": ";
        EXPECT_EQ(text.err.rfind(errorLine, 0), 0u) << text.err;
        EXPECT_GT(text.err.size(), errorLine.size() + 1) << "a reason";
        EXPECT_EQ(text.out, "DORVU: no HRTF set: stereo panning between virtual speakers at -30 "
                            "and +30 degrees instead\n");
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->channels(), 2);
    }
}

// The harmonics are orthonormal over the sphere (mean of each product 1 on
// the diagonal, 0 off it): checked with a fine quadrature.
TEST(SphericalHarmonics, AreOrthonormal)
{
    double sum[kAmbisonicChannels][kAmbisonicChannels] = {};
    double total = 0.0;
    const double step = M_PI / 180.0;
    for (double e = -90.0 + 0.5; e < 90.0; e += 1.0) {
        const double area = step * (std::sin((e + 0.5) * step) - std::sin((e - 0.5) * step));
        for (double a = 0.5; a < 360.0; a += 1.0) {
            const AmbisonicGains y = sphericalHarmonics(directionAt(a, e));
            total += area;
            for (int i = 0; i < kAmbisonicChannels; ++i)
                for (int j = 0; j < kAmbisonicChannels; ++j)
                    sum[i][j] += area * y[static_cast<size_t>(i)] * y[static_cast<size_t>(j)];
        }
    }
    for (int i = 0; i < kAmbisonicChannels; ++i)
        for (int j = 0; j < kAmbisonicChannels; ++j)
            EXPECT_NEAR(sum[i][j] / total, i == j ? 1.0 : 0.0, 1e-3) << i << ", " << j;
    // Channel 3 points ahead, 1 to the left, 2 up.
    EXPECT_GT(sphericalHarmonics(Vec3{0, 0, -1})[3], 1.7f);
    EXPECT_GT(sphericalHarmonics(Vec3{-1, 0, 0})[1], 1.7f);
    EXPECT_GT(sphericalHarmonics(Vec3{0, 1, 0})[2], 1.7f);
}
