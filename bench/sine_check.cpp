// Exhaustive check that the tone's fast sine equals float(std::sin(double(x)))
// bit for bit for every single-precision phase a tone can produce, and more:
// all floats x with |x| <= 7, and a sample of larger, infinite and NaN ones.
// Prints the number of phases checked and of mismatches; exit status 1 on a
// mismatch. Takes some 30 s of one core.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sounds/ToneSine.h"

namespace {

float floatOf(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

uint32_t bitsOf(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

} // namespace

int main()
{
    constexpr size_t kBatch = 4096;
    std::vector<float> phases;
    std::vector<float> sines(kBatch);
    phases.reserve(kBatch);
    uint64_t checked = 0;
    uint64_t mismatches = 0;
    const auto flush = [&]() {
        const auto count = static_cast<int32_t>(phases.size());
        dorvu::sinesOf(phases.data(), sines.data(), count);
        for (size_t i = 0; i < phases.size(); ++i) {
            const auto expected = static_cast<float>(std::sin(static_cast<double>(phases[i])));
            if (bitsOf(expected) != bitsOf(sines[i])) {
                if (++mismatches <= 20)
                    std::printf("mismatch at %.9g: %a, expected %a\n",
                                static_cast<double>(phases[i]), static_cast<double>(sines[i]),
                                static_cast<double>(expected));
            }
        }
        checked += phases.size();
        phases.clear();
    };
    const auto add = [&](float x) {
        phases.push_back(x);
        if (phases.size() == kBatch)
            flush();
    };
    // Every float from +0 up to 7, and its negative.
    for (uint32_t bits = 0; floatOf(bits) <= 7.0f; ++bits) {
        add(floatOf(bits));
        add(-floatOf(bits));
    }
    // Beyond the fast domain: every 4099th float up to infinity, and NaN.
    for (uint32_t bits = bitsOf(7.0f); bits <= bitsOf(INFINITY); bits += 4099) {
        add(floatOf(bits));
        add(-floatOf(bits));
    }
    add(INFINITY);
    add(-INFINITY);
    add(NAN);
    flush();
    std::printf("%llu phases checked, %llu mismatches\n", static_cast<unsigned long long>(checked),
                static_cast<unsigned long long>(mismatches));
    return mismatches == 0 ? 0 : 1;
}
