/*
 * Rebuilds one frame of the server's "scene" push from the replies a test reads, fed to take in
 * arrival order. A "begin" reply wipes everything and records frame, mode and speaker count;
 * "listeners" and "sounds" replies fill the maps keyed by handle; "end" records the counts the
 * server reports. Data taken before a "begin" stays only until the next "begin" wipes it. The
 * datagram count and largest size show how the push was split.
 */
#pragma once

#include <cstdint>
#include <algorithm>
#include <map>
#include <string>
#include <variant>

#include "tests/support/OscClient.h"

namespace dorvu::test {

struct SeenListener {
    float x = 0, y = 0, z = 0;
    float facingX = 0, facingY = 0, facingZ = 0;
};

struct SeenSound {
    int32_t listener = 0;
    std::string kind;
    int32_t playing = 0;
    float x = 0, y = 0, z = 0;
    float gain = 0, level = 0;
    int timesSeen = 0;
};

// Gathers the "scene" pushes of one frame, as a client reads them.
struct SceneCollector {
    bool begun = false;
    bool ended = false;
    int32_t frame = -1;
    int32_t mode = -1;
    int32_t speakers = -1;
    int32_t endListeners = -1;
    int32_t endSounds = -1;
    int datagrams = 0;
    size_t largestDatagram = 0;
    std::map<int32_t, SeenListener> listeners;
    std::map<int32_t, SeenSound> sounds;

    // Takes one reply; false when it is not part of a scene push.
    bool take(const OscReply& r)
    {
        // Arguments are read with std::get, so a scene reply whose arguments have other types
        // throws bad_variant_access instead of returning false.
        if (r.address != "client" || r.args.size() < 3 || word(r, 0) != "scene")
            return false;
        const std::string part = word(r, 1);
        const int32_t f = std::get<int32_t>(r.args[2]);
        ++datagrams;
        largestDatagram = std::max(largestDatagram, r.bytes);
        if (part == "begin") {
            *this = SceneCollector{};
            begun = true;
            datagrams = 1;
            largestDatagram = r.bytes;
            frame = f;
            mode = std::get<int32_t>(r.args[3]);
            speakers = std::get<int32_t>(r.args[4]);
        } else if (part == "listeners") {
            // Each listener is seven arguments from index 3: a handle and six floats; with 17
            // arguments, records start at 3 and 10, and a partial tail is ignored.
            for (size_t i = 3; i + 7 <= r.args.size(); i += 7) {
                SeenListener& l = listeners[std::get<int32_t>(r.args[i])];
                l = {number(r, i + 1), number(r, i + 2), number(r, i + 3),
                     number(r, i + 4), number(r, i + 5), number(r, i + 6)};
            }
        } else if (part == "sounds") {
            for (size_t i = 3; i + 9 <= r.args.size(); i += 9) {
                SeenSound& s = sounds[std::get<int32_t>(r.args[i])];
                s.listener = std::get<int32_t>(r.args[i + 1]);
                s.kind = word(r, i + 2);
                s.playing = std::get<int32_t>(r.args[i + 3]);
                s.x = number(r, i + 4);
                s.y = number(r, i + 5);
                s.z = number(r, i + 6);
                s.gain = number(r, i + 7);
                s.level = number(r, i + 8);
                // timesSeen counts how many sounds datagrams carried this handle since the last
                // "begin".
                ++s.timesSeen;
            }
        } else if (part == "end") {
            ended = true;
            endListeners = std::get<int32_t>(r.args[3]);
            endSounds = std::get<int32_t>(r.args[4]);
        }
        return true;
    }

    static std::string word(const OscReply& r, size_t i) { return std::get<std::string>(r.args[i]); }
    static float number(const OscReply& r, size_t i) { return std::get<float>(r.args[i]); }
};

} // namespace dorvu::test
