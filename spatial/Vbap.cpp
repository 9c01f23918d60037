#include "spatial/Vbap.h"

#include <algorithm>
#include <cmath>

namespace dorvu {

namespace {

constexpr double kPi = 3.141592653589793;
// A gain this far below zero still counts as inside a pair or face: the
// direction lies on its edge and rounding decided the sign.
constexpr double kInsideTolerance = 1e-7;
// Points closer than this to a plane count as lying on it.
constexpr double kPlaneTolerance = 1e-6;
// A face whose plane passes this close to the listener is seen edge-on
// (a horizontal ring at ear height, the open bottom of a dome): it spans no
// directions and is left out.
constexpr double kOriginClearance = 1e-4;

struct D3 {
    double x, y, z;
};

D3 toD3(const Vec3& v)
{
    return D3{v.x, v.y, v.z};
}

D3 sub(const D3& a, const D3& b)
{
    return D3{a.x - b.x, a.y - b.y, a.z - b.z};
}

D3 cross(const D3& a, const D3& b)
{
    return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const D3& a, const D3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double norm(const D3& a)
{
    return std::sqrt(dot(a, a));
}

// Scales the gains of the given speakers to unit power and adds them to
// `out` (a speaker named twice gets the sum); writes nothing when every gain
// is zero.
void writeUnitPower(const int8_t* speaker, const double* g, int n, float* out)
{
    double power = 0.0;
    for (int i = 0; i < n; ++i)
        power += g[i] * g[i];
    if (power <= 0.0)
        return;
    const double scale = 1.0 / std::sqrt(power);
    for (int i = 0; i < n; ++i)
        out[speaker[i]] += static_cast<float>(g[i] * scale);
}

// Azimuth of the horizontal part of a direction; only its order matters.
double azimuth(const Vec3& v)
{
    return std::atan2(static_cast<double>(v.x), -static_cast<double>(v.z));
}

} // namespace

void VbapLayout::configure(const Vec3* directions, int32_t count, bool horizontal)
{
    count_ = std::clamp(count, 0, static_cast<int32_t>(kMaxSpeakers));
    horizontal_ = horizontal;
    for (int i = 0; i < count_; ++i)
        dirs_[static_cast<size_t>(i)] = directions[i];
    faceCount_ = 0;
    edgeCount_ = 0;
    if (horizontal_)
        configureHorizontal();
    else
        configureSpatial();
}

void VbapLayout::configureHorizontal()
{
    for (int i = 0; i < count_; ++i)
        sorted_[static_cast<size_t>(i)] = static_cast<int8_t>(i);
    std::sort(sorted_.begin(), sorted_.begin() + count_, [this](int8_t a, int8_t b) {
        return azimuth(dirs_[static_cast<size_t>(a)]) < azimuth(dirs_[static_cast<size_t>(b)]);
    });
    for (int i = 0; i < count_; ++i) {
        const double from = azimuth(dirs_[static_cast<size_t>(sorted_[static_cast<size_t>(i)])]);
        const int next = (i + 1) % count_;
        double to = azimuth(dirs_[static_cast<size_t>(sorted_[static_cast<size_t>(next)])]);
        if (next == 0)
            to += 2.0 * kPi;
        const double gap = to - from;
        // A pair spanning half a turn or more has no direction between the
        // two speakers that positive gains reach.
        pairValid_[static_cast<size_t>(i)] = count_ >= 2 && gap > 1e-9 && gap < kPi - 1e-9;
    }
}

void VbapLayout::configureSpatial()
{
    std::array<D3, kMaxSpeakers> d{};
    for (int i = 0; i < count_; ++i)
        d[static_cast<size_t>(i)] = toD3(dirs_[static_cast<size_t>(i)]);
    for (int i = 0; i < count_; ++i) {
        for (int j = i + 1; j < count_; ++j) {
            for (int k = j + 1; k < count_ && faceCount_ < kMaxFaces; ++k) {
                const D3& a = d[static_cast<size_t>(i)];
                const D3& b = d[static_cast<size_t>(j)];
                const D3& c = d[static_cast<size_t>(k)];
                D3 n = cross(sub(b, a), sub(c, a));
                const double length = norm(n);
                if (length < 1e-9)
                    continue;  // the three lie on one line
                n = D3{n.x / length, n.y / length, n.z / length};
                const double offset = dot(n, a);
                bool above = false;
                bool below = false;
                for (int m = 0; m < count_; ++m) {
                    const double s = dot(n, d[static_cast<size_t>(m)]) - offset;
                    above = above || s > kPlaneTolerance;
                    below = below || s < -kPlaneTolerance;
                }
                if (above && below)
                    continue;  // not a face of the hull
                // The listener must lie on the inner side of the face, clear
                // of its plane.
                const double clearance = above ? -offset : offset;
                if (clearance < kOriginClearance)
                    continue;
                const D3 bc = cross(b, c);
                const D3 ca = cross(c, a);
                const D3 ab = cross(a, b);
                const double det = dot(a, bc);
                if (std::fabs(det) < 1e-12)
                    continue;
                Face& f = faces_[static_cast<size_t>(faceCount_++)];
                f.speaker = {static_cast<int8_t>(i), static_cast<int8_t>(j),
                             static_cast<int8_t>(k)};
                // Columns of the inverse of the matrix with rows a, b, c.
                f.inverse = {bc.x / det, ca.x / det, ab.x / det, bc.y / det, ca.y / det,
                             ab.y / det, bc.z / det, ca.z / det, ab.z / det};
            }
        }
    }
    addBoundaryEdges();
}

// The edges along which the covered region ends: those of exactly one face.
// Without faces, every pair of speakers less than half a turn apart.
void VbapLayout::addBoundaryEdges()
{
    if (faceCount_ == 0) {
        for (int i = 0; i < count_; ++i) {
            for (int j = i + 1; j < count_ && edgeCount_ < kMaxEdges; ++j) {
                const double c = dot(toD3(dirs_[static_cast<size_t>(i)]),
                                     toD3(dirs_[static_cast<size_t>(j)]));
                if (c > -1.0 + 1e-9)
                    edges_[static_cast<size_t>(edgeCount_++)] =
                        Edge{static_cast<int8_t>(i), static_cast<int8_t>(j)};
            }
        }
        return;
    }
    std::array<std::array<uint8_t, kMaxSpeakers>, kMaxSpeakers> uses{};
    for (int f = 0; f < faceCount_; ++f) {
        const auto& s = faces_[static_cast<size_t>(f)].speaker;
        for (int e = 0; e < 3; ++e) {
            const auto a = static_cast<size_t>(std::min(s[static_cast<size_t>(e)],
                                                        s[static_cast<size_t>((e + 1) % 3)]));
            const auto b = static_cast<size_t>(std::max(s[static_cast<size_t>(e)],
                                                        s[static_cast<size_t>((e + 1) % 3)]));
            ++uses[a][b];
        }
    }
    for (int i = 0; i < count_; ++i) {
        for (int j = i + 1; j < count_ && edgeCount_ < kMaxEdges; ++j) {
            if (uses[static_cast<size_t>(i)][static_cast<size_t>(j)] == 1)
                edges_[static_cast<size_t>(edgeCount_++)] =
                    Edge{static_cast<int8_t>(i), static_cast<int8_t>(j)};
        }
    }
}

void VbapLayout::gains(const Vec3& u, float* out) const
{
    std::fill(out, out + count_, 0.0f);
    if (count_ == 0 || (u.x == 0.0f && u.y == 0.0f && u.z == 0.0f))
        return;
    if (count_ == 1) {
        out[0] = 1.0f;
        return;
    }
    if (horizontal_) {
        if (!horizontalGains(u.x, u.z, out))
            nearestEdgeGains(Vec3{u.x, 0.0f, u.z}, out);
        return;
    }
    if (!faceGains(u, out))
        nearestEdgeGains(u, out);
}

bool VbapLayout::horizontalGains(double x, double z, float* out) const
{
    if (x == 0.0 && z == 0.0) {
        // Straight above or below a ring: no azimuth, so every speaker alike.
        std::fill(out, out + count_, static_cast<float>(1.0 / std::sqrt(count_)));
        return true;
    }
    for (int i = 0; i < count_; ++i) {
        if (!pairValid_[static_cast<size_t>(i)])
            continue;
        const std::array<int8_t, 3> pair = {sorted_[static_cast<size_t>(i)],
                                            sorted_[static_cast<size_t>((i + 1) % count_)], 0};
        const Vec3& a = dirs_[static_cast<size_t>(pair[0])];
        const Vec3& b = dirs_[static_cast<size_t>(pair[1])];
        const double ax = a.x, az = a.z, bx = b.x, bz = b.z;
        const double det = ax * bz - bx * az;
        if (det == 0.0)
            continue;
        const double g[2] = {(x * bz - bx * z) / det, (ax * z - x * az) / det};
        const double scale = std::max(std::fabs(g[0]), std::fabs(g[1]));
        if (g[0] < -kInsideTolerance * scale || g[1] < -kInsideTolerance * scale)
            continue;
        const double clipped[2] = {std::max(g[0], 0.0), std::max(g[1], 0.0)};
        writeUnitPower(pair.data(), clipped, 2, out);
        return true;
    }
    return false;
}

bool VbapLayout::faceGains(const Vec3& p, float* out) const
{
    const double px = p.x, py = p.y, pz = p.z;
    for (int f = 0; f < faceCount_; ++f) {
        const Face& face = faces_[static_cast<size_t>(f)];
        const auto& m = face.inverse;
        double g[3];
        for (size_t c = 0; c < 3; ++c)
            g[c] = px * m[c] + py * m[3 + c] + pz * m[6 + c];
        const double scale = std::max({std::fabs(g[0]), std::fabs(g[1]), std::fabs(g[2])});
        if (g[0] < -kInsideTolerance * scale || g[1] < -kInsideTolerance * scale ||
            g[2] < -kInsideTolerance * scale)
            continue;
        for (double& x : g)
            x = std::max(x, 0.0);
        writeUnitPower(face.speaker.data(), g, 3, out);
        return true;
    }
    return false;
}

// The point of the covered region nearest to p lies on one of its boundary
// edges: for each, pan p within the plane of the edge's two speakers (or take
// the nearer speaker when p lies beyond the edge's end), and keep the result
// that points closest to p.
void VbapLayout::nearestEdgeGains(const Vec3& p, float* out) const
{
    D3 q = toD3(p);
    const double length = norm(q);
    q = D3{q.x / length, q.y / length, q.z / length};
    double best = -2.0;
    int8_t bestSpeakers[2] = {0, 0};
    double bestGains[2] = {1.0, 0.0};
    auto consider = [&](int8_t ia, int8_t ib, double ga, double gb) {
        const D3 a = toD3(dirs_[static_cast<size_t>(ia)]);
        const D3 b = toD3(dirs_[static_cast<size_t>(ib)]);
        const D3 panned{ga * a.x + gb * b.x, ga * a.y + gb * b.y, ga * a.z + gb * b.z};
        const double len = norm(panned);
        if (len == 0.0)
            return;
        const double closeness = dot(panned, q) / len;
        if (closeness > best) {
            best = closeness;
            bestSpeakers[0] = ia;
            bestSpeakers[1] = ib;
            bestGains[0] = ga;
            bestGains[1] = gb;
        }
    };
    for (int e = 0; e < edgeCount_; ++e) {
        const Edge& edge = edges_[static_cast<size_t>(e)];
        const D3 a = toD3(dirs_[static_cast<size_t>(edge.a)]);
        const D3 b = toD3(dirs_[static_cast<size_t>(edge.b)]);
        const double c = dot(a, b);
        const double ap = dot(a, q);
        const double bp = dot(b, q);
        const double denominator = 1.0 - c * c;
        double ga = 1.0;
        double gb = 0.0;
        if (denominator > 1e-12) {
            ga = (ap - c * bp) / denominator;
            gb = (bp - c * ap) / denominator;
        }
        if (ga <= 0.0)
            consider(edge.a, edge.b, 0.0, 1.0);
        else if (gb <= 0.0)
            consider(edge.a, edge.b, 1.0, 0.0);
        else
            consider(edge.a, edge.b, ga, gb);
    }
    // In a ring, and wherever no edge is left, the nearest speaker.
    for (int i = 0; i < count_; ++i)
        consider(static_cast<int8_t>(i), static_cast<int8_t>(i), 1.0, 0.0);
    writeUnitPower(bestSpeakers, bestGains, 2, out);
}

} // namespace dorvu
