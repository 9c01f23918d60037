#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "spatial/SphericalHarmonics.h"
#include "spatial/Vec3.h"

namespace dorvu {

// The HRTF set of the run: head-related impulse responses read from a SOFA
// file, resampled to the output rate, kept on a regular grid of directions
// (every 5 degrees of azimuth and elevation) between which they are
// interpolated. The set's interaural delay stays in the responses: a set
// that stores its delays apart has them shifted into the responses when it
// is opened.
//
// The set also holds the binaural decoder of a third-order ambisonic bed:
// for each ambisonic channel and ear the filter that renders it, made from
// the responses over the whole sphere: their projection on the harmonics at
// low frequencies, their magnitudes above 1.2 kHz.
class HrtfSet {
public:
    // Reads the file; returns null and says why in `error` when it cannot be
    // read or holds no usable set.
    static std::unique_ptr<HrtfSet> open(const std::string& path, int32_t sampleRate,
                                         std::string& error);

    // Taps of every response and decoder filter.
    int32_t length() const { return length_; }

    // The responses of both ears for a direction of the listener's frame
    // (-z ahead, +x right, +y up; any length but zero), interpolated between
    // the four nearest grid directions. Each output holds length() taps.
    void responses(const Vec3& direction, float* left, float* right) const;

    // The decoder filter of one ambisonic channel for one ear (0 left,
    // 1 right): length() taps.
    const float* bedDecoder(int ear, int channel) const
    {
        return &decoder_[(static_cast<size_t>(channel) * 2 + static_cast<size_t>(ear)) *
                         static_cast<size_t>(length_)];
    }

    static constexpr int kGridStep = 5;  // degrees
    static constexpr int kAzimuths = 360 / kGridStep;
    static constexpr int kElevations = 180 / kGridStep + 1;

private:
    explicit HrtfSet(int32_t length);
    const float* gridResponse(int elevationRow, int azimuthColumn, int ear) const;

    int32_t length_;
    std::vector<float> grid_;     // [elevation][azimuth][ear][tap]
    std::vector<float> decoder_;  // [channel][ear][tap]

    friend class HrtfSetBuilder;
};

} // namespace dorvu
