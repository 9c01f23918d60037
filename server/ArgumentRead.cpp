/*
 * Reads OSC arguments with one numeric conversion rule and records, in shared file-level state,
 * the type tags each read expected. beginExpectedTags resets the record for a message. expectTags
 * records several tags at once, and the next reads skip recording that many, so no tag is noted
 * twice. Since the state is shared, messages are read one at a time.
 */
#include "server/ArgumentRead.h"

#include <cmath>
#include <cstring>

namespace dorvu {

namespace {

// Room for the tags of the largest message; a longer list is cut.
char expected[64] = ",";
size_t expectedLength = 1;
// Tags already noted ahead by expectTags and not yet read.
size_t notedAhead = 0;

void expect(char tag)
{
    if (notedAhead > 0) {
        --notedAhead;
        return;
    }
    // Keeps room for the terminating NUL: at most 62 tags follow the comma, and later ones are
    // dropped.
    if (expectedLength + 1 < sizeof expected) {
        expected[expectedLength++] = tag;
        expected[expectedLength] = '\0';
    }
}

void throwFor(const osc::ReceivedMessageArgument& argument)
{
    // A NUL tag means the message has run out of arguments.
    if (argument.TypeTag() == '\0')
        throw osc::MissingArgumentException();
    throw osc::WrongArgumentTypeException();
}

} // namespace

bool integralValue(float value, int32_t& out)
{
    // Both bounds are exact floats, -2^31 allowed and 2^31 refused, so the cast below cannot
    // overflow.
    if (!std::isfinite(value) || std::trunc(value) != value || value < -2147483648.0f ||
        value >= 2147483648.0f)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

float readFloat(const osc::ReceivedMessageArgument& argument)
{
    expect('f');
    if (argument.TypeTag() == osc::FLOAT_TYPE_TAG)
        return argument.AsFloatUnchecked();
    if (argument.TypeTag() == osc::INT32_TYPE_TAG)
        return static_cast<float>(argument.AsInt32Unchecked());
    throwFor(argument);
    return 0.0f;
}

int32_t readInt(const osc::ReceivedMessageArgument& argument)
{
    expect('i');
    if (argument.TypeTag() == osc::INT32_TYPE_TAG)
        return argument.AsInt32Unchecked();
    int32_t value = 0;
    if (argument.TypeTag() == osc::FLOAT_TYPE_TAG &&
        integralValue(argument.AsFloatUnchecked(), value))
        return value;
    throwFor(argument);
    return 0;
}

const char* readString(const osc::ReceivedMessageArgument& argument)
{
    expect('s');
    if (argument.TypeTag() != osc::STRING_TYPE_TAG)
        throwFor(argument);
    return argument.AsStringUnchecked();
}

void beginExpectedTags()
{
    expected[0] = ',';
    expected[1] = '\0';
    expectedLength = 1;
    notedAhead = 0;
}

void expectTags(const char* tags)
{
    for (const char* t = tags; *t != '\0'; ++t)
        expect(*t);
    // Set after the loop, because expect itself counts down notedAhead while it runs.
    notedAhead = std::strlen(tags);
}

const char* expectedTags()
{
    return expected;
}

} // namespace dorvu
