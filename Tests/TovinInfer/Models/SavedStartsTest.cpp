#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinInfer/Models/SavedStarts.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

const SavedStarts::Time kTrimNow{std::chrono::seconds(1'900'000'000)};

// A saved start: a folder holding one sparse file of `bytes`, last written at `when`.
void makeSavedStart(const fs::path& item, std::int64_t bytes, SavedStarts::Time when) {
    fs::create_directories(item);
    const fs::path file = item / "blocks.bin";
    { std::ofstream touch(file); }
    ASSERT_EQ(::truncate(file.c_str(), bytes), 0);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(SavedStarts, TrimsByNameSizeAndAge) {
    test::TempDir cache;
    const fs::path served = LocalModel::storage("owner/served", "/models");
    const auto day = std::chrono::hours(24);
    struct Case {
        const char* name;
        std::int64_t bytes;
        SavedStarts::Time used;
        bool stays;
    };
    const std::vector<Case> cases{
        {"owner--served--2gib", SavedStarts::servedLimit, kTrimNow, true},
        {"owner--served--more", SavedStarts::servedLimit + 1, kTrimNow, false},
        {"owner--served--old", 10, kTrimNow - 30 * day, true},
        {"owner--served--x.new", 10, kTrimNow, false},
        {"owner--other--3days", 10, kTrimNow - 3 * day, true},
        {"owner--other--older", 10, kTrimNow - 3 * day - std::chrono::seconds(1), false},
        {"owner--other--big", SavedStarts::servedLimit + 1, kTrimNow, true},
        {"owner--other--y.new", 10, kTrimNow, false},
    };
    for (const auto& c : cases) {
        makeSavedStart(cache / c.name, c.bytes, c.used);
    }
    fs::create_directories(cache / "owner--other--empty");
    fs::create_directories(cache / "owner--other--kept");
    fs::create_symlink(cache / "owner--served--2gib", cache / "owner--other--kept" / "link");

    SavedStarts::trim(served, cache.path(), kTrimNow);
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(cache / c.name), c.stays) << c.name;
    }
    EXPECT_FALSE(fs::exists(cache / "owner--other--empty"));
    // A link is measured as itself, and removing its folder leaves its target alone.
    EXPECT_TRUE(fs::exists(cache / "owner--served--2gib" / "blocks.bin"));
}

TEST(SavedStarts, AMissingFolderIsLeftAlone) {
    test::TempDir root;
    SavedStarts::trim("/models/x", root / "missing", kTrimNow);
    EXPECT_FALSE(fs::exists(root / "missing"));
    EXPECT_EQ(SavedStarts::lastUse(root / "missing"), SavedStarts::Time::min());
    EXPECT_EQ(SavedStarts::size(root / "missing"), 0);
}

}  // namespace
}  // namespace tovin
