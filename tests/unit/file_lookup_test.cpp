#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sounds/FileLookup.h"
#include "tests/support/AudioFixtures.h"

using namespace dorvu;
using namespace dorvu::test;

namespace {

// here.wav in the working directory and in both search directories,
// both.wav in sounds and more, a.wav only in more, a directory sounds/adir.
class FileLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        fs::create_directories("sounds/adir");
        fs::create_directories("more");
        for (const char* file : {"here.wav", "sounds/here.wav", "more/here.wav", "sounds/both.wav",
                                 "more/both.wav", "more/a.wav"})
            writeFileBytes(file, {1, 2});
    }

    TemporaryWorkingDirectory directory;
};

struct LookupCase {
    const char* name;
    const char* searchPath;
    const char* resolved;  // "@" stands for the temporary directory
    bool found;
};

std::string expand(const char* text, const std::string& directory)
{
    std::string out = text;
    if (const size_t at = out.find('@'); at != std::string::npos)
        out.replace(at, 1, directory);
    return out;
}

} // namespace

TEST_F(FileLookup, ResolvesNamesAgainstTheWorkingDirectoryThenTheSearchPath)
{
    const LookupCase cases[] = {
        // The working directory comes before the search path.
        {"here.wav", "sounds:more", "here.wav", true},
        // Then the directories in the order they were added.
        {"both.wav", "sounds:more", "sounds/both.wav", true},
        {"both.wav", "more:sounds", "more/both.wav", true},
        {"a.wav", "sounds:more", "more/a.wav", true},
        // Empty pieces are skipped.
        {"a.wav", ":sounds::more:", "more/a.wav", true},
        // A miss points into the first directory of the path.
        {"missing.wav", "sounds:more", "sounds/missing.wav", false},
        {"missing.wav", "::more:sounds", "more/missing.wav", false},
        // Without a search path (or one of colons only) the name stays.
        {"missing.wav", "", "missing.wav", false},
        {"missing.wav", ":::", "missing.wav", false},
        // Names beginning with "./" or "/" are used as they stand, never
        // looked up, even where a search directory holds such a file.
        {"./here.wav", "sounds", "./here.wav", true},
        {"./a.wav", "sounds:more", "./a.wav", false},
        {"/a.wav", "more", "/a.wav", false},
        {"@/more/a.wav", "sounds", "@/more/a.wav", true},
        // Any entry counts, a directory included.
        {"adir", "more:sounds", "sounds/adir", true},
        // The empty name names no file, not even the directory it is
        // joined to.
        {"", "sounds:more", "sounds/", false},
        {"", "", "", false},
    };
    for (const LookupCase& c : cases) {
        const std::string name = expand(c.name, directory.path());
        std::string resolved = "stale";
        const bool found = findFileInPath(name.c_str(), c.searchPath, resolved);
        EXPECT_EQ(found, c.found) << "name \"" << name << "\" path \"" << c.searchPath << "\"";
        EXPECT_EQ(resolved, expand(c.resolved, directory.path()))
            << "name \"" << name << "\" path \"" << c.searchPath << "\"";
    }
}

TEST_F(FileLookup, NoNameResolvesToNothing)
{
    std::string resolved = "stale";
    EXPECT_FALSE(findFileInPath(nullptr, "sounds", resolved));
    EXPECT_EQ(resolved, "");
}

TEST(RawFileName, OnlyTheExactLowerCaseEndingMarksARawFile)
{
    const struct {
        const char* name;
        bool raw;
    } cases[] = {
        {"voice.raw", true},  {".raw", true},          {"dir/voice.raw", true},
        {"voice.RAW", false}, {"voice.Raw", false},    {"raw", false},
        {"voice.raw.wav", false}, {"voiceraw", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRawFileName(c.name), c.raw) << c.name;
    EXPECT_FALSE(isRawFileName(nullptr));
}
