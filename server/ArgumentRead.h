#pragma once

#include <cstdint>

#include <osc/OscReceivedElements.h>

namespace dorvu {

// Every argument of a message is read here, so that numbers are taken in one
// way everywhere: an int32 where a float is expected is converted, a float of
// integral value where an int32 is expected is taken. Anything else throws
// the OSC library's exception. Each read notes the type it expected, so that
// a dropped message can be shown with the type tags that came and those that
// were expected.
float readFloat(const osc::ReceivedMessageArgument& argument);
int32_t readInt(const osc::ReceivedMessageArgument& argument);
const char* readString(const osc::ReceivedMessageArgument& argument);

// The expected type tags of the message being read (",isf"); begun afresh
// for every message.
void beginExpectedTags();
// Notes expected tags ahead of reading them, where a command reads several
// arguments and the first may already fail.
void expectTags(const char* tags);
const char* expectedTags();

// The float as an int32 when it has an integral value in range.
bool integralValue(float value, int32_t& out);

} // namespace dorvu
