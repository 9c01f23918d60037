// The journal file: its checksum, the ring between the main loop and the
// writer, the settings record, a journal cut at any byte, garbage of every
// kind, and a ring that fills.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "server/JournalFormat.h"
#include "server/JournalReader.h"
#include "server/JournalRing.h"
#include "server/JournalWriter.h"
#include "server/OscText.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TemporaryWorkingDirectory.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// An OSC message: "server" padded to 8 bytes, type tags ",s" padded to 4, and "ping" padded to 8.
// Minus the literal's closing null, it is 20 bytes.
const char kPing[] = "server\0\0,s\0\0ping\0\0\0\0";

// A journal of every record type, and the byte at which each record ends.
struct SmallJournal {
    std::vector<unsigned char> bytes;
    // recordEnds[0] is the end of the settings record; each later entry is the end of one record
    // after it.
    std::vector<size_t> recordEnds;  // the settings record's first
};

// Passes 0, 2 and 3 and the end at 4 frame seven records after the settings record. Calls to
// beginPass add no record of their own. The writer sits in its own scope, so the file is read only
// after the writer is gone.
SmallJournal writeSmallJournal(const std::string& path)
{
    ServerSettings settings;
    {
        auto writer = JournalWriter::open(path, journalHeaderFor(settings, ""));
        writer->beginPass(0);
        writer->datagram(0x7F000001, 0, kPing, sizeof kPing - 1);
        writer->beginPass(2);
        const int16_t block[4] = {1, -2, 3, -4};
        writer->inputBlock(block, 4, 4);
        writer->inputFails(true);
        writer->sampleBlockDry(5);
        writer->beginPass(3);
        writer->sampleFileOpened(path.c_str());
        // A bundle header, "#bundle" with its null, then an 8-byte time tag: 16 bytes.
        writer->bundleApplied(0x7F000001, 9, "#bundle\0\0\0\0\0\0\0\0\1", 16);
        writer->finish(4);
    }
    SmallJournal journal;
    journal.bytes = readFileBytes(path);
    // Walk the frames to find the record ends.
    size_t at = journal::kFileHeaderBytes;
    // Each frame starts with kFrameBytes of header whose first four bytes give the body size; one
    // step skips the header and the body. The loop stops once not even a header fits, which in a
    // whole file is exactly its end.
    while (at + journal::kFrameBytes <= journal.bytes.size()) {
        journal::ByteReader size(journal.bytes.data() + at, 4);
        at += journal::kFrameBytes + size.u32();
        journal.recordEnds.push_back(at);
    }
    return journal;
}

// The byte where the first input record (`N`) of a journal begins.
size_t inputRecordAt(const std::vector<unsigned char>& bytes)
{
    size_t at = journal::kFileHeaderBytes;
    while (at + journal::kFrameBytes < bytes.size()) {
        // The record type is the first byte after the frame header.
        if (bytes[at + journal::kFrameBytes] == journal::kInputFails)
            return at;
        journal::ByteReader size(bytes.data() + at, 4);
        at += journal::kFrameBytes + size.u32();
    }
    // A journal with no such record gives its own length.
    return bytes.size();
}

} // namespace

TEST(JournalFile, ChecksumIsTheCommonCrc32)
{
    // The standard CRC-32 check value for "123456789"; the empty input gives 0.
    EXPECT_EQ(journal::crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(journal::crc32("", 0), 0u);
    // Lengths that take the eight-byte steps and the tail alike.
    const std::vector<unsigned char> zeros(32, 0);
    EXPECT_EQ(journal::crc32(zeros.data(), zeros.size()), 0x190A55ADu);
    std::vector<unsigned char> ramps;
    for (int i = 0; i < 768; ++i)
        ramps.push_back(static_cast<unsigned char>(i));
    EXPECT_EQ(journal::crc32(ramps.data(), ramps.size()), 0xB0C0DF2Au);
}

TEST(JournalFile, RingKeepsRecordsWholeAcrossItsEndAndRefusesWhatDoesNotFit)
{
    // 16 bytes of room.
    JournalRing ring(16);
    std::vector<unsigned char> seen;
    const auto drain = [&] {
        const unsigned char *a, *b;
        size_t na, nb;
        const size_t n = ring.peek(a, na, b, nb);
        seen.insert(seen.end(), a, a + na);
        seen.insert(seen.end(), b, b + nb);
        ring.release(n);
    };
    const unsigned char first[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const unsigned char second[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    ASSERT_TRUE(ring.push(first, 10));
    // A push goes in whole or not at all: after 10 bytes only 6 are free, so the second push is
    // refused and the ring keeps the first 10 bytes as they were.
    EXPECT_FALSE(ring.push(second, 10));  // 6 bytes free: nothing goes in
    drain();
    // After the drain the write position is at byte 10. The 10 bytes go as 6 at the end and 4 at
    // the start, so the next peek gives two spans, na = 6 and nb = 4.
    ASSERT_TRUE(ring.push(second, 10));   // wraps around the end
    drain();
    std::vector<unsigned char> expected(first, first + 10);
    expected.insert(expected.end(), second, second + 10);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(ring.empty());
}

// Every setting is given a value other than its default, so that a field the header drops or mixes
// up shows.
TEST(JournalFile, SettingsInForceReadBackToTheSameSettings)
{
    ServerSettings live;
    live.spatialization = kModeQuad;
    live.speakerCount = 4;
    live.speakers[0].position = {-1.0f, 0.1f, -1.0f};
    live.speakers[1].position = {1.0f, 0.0f, -1.0f};
    // 1/3 and 1/7 are not exact in binary; comparing them with EXPECT_EQ demands the floats come
    // back bit for bit.
    live.speakers[2].position = {1.0f, 0.0f, 1.0f / 3.0f};
    live.speakers[3].position = {-1.0f, 0.0f, 1.0f};
    live.srate = 44100;
    live.listenerfilter = 0.1f;
    live.soundfilter = 1.0f / 7.0f;
    live.messagesperpass = 0;
    live.journalinput = 1;
    live.inputfile = "in.wav";
    // A configuration file that the settings in force override.
    live.configFiles.push_back({"./.dorvurc", "srate 8000\nspatialization stereo\nspeaker 0 0 1\n"});
    applyLayout(live);

    const std::vector<unsigned char> body = encodeHeaderBody(journalHeaderFor(live, "sounds"));
    JournalHeader header;
    ASSERT_TRUE(decodeHeaderBody(body.data(), body.size(), header));
    EXPECT_EQ(header.searchPath, "sounds");
    const ServerSettings again = settingsOfJournal(header);
    EXPECT_EQ(again.spatialization, kModeQuad);
    ASSERT_EQ(again.speakerCount, 4);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(again.speakers[i].position.x, live.speakers[i].position.x);
        EXPECT_EQ(again.speakers[i].position.y, live.speakers[i].position.y);
        EXPECT_EQ(again.speakers[i].position.z, live.speakers[i].position.z);
    }
    EXPECT_EQ(again.srate, 44100);
    // inputChannels is never set here; 4 is expected to follow from the quad layout of four
    // speakers.
    EXPECT_EQ(again.inputChannels, 4);
    EXPECT_EQ(again.listenerfilter, live.listenerfilter);
    EXPECT_EQ(again.soundfilter, live.soundfilter);
    EXPECT_EQ(again.messagesperpass, 0);
    EXPECT_EQ(again.journalinput, 1);
    EXPECT_EQ(again.inputfile, "in.wav");
}

// Cut anywhere, a journal reads up to its last whole record; cut inside its
// start or its settings record, it is refused.
TEST(JournalFile, AJournalCutAtAnyByteReadsUpToItsLastWholeRecord)
{
    TemporaryWorkingDirectory dir;
    const SmallJournal whole = writeSmallJournal(dir.file("whole.journal"));
    ASSERT_EQ(whole.recordEnds.size(), 8u);  // settings and seven records
    ASSERT_EQ(whole.recordEnds.back(), whole.bytes.size());
    const std::string cutPath = dir.file("cut.journal");
    // Every length from 0 to the whole file inclusive, so cuts fall in the file header, inside
    // each frame header, inside each body and on each record boundary.
    for (size_t length = 0; length <= whole.bytes.size(); ++length) {
        SCOPED_TRACE("cut at byte " + std::to_string(length));
        writeFileBytes(cutPath, std::vector<unsigned char>(whole.bytes.begin(),
                                                     whole.bytes.begin() + static_cast<long>(length)));
        std::string error;
        auto reader = JournalReader::open(cutPath, error);
        // Below the settings record's end, the reader returns no reader at all, with one of these
        // two errors.
        if (length < whole.recordEnds.front()) {
            ASSERT_EQ(reader, nullptr);
            EXPECT_TRUE(error == "it is not a journal" || error == "it ends inside its settings record")
                << error;
            continue;
        }
        ASSERT_NE(reader, nullptr) << error;
        size_t wholeRecords = 0;
        // This counts the records after the settings that end at or before the cut. E.g. with
        // length = recordEnds[1] + 3 it gives 1, so wholeBytes is recordEnds[1] and cut() is true.
        while (wholeRecords + 1 < whole.recordEnds.size() && whole.recordEnds[wholeRecords + 1] <= length)
            ++wholeRecords;
        EXPECT_EQ(reader->records(), wholeRecords);
        EXPECT_EQ(reader->wholeBytes(), whole.recordEnds[wholeRecords]);
        EXPECT_EQ(reader->cut(), length != whole.recordEnds[wholeRecords]);
        // The end record is the last one written, so only the uncut file has it.
        EXPECT_EQ(reader->hasEnd(), length == whole.bytes.size());
        JournalRecord record;
        size_t given = 0;
        while (reader->next(record))
            ++given;
        EXPECT_EQ(given, wholeRecords);
    }
}

TEST(JournalFile, GarbageAndOtherVersionsAreRefusedWithTheirReason)
{
    TemporaryWorkingDirectory dir;
    const SmallJournal good = writeSmallJournal(dir.file("good.journal"));
    // The datagram is the first record after the settings record; several cases damage it through
    // this offset.
    const size_t second = good.recordEnds[0];  // the first record after the settings
    struct Case {
        const char* name;
        void (*damage)(std::vector<unsigned char>&, size_t second);
        const char* error;
    };
    const Case cases[] = {
        {"another magic word", [](auto& b, size_t) { b[0] = 'X'; }, "it is not a journal"},
        {"version 3", [](auto& b, size_t) { b[8] = 3; },
         "it is a journal of version 3; this server reads versions 1 to 2"},
        {"version 0", [](auto& b, size_t) { b[8] = 0; },
         "it is a journal of version 0; this server reads versions 1 to 2"},
        // Version 1 had no input record.
        {"version 1 with an input record", [](auto& b, size_t) { b[8] = 1; },
         "a record of unknown type"},
        {"a damaged settings record", [](auto& b, size_t) { b[30] ^= 0x40; },
         "its settings record is damaged"},
        {"a flipped bit in a datagram",
         [](auto& b, size_t at) { b[at + journal::kFrameBytes + 30] ^= 1; },
         "a record whose checksum does not match"},
        {"a record size beyond any record",
         [](auto& b, size_t at) { b[at + 3] = 0x7F; },
         "a record larger than any the server writes"},
        {"a record too short", [](auto& b, size_t at) {
             journal::ByteWriter w(b.data() + at, 4);
             // A body of 3 bytes cannot hold the type, pass and time.
             w.u32(3);
         },
         "a record too short for its type, pass and time"},
        {"an unknown type, checksum right", [](auto& b, size_t at) {
             b[at + journal::kFrameBytes] = 'Z';
             // The record is framed again with its own size so its checksum matches again; the
             // reader then gets past the checksum and refuses the type.
             journal::frameRecord(b.data() + at, b[at] | (b[at + 1] << 8));
         },
         "a record of unknown type"},
        {"an input record neither failing nor delivering", [](auto& b, size_t) {
             const size_t at = inputRecordAt(b);
             // The byte after the body prefix carries the input record's state. 2 is neither
             // failing nor delivering, and the record is framed again so the checksum holds.
             b[at + journal::kFrameBytes + journal::kBodyPrefixBytes] = 2;
             journal::frameRecord(b.data() + at, journal::kBodyPrefixBytes + 1);
         },
         "an input record that says neither fails nor delivers"},
        {"bytes after the end record", [](auto& b, size_t) {
             // The records once more after the end, the settings record first.
             const std::vector<unsigned char> copy(
                 b.begin() + static_cast<long>(journal::kFileHeaderBytes), b.end());
             // After the end record comes another settings record and the rest; the file must be
             // refused, whatever the reason given.
             b.insert(b.end(), copy.begin(), copy.end());
         },
         nullptr},
        {"random bytes", [](auto& b, size_t at) {
             // Everything from the first record after the settings on is overwritten, so the
             // header and the settings record stay intact.
             for (size_t i = at; i < b.size(); ++i)
                 b[i] = static_cast<unsigned char>(i * 131 + 7);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = good.bytes;
        // Each case damages its own copy of the good bytes.
        c.damage(bytes, second);
        writeFileBytes(dir.file("bad.journal"), bytes);
        std::string error;
        auto reader = JournalReader::open(dir.file("bad.journal"), error);
        ASSERT_EQ(reader, nullptr);
        if (c.error != nullptr)
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        else
            EXPECT_FALSE(error.empty());
    }
}

// A journal of version 1, written before the input record existed, is read
// as it always was.
TEST(JournalFile, AJournalOfVersionOneIsStillRead)
{
    TemporaryWorkingDirectory dir;
    {
        auto writer = JournalWriter::open(dir.file("j"), journalHeaderFor(ServerSettings{}, ""));
        writer->beginPass(1);
        writer->datagram(0x7F000001, 0, kPing, sizeof kPing - 1);
        writer->sampleBlockDry(2);
        writer->finish(3);
    }
    std::vector<unsigned char> bytes = readFileBytes(dir.file("j"));
    // The journal holds no input record, so only the version byte needs to change for it to read
    // as version 1.
    bytes[8] = 1;
    writeFileBytes(dir.file("j"), bytes);
    std::string error;
    auto reader = JournalReader::open(dir.file("j"), error);
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_EQ(reader->version(), 1u);
    // The datagram, the dry sample block and the end record.
    EXPECT_EQ(reader->records(), 3u);
    EXPECT_TRUE(reader->hasEnd());
}

TEST(JournalFile, PassesGoingBackwardsAreGarbage)
{
    TemporaryWorkingDirectory dir;
    {
        auto writer = JournalWriter::open(dir.file("j"), journalHeaderFor(ServerSettings{}, ""));
        writer->beginPass(5);
        writer->sampleBlockDry(1);
        // The pass drops from 5 to 4; the reader refuses the whole file at open.
        writer->beginPass(4);
        writer->sampleBlockDry(1);
        writer->finish(6);
    }
    std::string error;
    EXPECT_EQ(JournalReader::open(dir.file("j"), error), nullptr);
    EXPECT_NE(error.find("a record whose pass comes before the pass of the record before it"),
              std::string::npos)
        << error;
}

TEST(JournalFile, AFullRingLosesRecordsSaysSoOnceAndRecordsHowMany)
{
    TemporaryWorkingDirectory dir;
    const std::string path = dir.file("small.journal");
    uint64_t lost = 0;
    const ConsoleText console = captureConsole([&] {
        // A ring of only 256 bytes cannot take 200 datagrams of 20 bytes each plus their frames,
        // so some records are lost.
        auto writer = JournalWriter::open(path, journalHeaderFor(ServerSettings{}, ""), 256);
        for (int i = 0; i < 200; ++i)
            writer->datagram(0x7F000001, 0, kPing, sizeof kPing - 1);
        lost = writer->recordsLost();
        // Once the writer has made room, the next record says what was lost.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        writer->beginPass(1);
        writer->datagram(0x7F000001, 0, kPing, sizeof kPing - 1);
        writer->finish(2);
    });
    ASSERT_GT(lost, 0u);
    // find and rfind agree only if the warning appears at most once; the next check makes sure it
    // appears.
    EXPECT_EQ(console.out.find("WARNING: the journal"), console.out.rfind("WARNING: the journal"))
        << console.out;
    EXPECT_NE(console.out.find("its ring of 256 bytes is full"), std::string::npos) << console.out;

    std::string error;
    auto reader = JournalReader::open(path, error);
    ASSERT_NE(reader, nullptr) << error;
    JournalRecord record;
    uint64_t datagrams = 0, reportedLost = 0;
    while (reader->next(record)) {
        if (record.type == journal::kDatagram)
            ++datagrams;
        if (record.type == journal::kLost)
            reportedLost += record.lostRecords;
    }
    EXPECT_EQ(reportedLost, lost);
    // 200 datagrams in the loop and one after the sleep, each either written or counted as lost.
    EXPECT_EQ(datagrams + lost, 201u);
}

TEST(JournalFile, DatagramsReadAsOneLineOfText)
{
    struct Case {
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {
        {std::string(kPing, sizeof kPing - 1), "\"server\" \"ping\""},
        {std::string("object\0\0" ",ifs\0\0\0\0" "\0\0\0\3" "\x3f\x80\0\0" "a\"\n\0", 28),
         "\"object\" 3 1 \"a\\x22\\x0A\""},
        {std::string("#bundle\0\0\0\0\0\0\0\0\1", 16), "(a bundle of 16 bytes)"},
        {std::string("server\0\0,b\0\0", 12),
         "(a datagram of 12 bytes that is no valid message: it has an argument of type 'b' (only "
         "i, f and s are read))"},
        {std::string(), "(an empty datagram)"},
    };
    for (const Case& c : cases) {
        char text[256];
        describeDatagram(c.bytes.data(), c.bytes.size(), text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}
