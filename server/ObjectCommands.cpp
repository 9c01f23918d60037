/*
 * Dispatches OSC commands addressed to one sound or one listener. The first argument names the
 * command. For a sound, the commands only one kind of sound takes are tried first, each checking
 * the sound's kind with dynamic_cast; then come the commands every sound takes, and then the table
 * of float setters. A command that matches nothing prints an unrecognized-message line, and so
 * does a kind command sent to a sound of another kind. Float and position values reach the sound
 * only when finiteOrRefused accepts them.
 */
#include "server/ObjectCommands.h"

#include <cstdio>

#include "audio/ConsoleText.h"
#include "server/ArgumentRead.h"
#include "server/CommandName.h"
#include "server/FiniteValues.h"
#include "server/dorvuDB.h"
#include "sounds/Amplitude.h"
#include "sounds/RecordFile.h"
#include "sounds/SampleFile.h"
#include "sounds/Tone.h"

namespace dorvu {

namespace {

using Arguments = osc::ReceivedMessageArgumentIterator;

// Reads three consecutive floats as x, y and z and leaves args past all three; the listener's
// orientation reads yaw, pitch and roll the same way.
Vec3 readVec3(Arguments& args)
{
    expectTags("fff");
    const float x = readFloat(*args++);
    const float y = readFloat(*args++);
    const float z = readFloat(*args++);
    return Vec3{x, y, z};
}

// A command that only one kind of sound takes. `apply` returns false, having
// read nothing, when the sound is of another kind.
struct KindCommand {
    const char* name;
    bool (*apply)(ASound& sound, Arguments& args, dorvuDB& db);
};

// Each apply checks the sound's kind first. On a match it reads what it needs and returns true
// even when the value is refused, so a refused frequency ends the command instead of falling
// through.
const KindCommand kKindCommands[] = {
    {"frequency",
     [](ASound& sound, Arguments& args, dorvuDB&) {
         auto* tone = dynamic_cast<Tone*>(&sound);
         if (tone == nullptr)
             return false;
         const float frequency = readFloat(*args);
         if (finiteOrRefused("sound", sound.handle(), "frequency", {frequency}))
             tone->setFrequency(frequency);
         return true;
     }},
    {"getamplitude",
     [](ASound& sound, Arguments&, dorvuDB& db) {
         const auto* meter = dynamic_cast<const Amplitude*>(&sound);
         if (meter != nullptr)
             db.sendAmplitudeReading(sound.listenerHandle(), sound.handle(), meter->level());
         // getamplitude reads no argument; the level goes back through db, addressed with the
         // sound's listener handle and its own handle.
         return meter != nullptr;
     }},
    {"loop",
     [](ASound& sound, Arguments& args, dorvuDB&) {
         auto* file = dynamic_cast<SampleFile*>(&sound);
         if (file != nullptr)
             file->setLoop(readInt(*args));
         return file != nullptr;
     }},
    {"channel",
     [](ASound& sound, Arguments& args, dorvuDB&) {
         auto* file = dynamic_cast<SampleFile*>(&sound);
         if (file != nullptr)
             file->setChannel(readInt(*args));
         return file != nullptr;
     }},
    {"record",
     [](ASound& sound, Arguments&, dorvuDB&) {
         auto* recorder = dynamic_cast<RecordFile*>(&sound);
         if (recorder != nullptr)
             recorder->record();
         return recorder != nullptr;
     }},
};

// The float setters of every sound, by command name.
struct FloatCommand {
    const char* name;
    void (ASound::*set)(float);
};

// Each setter takes one float argument and is called through its member pointer only when
// finiteOrRefused accepts the value.
const FloatCommand kFloatCommands[] = {
    {"amplitude", &ASound::setAmplitude},
    {"distance", &ASound::setDistance},
    {"minGain", &ASound::setMinGain},
    {"maxGain", &ASound::setMaxGain},
    {"referenceDistance", &ASound::setReferenceDistance},
    {"falloffDistance", &ASound::setFalloffDistance},
    {"falloffFactor", &ASound::setFalloffFactor},
};

} // namespace

void handleSoundCommand(ASound& sound, Arguments args, dorvuDB& db)
{
    // args is moved past the name, so every handler below reads from the first real argument.
    const char* command = readString(*args++);
    for (const KindCommand& c : kKindCommands) {
        // A kind command's apply returns false for a sound of another kind, and the search goes
        // on. With no later match the command is reported: loop sent to a Tone prints the
        // unrecognized line.
        if (commandIs(command, c.name) && c.apply(sound, args, db))
            return;
    }
    if (commandIs(command, "play")) {
        sound.play();
    } else if (commandIs(command, "stop")) {
        sound.stop();
    } else if (commandIs(command, "pause")) {
        sound.pause();
    } else if (commandIs(command, "kill")) {
        sound.kill();
    } else if (commandIs(command, "position")) {
        const Vec3 p = readVec3(args);
        if (finiteOrRefused("sound", sound.handle(), "position", {p.x, p.y, p.z}))
            sound.setPosition(p);
    } else if (commandIs(command, "attenuation")) {
        // attenuation takes an int argument, unlike the float setters.
        sound.setAttenuation(readInt(*args));
    } else {
        for (const FloatCommand& c : kFloatCommands) {
            if (commandIs(command, c.name)) {
                const float value = readFloat(*args);
                if (finiteOrRefused("sound", sound.handle(), c.name, {value}))
                    (sound.*c.set)(value);
                // Returns after the first matching name, whether or not the value was applied.
                return;
            }
        }
        std::printf("sound %d got unrecognized message \"%s\"\n", sound.handle(),
                    consoleText(command).c_str());
    }
}

void handleListenerCommand(Listener& listener, Arguments args)
{
    const char* command = readString(*args++);
    if (commandIs(command, "position")) {
        const Vec3 p = readVec3(args);
        if (finiteOrRefused("listener", listener.handle, "position", {p.x, p.y, p.z}))
            listener.setPosition(p.x, p.y, p.z);
    } else if (commandIs(command, "kill")) {
        listener.kill();
    } else if (commandIs(command, "orientation")) {
        const Vec3 angles = readVec3(args);  // yaw, pitch, roll
        if (finiteOrRefused("listener", listener.handle, "orientation",
                            {angles.x, angles.y, angles.z}))
            listener.setOrientation(angles.x, angles.y, angles.z);
    } else {
        std::printf("listener %d got unrecognized message\n", listener.handle);
    }
}

} // namespace dorvu
