#pragma once

#include <array>
#include <cstdint>

#include "spatial/SpatialSettings.h"
#include "spatial/Vec3.h"

namespace dorvu {

// Vector base amplitude panning over up to 16 loudspeakers.
//
// When every speaker lies in one horizontal plane, a sound is panned between
// the two speakers that enclose its azimuth (2-D). Otherwise the speakers'
// directions span triangles, the faces of their convex hull as seen from the
// listener, and a sound is panned among the three speakers of the face its
// direction passes through (3-D). The gains always keep constant power: their
// squares add up to 1. A direction that no pair or face covers (behind a
// frontal arc, below a dome) is panned on the nearest edge of the covered
// region, which may be a single speaker.
class VbapLayout {
public:
    // Sets up the pairs or faces for speakers in the given directions from the
    // listener (unit vectors). `horizontal` selects 2-D panning, by the
    // speakers' azimuths. Allocates nothing.
    void configure(const Vec3* directions, int32_t count, bool horizontal);

    // The gain of every speaker, in configuration order, for a sound in
    // direction `u` (need not be unit length; a zero vector gives silence).
    void gains(const Vec3& u, float* out) const;

    int32_t speakerCount() const { return count_; }
    bool isHorizontal() const { return horizontal_; }
    int32_t faceCount() const { return faceCount_; }

private:
    // Inverse of the matrix whose rows are the speakers' directions: the
    // gains of a direction p are p times this matrix.
    struct Face {
        std::array<int8_t, 3> speaker;
        std::array<double, 9> inverse;
    };
    struct Edge {
        int8_t a;
        int8_t b;
    };

    void configureHorizontal();
    void configureSpatial();
    void addBoundaryEdges();
    bool horizontalGains(double x, double z, float* out) const;
    bool faceGains(const Vec3& p, float* out) const;
    void nearestEdgeGains(const Vec3& p, float* out) const;

    // Enough for every triangle of 16 points, so that a layout with many
    // speakers on one face (a cube) keeps all its triangulations.
    static constexpr int kMaxFaces = 560;
    static constexpr int kMaxEdges = 120;

    std::array<Vec3, kMaxSpeakers> dirs_{};
    int32_t count_ = 0;
    bool horizontal_ = true;
    // 2-D: speaker indices sorted by azimuth, and which neighbour pairs
    // (sorted[i], sorted[i + 1]) span less than half a turn.
    std::array<int8_t, kMaxSpeakers> sorted_{};
    std::array<bool, kMaxSpeakers> pairValid_{};
    std::array<Face, kMaxFaces> faces_{};
    int32_t faceCount_ = 0;
    std::array<Edge, kMaxEdges> edges_{};
    int32_t edgeCount_ = 0;
};

} // namespace dorvu
