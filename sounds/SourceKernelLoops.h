// The generator loops, written once as plain loops that the compiler
// vectorises. Each SourceKernels*.cpp includes this file inside a namespace
// of its own and compiles it with its instruction set's flags. It includes
// nothing and calls no library function (see MixKernelLoops.h for why).
// (No include guard: it is meant to be included once per instruction set.)

// sin(2 pi c) for c = p / 2^64, times 32768. The upper 32 bits of the phase
// are the signed half cycle; folding |angle| > pi/2 with sin(pi - x) = sin x
// is exact in integers; the odd Taylor polynomial to x^11 is within 6e-8 on
// [-pi/2, pi/2].
static inline float fullScaleSine(uint64_t p)
{
    const auto half = static_cast<int32_t>(p >> 32);
    const int32_t quarter = 1 << 30;
    const bool fold = half > quarter || half < -quarter;
    const auto folded = fold ? static_cast<int32_t>(0x80000000u - static_cast<uint32_t>(half))
                             : half;
    const float x = static_cast<float>(folded) * 1.46291807926715968e-09f;  // 2 pi / 2^32
    const float x2 = x * x;
    float poly = -2.50521083854417188e-08f;  // -1/11!
    poly = poly * x2 + 2.75573192239858907e-06f;
    poly = poly * x2 - 1.98412698412698413e-04f;
    poly = poly * x2 + 8.33333333333333333e-03f;
    poly = poly * x2 - 1.66666666666666667e-01f;
    poly = poly * x2 + 1.0f;
    return x * poly * 32768.0f;
}

static void toneLoop(uint64_t phase, uint64_t step, int32_t count, float* __restrict out)
{
    uint64_t p = phase;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = fullScaleSine(p);
        p += step;
    }
}

// The sixteen lanes as one vector of the compiler's vector extension, which
// each instruction set maps onto its own registers (one, two or four).
typedef uint32_t NoiseLanes __attribute__((vector_size(4 * kNoiseLanes)));
typedef int32_t NoiseInts __attribute__((vector_size(4 * kNoiseLanes)));
typedef float NoiseFloats __attribute__((vector_size(4 * kNoiseLanes)));

static void noiseLoop(uint32_t* __restrict lanes, int32_t count, float* __restrict out)
{
    NoiseLanes x;
    __builtin_memcpy(&x, lanes, sizeof x);
    for (int32_t j = 0; j + kNoiseLanes <= count; j += kNoiseLanes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const NoiseInts r = __builtin_convertvector(x >> 16, NoiseInts);
        const NoiseFloats v = __builtin_convertvector(r - 32768, NoiseFloats);
        __builtin_memcpy(out + j, &v, sizeof v);
    }
    __builtin_memcpy(lanes, &x, sizeof x);
}
