/*
 * Opens a SOFA file through libmysofa, stores both ears on a regular azimuth and elevation grid in
 * one table with each delay turned into leading zeros, and builds the bed decoder from a second
 * grid of cell centres. build sizes every response to the measured length plus the largest delay
 * so no grid response is cut; responses blends four neighbouring grid points at run time.
 * EasyHandle closes the file whichever way open returns; the builder only borrows it.
 */
#include "spatial/HrtfSet.h"

#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "spatial/BedDecoder.h"

namespace dorvu {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadiansPerDegree = kPi / 180.0;
// Longer responses than this (about 0.2 s at 44.1 kHz) are not head-related
// impulse responses; refusing them keeps the cost of a pass bounded.
constexpr int kMaxLength = 8192;
// A stored delay beyond this many seconds is not an interaural delay.
constexpr double kMaxDelaySeconds = 0.01;

// SOFA's axes: x ahead, y to the left, z up.
struct SofaDirection {
    float x, y, z;
};

// The listener frame has -z ahead, +x to the right and +y up, so SOFA x = -z, y = -x, z = y;
// fromSofa inverts it.
SofaDirection toSofa(const Vec3& u)
{
    return SofaDirection{-u.z, -u.x, u.y};
}

// Azimuth turns from ahead toward the left, elevation upward: azimuth 90, elevation 0 gives (0, 1,
// 0), the left.
SofaDirection sofaAt(double azimuthDegrees, double elevationDegrees)
{
    const double a = azimuthDegrees * kRadiansPerDegree;
    const double e = elevationDegrees * kRadiansPerDegree;
    return SofaDirection{static_cast<float>(std::cos(e) * std::cos(a)),
                         static_cast<float>(std::cos(e) * std::sin(a)),
                         static_cast<float>(std::sin(e))};
}

Vec3 fromSofa(const SofaDirection& s)
{
    return Vec3{-s.y, s.z, -s.x};
}

std::string describeError(int err)
{
    // Positive values below the library's own codes are taken as errno values.
    if (err > 0 && err < MYSOFA_INVALID_FORMAT)
        return std::strerror(err);
    switch (err) {
    case MYSOFA_INVALID_FORMAT:
        return "not a SOFA file";
    case MYSOFA_UNSUPPORTED_FORMAT:
        return "a SOFA file in a form that is not supported";
    case MYSOFA_NO_MEMORY:
        return "out of memory";
    case MYSOFA_READ_ERROR:
        return "read error";
    default:
        return "malformed or unsupported SOFA file (libmysofa error " + std::to_string(err) +
               ")";
    }
}

// The opened file, closed on every way out.
struct EasyHandle {
    MYSOFA_EASY* easy = nullptr;
    ~EasyHandle()
    {
        if (easy != nullptr)
            mysofa_close(easy);
    }
};

// One direction's responses as the library gives them, with the set's delays
// in whole samples.
struct Measured {
    std::vector<float> left, right;
    long shiftLeft = 0, shiftRight = 0;
};

bool fetch(MYSOFA_EASY* easy, const SofaDirection& d, int32_t sampleRate, Measured& m)
{
    float delayLeft = 0.0f;
    float delayRight = 0.0f;
    // The caller sizes both buffers to the measured length beforehand.
    mysofa_getfilter_float(easy, d.x, d.y, d.z, m.left.data(), m.right.data(), &delayLeft,
                           &delayRight);
    for (size_t i = 0; i < m.left.size(); ++i) {
        if (!std::isfinite(m.left[i]) || !std::isfinite(m.right[i]))
            return false;
    }
    // Any sample or delay that fails these checks rejects the whole set.
    if (!std::isfinite(delayLeft) || !std::isfinite(delayRight) || delayLeft < 0.0f ||
        delayRight < 0.0f || delayLeft > kMaxDelaySeconds || delayRight > kMaxDelaySeconds)
        return false;
    // Rounded to whole samples: 0.0005 s at 48000 Hz is 24, and the bound keeps a shift at most
    // 480 at that rate.
    m.shiftLeft = std::lround(static_cast<double>(delayLeft) * sampleRate);
    m.shiftRight = std::lround(static_cast<double>(delayRight) * sampleRate);
    return true;
}

} // namespace

class HrtfSetBuilder {
public:
    static std::unique_ptr<HrtfSet> build(MYSOFA_EASY* easy, int32_t measuredLength,
                                          int32_t sampleRate, std::string& error)
    {
        const auto n = static_cast<size_t>(measuredLength);
        const int gridCount = HrtfSet::kElevations * HrtfSet::kAzimuths;
        std::vector<Measured> grid(static_cast<size_t>(gridCount));
        long maxShift = 0;
        for (int row = 0; row < HrtfSet::kElevations; ++row) {
            for (int col = 0; col < HrtfSet::kAzimuths; ++col) {
                Measured& m = grid[static_cast<size_t>(row * HrtfSet::kAzimuths + col)];
                m.left.resize(n);
                m.right.resize(n);
                // Rows climb from -90 degrees and columns from azimuth 0, kAzimuths per row, the
                // order gridResponse indexes.
                const SofaDirection d =
                    sofaAt(col * HrtfSet::kGridStep, -90 + row * HrtfSet::kGridStep);
                if (!fetch(easy, d, sampleRate, m)) {
                    error = "the set holds responses or delays that are not usable numbers";
                    return nullptr;
                }
                maxShift = std::max({maxShift, m.shiftLeft, m.shiftRight});
            }
        }
        // Room for the largest shift: 256 measured taps and a largest shift of 30 give 286 taps.
        const auto length = static_cast<int32_t>(measuredLength + maxShift);
        std::unique_ptr<HrtfSet> set(new HrtfSet(length));
        const auto taps = static_cast<size_t>(length);
        // Zero-filled, so each response has zeros before its shift and after its end, laid out
        // [point][ear][tap].
        set->grid_.assign(static_cast<size_t>(gridCount) * 2 * taps, 0.0f);
        for (size_t i = 0; i < grid.size(); ++i) {
            float* left = &set->grid_[i * 2 * taps];
            std::copy(grid[i].left.begin(), grid[i].left.end(), left + grid[i].shiftLeft);
            std::copy(grid[i].right.begin(), grid[i].right.end(),
                      left + taps + grid[i].shiftRight);
        }
        if (!buildDecoder(easy, measuredLength, sampleRate, *set, error))
            return nullptr;
        return set;
    }

private:
    // The bed's decoder is made from both ears' responses at the centres of
    // cells of 5 by 5 degrees over the whole sphere, each weighted by its
    // area (see designBedDecoder).
    static bool buildDecoder(MYSOFA_EASY* easy, int32_t measuredLength, int32_t sampleRate,
                             HrtfSet& set, std::string& error)
    {
        const auto taps = static_cast<size_t>(set.length_);
        SphereSamples samples;
        samples.taps = taps;
        Measured m;
        m.left.resize(taps);
        m.right.resize(taps);
        Measured raw;
        raw.left.resize(static_cast<size_t>(measuredLength));
        raw.right.resize(raw.left.size());
        const double step = HrtfSet::kGridStep * kRadiansPerDegree;
        // Centres sit half a step inside each cell, so no sample falls on a pole.
        for (double elevation = -90.0 + HrtfSet::kGridStep / 2.0; elevation < 90.0;
             elevation += HrtfSet::kGridStep) {
            const double e = elevation * kRadiansPerDegree;
            // A cell's solid angle is its azimuth width times the difference of its edges' sines;
            // over all rows the sines telescope to 2 and the widths sum to 2 pi, so the areas
            // total 4 pi and the shares sum to 1.
            const double area = step * (std::sin(e + step / 2) - std::sin(e - step / 2));
            for (double azimuth = HrtfSet::kGridStep / 2.0; azimuth < 360.0;
                 azimuth += HrtfSet::kGridStep) {
                const SofaDirection d = sofaAt(azimuth, elevation);
                // Cleared every time because fetchInto writes only the shifted positions.
                std::fill(m.left.begin(), m.left.end(), 0.0f);
                std::fill(m.right.begin(), m.right.end(), 0.0f);
                if (!fetchInto(easy, d, sampleRate, raw, m)) {
                    error = "the set holds responses or delays that are not usable numbers";
                    return false;
                }
                // Kept in the listener's frame; appending both ears in turn gives
                // [point][ear][tap].
                samples.directions.push_back(fromSofa(d));
                samples.shares.push_back(area / (4.0 * kPi));
                samples.responses.insert(samples.responses.end(), m.left.begin(), m.left.end());
                samples.responses.insert(samples.responses.end(), m.right.begin(), m.right.end());
            }
        }
        set.decoder_ = designBedDecoder(samples, sampleRate);
        return true;
    }

    // The responses of a direction with their delays shifted in, `taps` long.
    static bool fetchInto(MYSOFA_EASY* easy, const SofaDirection& d, int32_t sampleRate,
                          Measured& raw, Measured& out)
    {
        const size_t taps = out.left.size();
        if (!fetch(easy, d, sampleRate, raw))
            return false;
        for (size_t k = 0; k < raw.left.size(); ++k) {
            // A sample whose shifted position reaches taps is dropped, since a cell centre's delay
            // may exceed every grid point's.
            const auto l = k + static_cast<size_t>(raw.shiftLeft);
            const auto r = k + static_cast<size_t>(raw.shiftRight);
            if (l < taps)
                out.left[l] = raw.left[k];
            if (r < taps)
                out.right[r] = raw.right[k];
        }
        return true;
    }
};

HrtfSet::HrtfSet(int32_t length) : length_(length) {}

std::unique_ptr<HrtfSet> HrtfSet::open(const std::string& path, int32_t sampleRate,
                                       std::string& error)
{
    int measuredLength = 0;
    int err = MYSOFA_OK;
    EasyHandle handle;
    handle.easy = mysofa_open(path.c_str(), static_cast<float>(sampleRate), &measuredLength, &err);
    // A null handle with no error code is reported as not a SOFA file.
    if (handle.easy == nullptr || err != MYSOFA_OK) {
        error = describeError(err != MYSOFA_OK ? err : MYSOFA_INVALID_FORMAT);
        return nullptr;
    }
    if (handle.easy->hrtf->R != 2) {
        error = "the set does not hold two ears";
        return nullptr;
    }
    if (measuredLength < 1 || measuredLength > kMaxLength) {
        error = "responses of " + std::to_string(measuredLength) +
                " taps (1 to " + std::to_string(kMaxLength) + " are usable)";
        return nullptr;
    }
    // The handle is still open here; EasyHandle closes it after build returns.
    return HrtfSetBuilder::build(handle.easy, measuredLength, sampleRate, error);
}

const float* HrtfSet::gridResponse(int row, int col, int ear) const
{
    // Position of this point's ear in the [point][ear][tap] table, times the response length.
    const auto index = static_cast<size_t>(row * kAzimuths + col) * 2 + static_cast<size_t>(ear);
    return &grid_[index * static_cast<size_t>(length_)];
}

void HrtfSet::responses(const Vec3& direction, float* left, float* right) const
{
    const SofaDirection s = toSofa(direction);
    const double x = s.x, y = s.y, z = s.z;
    const double horizontal = std::sqrt(x * x + y * y);
    const double elevation = std::atan2(z, horizontal) / kRadiansPerDegree;
    double azimuth = std::atan2(y, x) / kRadiansPerDegree;
    if (azimuth < 0.0)
        azimuth += 360.0;
    // With a 5 degree step an elevation of 12 gives row position 20.4: rows 20 and 21, weighted
    // 0.6 and 0.4.
    const double rowPosition = (elevation + 90.0) / kGridStep;
    // Clamped so row + 1 stays in the table; fr is clamped to 0..1 at the top edge.
    const int row = std::clamp(static_cast<int>(rowPosition), 0, kElevations - 2);
    const double fr = std::clamp(rowPosition - row, 0.0, 1.0);
    const double colPosition = azimuth / kGridStep;
    const int col = std::clamp(static_cast<int>(colPosition), 0, kAzimuths - 1);
    const double fc = std::clamp(colPosition - col, 0.0, 1.0);
    // Columns wrap, so an azimuth just under 360 blends the last column with column 0.
    const int nextCol = (col + 1) % kAzimuths;
    const float w[4] = {static_cast<float>((1 - fr) * (1 - fc)), static_cast<float>((1 - fr) * fc),
                        static_cast<float>(fr * (1 - fc)), static_cast<float>(fr * fc)};
    const int rows[4] = {row, row, row + 1, row + 1};
    const int cols[4] = {col, nextCol, col, nextCol};
    float* out[2] = {left, right};
    const auto taps = static_cast<size_t>(length_);
    for (int ear = 0; ear < 2; ++ear) {
        std::fill(out[ear], out[ear] + taps, 0.0f);
        for (int i = 0; i < 4; ++i) {
            // A zero weight, as on a grid point itself, skips a whole response.
            if (w[i] == 0.0f)
                continue;
            const float* h = gridResponse(rows[i], cols[i], ear);
            for (size_t k = 0; k < taps; ++k)
                out[ear][k] += w[i] * h[k];
        }
    }
}

} // namespace dorvu
