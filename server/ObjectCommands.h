#pragma once

#include <osc/OscReceivedElements.h>

namespace dorvu {

class ASound;
class Listener;
class dorvuDB;

// The per-object vocabularies, decoded from the message into typed calls on
// the object. `args` stands at the command name. Every argument is read
// before anything is stored, so a missing or mistyped argument (the OSC
// library throws) leaves the object as it was.

// "object" S <command> ...: the commands of the sound's kind first
// ("frequency", "getamplitude", "loop", "record"), then those of every
// sound; anything else is reported on the console.
void handleSoundCommand(ASound& sound, osc::ReceivedMessageArgumentIterator args, dorvuDB& db);

// "listener" L <command> ...: "position" x y z and "kill".
void handleListenerCommand(Listener& listener, osc::ReceivedMessageArgumentIterator args);

} // namespace dorvu
