#pragma once

#include <mysofa.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "spatial/HrtfSet.h"
#include "spatial/Vec3.h"

namespace dorvu::test {

// The set that the Debian runtime package of libmysofa installs.
inline const std::string kDefaultSofa = "/usr/share/libmysofa/default.sofa";

// The default set opened at a rate; the tests share one per rate.
inline const HrtfSet& defaultSet(int32_t rate = 22050)
{
    static std::unique_ptr<HrtfSet> sets[2];
    auto& set = sets[rate == 22050 ? 0 : 1];
    if (!set) {
        std::string error;
        set = HrtfSet::open(kDefaultSofa, rate, error);
    }
    return *set;
}

// The library's own filter for a direction of the listener's frame, at the
// given rate: what the rendering is measured against.
struct LibraryFilter {
    std::vector<float> left, right;
    float delayLeft = 0.0f, delayRight = 0.0f;
};

inline LibraryFilter libraryFilter(const Vec3& u, int32_t rate = 22050)
{
    int length = 0;
    int err = 0;
    MYSOFA_EASY* easy = mysofa_open(kDefaultSofa.c_str(), static_cast<float>(rate), &length, &err);
    LibraryFilter f;
    f.left.resize(static_cast<size_t>(length));
    f.right.resize(static_cast<size_t>(length));
    // The library's axes: x ahead, y to the left, z up.
    mysofa_getfilter_float(easy, -u.z, -u.x, u.y, f.left.data(), f.right.data(), &f.delayLeft,
                           &f.delayRight);
    mysofa_close(easy);
    return f;
}

// The lag in samples by which `b` trails `a`, from the peak of their cross
// correlation within +-maxLag.
inline int lagOf(const std::vector<float>& a, const std::vector<float>& b, int maxLag)
{
    int best = 0;
    double bestValue = -1e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (size_t i = 0; i < a.size(); ++i) {
            const long j = static_cast<long>(i) + lag;
            if (j >= 0 && j < static_cast<long>(b.size()))
                sum += static_cast<double>(a[i]) * b[static_cast<size_t>(j)];
        }
        if (sum > bestValue) {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

} // namespace dorvu::test
