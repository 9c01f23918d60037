// The object table: slots and top indices, removal of killed objects, reset,
// lookups by handle, the search path, the reply transport and a full table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/ReplyTransport.h"
#include "server/dorvuDB.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/FixedSound.h"
#include "tests/support/TestServer.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// Block length for every table built in this file.
constexpr int32_t kBlock = 64;

// The operations a scenario needs, for sounds and for listeners alike.
struct SlotKind {
    const char* name;
    // Puts one new object in the first empty slot of the table.
    std::function<void(dorvuDB&)> add;
    // Only marks the object killed; the tests call mix() afterwards because the killed object
    // leaves the table during a mix.
    std::function<void(dorvuDB&, int32_t)> kill;
    // Index of the highest occupied slot, or -1 for an empty table.
    std::function<int32_t(const dorvuDB&)> top;
    std::function<bool(const dorvuDB&, int32_t)> occupied;
    // Handle of the object in an occupied slot; the slot must be occupied, since the pointer is
    // dereferenced unchecked.
    std::function<int32_t(const dorvuDB&, int32_t)> handleAt;
};

// A function-local static gives one settings object that outlives every Listener built from its
// address in these tests.
const SpatialSettings& spatialSettings()
{
    static const SpatialSettings settings;
    return settings;
}

std::vector<SlotKind> slotKinds()
{
    return {
        {"sounds", [](dorvuDB& db) { db.addSound(std::make_unique<FixedSound>(&db, 0)); },
         [](dorvuDB& db, int32_t slot) { db.sounds[static_cast<size_t>(slot)]->kill(); },
         [](const dorvuDB& db) { return db.topSound; },
         [](const dorvuDB& db, int32_t slot) {
             return db.sounds[static_cast<size_t>(slot)] != nullptr;
         },
         [](const dorvuDB& db, int32_t slot) {
             return db.sounds[static_cast<size_t>(slot)]->handle();
         }},
        // The table holds no sound at all here: killed listeners are removed
        // all the same.
        {"listeners",
         [](dorvuDB& db) {
             db.addListener(std::make_unique<Listener>(db.takeListenerHandle(), 0x7F000001,
                                                       &spatialSettings()));
         },
         [](dorvuDB& db, int32_t slot) { db.listeners[static_cast<size_t>(slot)]->kill(); },
         [](const dorvuDB& db) { return db.topListener; },
         [](const dorvuDB& db, int32_t slot) {
             return db.listeners[static_cast<size_t>(slot)] != nullptr;
         },
         [](const dorvuDB& db, int32_t slot) {
             return db.listeners[static_cast<size_t>(slot)]->handle;
         }},
    };
}

// Records each reply's client address and bytes instead of sending them; std::string(data, size)
// keeps embedded null bytes, which OSC padding contains.
class RecordedReplies final : public ClientReplies {
public:
    void sendTo(const ClientId& client, const char* data, size_t size) override
    {
        sent.push_back({client.address, std::string(data, size)});
    }
    struct Sent {
        uint32_t address;
        std::string bytes;
    };
    std::vector<Sent> sent;
};

} // namespace

TEST(ObjectTable, FirstEmptySlotAndTopIndex)
{
    for (const SlotKind& kind : slotKinds()) {
        SCOPED_TRACE(kind.name);
        dorvuDB db(kBlock, nullptr, nullptr);
        EXPECT_EQ(kind.top(db), -1);
        for (int i = 0; i < 4; ++i)
            kind.add(db);
        // Four adds fill slots 0 to 3 with handles 1 to 4.
        EXPECT_EQ(kind.top(db), 3);

        // A hole below the top leaves the top where it is and is filled first.
        kind.kill(db, 1);
        db.mix();
        EXPECT_FALSE(kind.occupied(db, 1));
        EXPECT_EQ(kind.top(db), 3);
        kind.add(db);
        EXPECT_TRUE(kind.occupied(db, 1));
        // Handles 1 to 4 were already given out, so the refilled slot gets 5; the handle of the
        // removed object is not reused.
        EXPECT_EQ(kind.handleAt(db, 1), 5) << "a new object takes a new handle";
        EXPECT_EQ(kind.top(db), 3);

        // Removing the top lowers it by one.
        kind.kill(db, 3);
        db.mix();
        EXPECT_EQ(kind.top(db), 2);

        // Removing the top lowers it past every empty slot below.
        kind.kill(db, 1);
        db.mix();
        // Slot 1 lies below the top, so removing it leaves the top at 2.
        EXPECT_EQ(kind.top(db), 2);
        kind.kill(db, 2);
        db.mix();
        // With slots 1 and 2 both empty the top drops from 2 straight to 0.
        EXPECT_EQ(kind.top(db), 0);
        kind.kill(db, 0);
        db.mix();
        EXPECT_EQ(kind.top(db), -1);
        EXPECT_FALSE(kind.occupied(db, 0));
    }
}

TEST(ObjectTable, KilledSoundIsDestroyedBeforeItRenders)
{
    dorvuDB db(kBlock, nullptr, nullptr);
    SoundLog log;
    db.addSound(std::make_unique<FixedSound>(&db, 1000, &log));
    db.mix();
    EXPECT_EQ(log.renders, 1);
    db.sounds[0]->kill();
    // Removal happens before rendering within the same mix, so the render count stays at 1 and the
    // block is silent.
    db.mix();
    EXPECT_EQ(log.renders, 1);
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(db.mixBuffer[0], 0);
}

TEST(ObjectTable, RemovingAListenerKeepsItsSounds)
{
    dorvuDB db(kBlock, nullptr, nullptr);
    const int32_t listener = db.takeListenerHandle();
    db.addListener(std::make_unique<Listener>(listener, 0x7F000001, &spatialSettings()));
    SoundLog log;
    // The sound names the listener's handle, so removing that listener exercises a sound whose
    // listener is gone.
    db.addSound(std::make_unique<FixedSound>(&db, 7, &log, listener));
    db.listeners[0]->kill();
    db.mix();
    EXPECT_EQ(db.topListener, -1);
    EXPECT_EQ(db.findListener(listener), nullptr);
    ASSERT_NE(db.findSound(1), nullptr);
    EXPECT_EQ(log.destroyed, 0);
    EXPECT_EQ(db.mixBuffer[0], 7) << "the sound still plays";
}

TEST(ObjectTable, ResetKillsEverythingAndKeepsTheRest)
{
    dorvuDB db(kBlock, nullptr, nullptr);
    SoundLog log;
    for (int i = 0; i < 3; ++i)
        db.addSound(std::make_unique<FixedSound>(&db, 5, &log));
    for (int i = 0; i < 2; ++i)
        db.addListener(
            std::make_unique<Listener>(db.takeListenerHandle(), 0x7F000001, &spatialSettings()));
    db.masterGain = 0.5f;
    db.addPath("sounds");

    db.reset();
    EXPECT_EQ(log.kills, 3) << "each sound is killed, so recordings are completed";
    EXPECT_EQ(log.destroyed, 3);
    EXPECT_EQ(db.topSound, -1);
    EXPECT_EQ(db.topListener, -1);
    // Handles 1 to 3 covered every sound and both listeners, so none of them may still be found.
    for (int32_t handle = 1; handle <= 3; ++handle) {
        EXPECT_EQ(db.findSound(handle), nullptr);
        EXPECT_EQ(db.findListener(handle), nullptr);
    }
    EXPECT_EQ(db.masterGain, 0.5f);
    EXPECT_STREQ(db.searchPath(), "sounds");

    // Handles go on from where they were.
    db.addSound(std::make_unique<FixedSound>(&db, 0));
    // Sounds took handles 1 to 3 before the reset, so the next one is 4; listeners took 1 and 2,
    // so the next listener handle is 3.
    EXPECT_EQ(db.sounds[0]->handle(), 4);
    EXPECT_EQ(db.takeListenerHandle(), 3);
    db.mix();
    EXPECT_EQ(db.mixBuffer[0], 0) << "the reset sounds no longer play";
}

TEST(ObjectTable, FindsObjectsByHandle)
{
    dorvuDB db(kBlock, nullptr, nullptr);
    for (int i = 0; i < 3; ++i)
        db.addSound(std::make_unique<FixedSound>(&db, 0));
    db.sounds[0]->kill();
    db.mix();
    EXPECT_EQ(db.findSound(1), nullptr);
    EXPECT_EQ(db.findSound(2), db.sounds[1].get());
    EXPECT_EQ(db.findSound(3), db.sounds[2].get());
    EXPECT_EQ(db.findSound(4), nullptr);
    // Handles start at 1, so 0 and -1 never match.
    EXPECT_EQ(db.findSound(0), nullptr);
    EXPECT_EQ(db.findSound(-1), nullptr);
}

TEST(ObjectTable, SearchPathAppendsWithColons)
{
    dorvuDB db(kBlock, nullptr, nullptr);
    db.addPath("sounds");
    db.addPath("more");
    EXPECT_STREQ(db.searchPath(), "sounds:more");

    // The path holds 1023 characters; a directory that does not fit whole is
    // refused rather than cut.
    const std::string fill(1023 - 12, 'd');
    db.addPath(fill.c_str());
    EXPECT_EQ(std::string(db.searchPath()).size(), 1023u);
    const ConsoleText console = captureConsole([&] { db.addPath("x"); });
    EXPECT_EQ(std::string(db.searchPath()), "sounds:more:" + fill);
    EXPECT_EQ(console.err, "ERROR: dorvuDB::addPath() - search path is full (1023 characters); "
                           "cannot add \"x\"\n");
    EXPECT_EQ(console.out, "");
}

TEST(ObjectTable, RepliesGoToTheClientOfTheNamedListener)
{
    RecordedReplies replies;
    dorvuDB db(kBlock, nullptr, &replies);
    // The two listeners get handles 1 and 2, in this order.
    for (const uint32_t address : {0x0A000001u, 0x0A000002u})
        db.addListener(
            std::make_unique<Listener>(db.takeListenerHandle(), address, &spatialSettings()));
    char buffer[64];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage("object") << 9 << "stop" << osc::EndMessage;

    // No listener has handle 0, -1 or 3, so none of these sends anything.
    for (const int32_t nobody : {0, -1, 3}) {
        db.sendReply(nobody, packet);
        EXPECT_TRUE(replies.sent.empty()) << "listener handle " << nobody;
    }
    db.sendReply(2, packet);
    ASSERT_EQ(replies.sent.size(), 1u);
    EXPECT_EQ(replies.sent[0].address, 0x0A000002u);
    EXPECT_EQ(replies.sent[0].bytes, std::string(packet.Data(), packet.Size()));
}

// Every listener glides toward its target before any sound renders, so a
// sound sees where its listener is in this cycle.
TEST(ObjectTable, ListenersGlideBeforeSoundsRender)
{
    // Sound that records its listener's smoothed x position each time it renders.
    class ListenerProbe final : public ASound {
    public:
        ListenerProbe(SoundContext* context, int32_t listener)
            : ASound(context, listener, &spatialSettings())
        {
            play();
        }
        bool produce(PassContext& pass, float*) override
        {
            seenX.push_back(pass.listener->smoothedPosition.x);
            return false;
        }
        std::vector<float> seenX;
    };
    struct GlideCase {
        float filter;
        float afterOne;
        float afterTwo;
    };
    // With filter 0.2 toward x = 10 from 0: 0 + 0.2*10 = 2, then 2 + 0.2*8 = 3.6; filter 1 arrives
    // at once and filter 0 never moves.
    for (const GlideCase& c : {GlideCase{1.0f, 10.0f, 10.0f}, GlideCase{0.0f, 0.0f, 0.0f},
                               GlideCase{0.2f, 2.0f, 3.6f}}) {
        SCOPED_TRACE(c.filter);
        SpatialSettings settings;
        settings.listenerfilter = c.filter;
        dorvuDB db(kBlock, nullptr, nullptr);
        // The sound takes slot 0, below its listener: the listener must move
        // all the same before the sound renders.
        db.addSound(std::make_unique<ListenerProbe>(&db, 2));
        // These take handles 1 and 2; only the second, which the probe follows, is given a target.
        db.addListener(std::make_unique<Listener>(db.takeListenerHandle(), 0, &settings));
        db.addListener(std::make_unique<Listener>(db.takeListenerHandle(), 0, &settings));
        db.listeners[1]->setPosition(10.0f, 0.0f, 0.0f);
        db.mix();
        db.mix();
        const auto& seen = static_cast<ListenerProbe*>(db.sounds[0].get())->seenX;
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_FLOAT_EQ(seen[0], c.afterOne);
        EXPECT_FLOAT_EQ(seen[1], c.afterTwo);
    }
}

// A full table refuses a new object with a line on standard error, and its
// client learns of the refusal from the handle -1 (a fresh handle once made
// it believe the object existed).
TEST(ObjectTable, ACreationRefusedByAFullTableRepliesHandleMinusOne)
{
    TestServer t;
    const int32_t listener = t.createListener();
    ASSERT_GT(listener, 0);
    dorvuDB& db = t.db();
    // The table is filled directly instead of through addSound; each filler is stopped, so none of
    // them renders.
    for (int32_t slot = 0; slot < dorvuDB::kSlots; ++slot) {
        auto sound = std::make_unique<FixedSound>(&db, 0);
        sound->stop();
        db.sounds[static_cast<size_t>(slot)] = std::move(sound);
    }
    // Set by hand because direct slot assignment leaves the top index untouched.
    db.topSound = dorvuDB::kSlots - 1;
    for (const char* kind : {"tone", "whitenoise", "amplitude", "sample", "recordfile"}) {
        SCOPED_TRACE(kind);
        const ConsoleText creation =
            captureConsole([&] { t.command("server", kind, listener); });
        EXPECT_EQ(handleOf(t.client.receive()), -1);
        EXPECT_EQ(creation.err,
                  "ERROR: dorvuDB::addSound() - list is full; cannot add new sound\n");
        EXPECT_EQ(creation.out, "") << "nothing of the object was made";
        EXPECT_EQ(db.topSound, dorvuDB::kSlots - 1);
    }
    // kSlots filler sounds account for the counter's value, so none of the five refused commands
    // advanced it.
    EXPECT_EQ(db.nextSoundHandle, dorvuDB::kSlots + 1) << "no handle was given out";
}

TEST(ObjectTable, AListenerRefusedByAFullTableRepliesHandleMinusOne)
{
    TestServer t;
    dorvuDB& db = t.db();
    // Listeners take handles 1 to kSlots here, so a refused one would have been kSlots + 1.
    for (int32_t slot = 0; slot < dorvuDB::kSlots; ++slot)
        db.listeners[static_cast<size_t>(slot)] =
            std::make_unique<Listener>(db.takeListenerHandle(), 0x7F000001, &t.settings);
    db.topListener = dorvuDB::kSlots - 1;
    const ConsoleText console = captureConsole([&] { t.command("server", "listener"); });
    EXPECT_EQ(handleOf(t.client.receive()), -1);
    EXPECT_EQ(console.err,
              "ERROR: dorvuDB::addListener() - list is full; cannot add new listener\n");
    EXPECT_EQ(db.findListener(dorvuDB::kSlots + 1), nullptr);
}
