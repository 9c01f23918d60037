// Distance attenuation: the five models, their clamping, and the gains that
// the arithmetic leaves undefined.
#include <gtest/gtest.h>

#include <cmath>

#include "spatial/Attenuation.h"

using namespace dorvu;

namespace {

AttenuationParameters model(int32_t number)
{
    AttenuationParameters p;
    p.attenuation = number;
    return p;
}

} // namespace

TEST(Attenuation, ModelsAtFiveUnitsWithTheDefaults)
{
    struct Case {
        int32_t model;
        float gain;
    };
    const Case cases[] = {
        {0, 1.0f},
        {1, 0.5f},
        {2, 0.4856f},  // 1 - 20 log10(1.0610092271)
        {3, 0.95f},
        {4, 0.0f},     // R = 0: an infinite quotient, clamped to minGain
        {5, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_NEAR(attenuatedGain(model(c.model), 5.0f), c.gain, 1e-4f);
    }
    EXPECT_NEAR(attenuatedGain(model(2), 5.0f), 1.0 - 20.0 * std::log10(1.0610092271), 1e-7);
}

TEST(Attenuation, LinearAndLogarithmicModelsReachSilenceAtTheFalloffDistance)
{
    EXPECT_NEAR(attenuatedGain(model(1), 10.0f), 0.0f, 1e-7f);
    EXPECT_LT(attenuatedGain(model(2), 10.0f), 1e-9f);
    EXPECT_GE(attenuatedGain(model(2), 10.0f), 0.0f);
    EXPECT_EQ(attenuatedGain(model(1), 12.0f), 0.0f);
    EXPECT_EQ(attenuatedGain(model(2), 12.0f), 0.0f);
    // Model 3 silences at R + 1/k, 100 units with the defaults.
    EXPECT_NEAR(attenuatedGain(model(3), 50.0f), 0.5f, 1e-6f);
    EXPECT_EQ(attenuatedGain(model(3), 101.0f), 0.0f);
}

TEST(Attenuation, ModelZeroReturnsTheAmplitudeUnclamped)
{
    AttenuationParameters p = model(0);
    p.amplitude = 2.0f;
    EXPECT_EQ(attenuatedGain(p, 50.0f), 2.0f);
    p.amplitude = -3.0f;
    EXPECT_EQ(attenuatedGain(p, 0.0f), -3.0f);
    // Numbers outside 1..5 behave as model 0.
    p.attenuation = 9;
    EXPECT_EQ(attenuatedGain(p, 50.0f), -3.0f);
}

TEST(Attenuation, ClampingTestsMaxGainFirst)
{
    struct Case {
        const char* what;
        float amplitude, minGain, maxGain, distance, gain;
    };
    const Case cases[] = {
        {"within R an amplitude above maxGain is cut", 2.0f, 0.0f, 1.0f, 0.0f, 1.0f},
        {"below minGain is raised", 1.0f, 0.3f, 1.0f, 8.0f, 0.3f},
        {"minGain above maxGain: a gain between them becomes maxGain", 1.0f, 0.8f, 0.5f, 4.0f,
         0.5f},
        {"minGain above maxGain: a low gain becomes minGain", 1.0f, 0.8f, 0.5f, 9.0f, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AttenuationParameters p = model(1);
        p.amplitude = c.amplitude;
        p.minGain = c.minGain;
        p.maxGain = c.maxGain;
        EXPECT_FLOAT_EQ(attenuatedGain(p, c.distance), c.gain);
    }
}

TEST(Attenuation, InverseModelRaisesTheGainBelowTheReferenceDistance)
{
    AttenuationParameters p = model(4);
    p.referenceDistance = 1.0f;
    p.falloffFactor = 1.0f;
    EXPECT_EQ(attenuatedGain(p, 0.5f), 1.0f);  // 1 - 20 log10(0.5) = 7.02, clamped
    p.maxGain = 100.0f;
    EXPECT_NEAR(attenuatedGain(p, 0.5f), 1.0 - 20.0 * std::log10(0.5), 1e-5);
    // Beyond R the gain falls with the logarithm of the excess distance.
    EXPECT_NEAR(attenuatedGain(p, 1.1f), 1.0 - 20.0 * std::log10(1.1), 1e-5);
}

TEST(Attenuation, ClampedInverseModelIsFlatBeyondTheFalloffDistanceAndWithinR)
{
    AttenuationParameters p = model(5);
    p.referenceDistance = 1.0f;
    p.falloffDistance = 10.0f;
    p.falloffFactor = 0.01f;
    const float atF = attenuatedGain(p, 10.0f);
    EXPECT_NEAR(atF, 1.0 - 20.0 * std::log10(1.0 + 0.01 * 9.0), 1e-5);
    for (float d : {10.5f, 20.0f, 1000.0f})
        EXPECT_EQ(attenuatedGain(p, d), atF) << d;
    for (float d : {1.0f, 0.5f, 0.0f})
        EXPECT_EQ(attenuatedGain(p, d), 1.0f) << d;
    // The test against F comes first: with F below R, a distance between
    // them takes F (a gain above the amplitude), not R (the amplitude).
    p.falloffDistance = 0.5f;
    p.maxGain = 10.0f;
    EXPECT_NEAR(attenuatedGain(p, 0.7f), 1.0 - 20.0 * std::log10(1.0 - 0.01 * 0.5), 1e-5);
}

TEST(Attenuation, UndefinedGainsBecomeMinGain)
{
    struct Case {
        const char* what;
        int32_t model;
        float referenceDistance, distance;
    };
    const Case cases[] = {
        {"model 4, zero over zero", 4, 0.0f, 0.0f},
        {"model 5, zero over zero", 5, 0.0f, 0.0f},
        {"model 4, logarithm of a negative number", 4, 1.0f, -200.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AttenuationParameters p = model(c.model);
        p.referenceDistance = c.referenceDistance;
        p.minGain = 0.25f;
        EXPECT_EQ(attenuatedGain(p, c.distance), 0.25f);
    }
    // The logarithm of zero is minus infinity: an infinite gain, which the
    // clamp takes to maxGain.
    AttenuationParameters p = model(4);
    p.referenceDistance = 1.0f;
    p.falloffFactor = 1.0f;
    EXPECT_EQ(attenuatedGain(p, 0.0f), 1.0f);
}

TEST(Attenuation, PointDistance)
{
    EXPECT_EQ(pointDistance(Vec3{0, 0, 0}, Vec3{3, 0, -4}), 5.0f);
    EXPECT_EQ(pointDistance(Vec3{1, 2, 3}, Vec3{1, 2, 3}), 0.0f);
    EXPECT_FLOAT_EQ(pointDistance(Vec3{-1, -1, -1}, Vec3{1, 1, 1}), std::sqrt(12.0f));
}
