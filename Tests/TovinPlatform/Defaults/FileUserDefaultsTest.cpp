#include "TovinPlatform/Defaults/FileUserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "Support/TempDir.h"
#include "TovinPlatform/Defaults/DefaultsCodec.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Files/StoreNotices.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<fs::path> backupsIn(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("defaults.json.bad-")) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

json fileContent(const fs::path& file) {
    return json::parse(files::readFile(file).value());
}

class FileUserDefaultsTest : public ::testing::Test {
  protected:
    test::TempDir dir_;
    fs::path file_ = dir_ / "config" / "tovin" / "defaults.json";
};

TEST_F(FileUserDefaultsTest, EveryTypeSurvivesTheFile) {
    const std::string bytes("\0\x01\xfe\xff tovin", 10);
    const json values = {
        {"text", "Grüße “quoted”"},
        {"flag", false},
        {"integer", -7},
        {"real", 1.0},
        {"data", json::binary({0x00, 0x01, 0xfe, 0xff})},
        {"empty data", json::binary({})},
        {"list", json::array({"a", 2, 2.5, json::binary({0x10}), json::array()})},
        {"dictionary", {{"inner", {{"data", json::binary({0x7f})}, {"n", 3}}}}},
        // Dictionaries that look like the file's own markers must come back as dictionaries.
        {"looks like data", {{"$data", "AAAA"}}},
        {"looks like a dictionary", {{"$dict", {{"a", 1}}}}},
    };
    {
        FileUserDefaults defaults(file_);
        for (const auto& [key, value] : values.items()) {
            defaults.set(key, value);
        }
        defaults.setData("tovin.settings", bytes);
    }

    FileUserDefaults reread(file_);
    for (const auto& [key, value] : values.items()) {
        const std::optional<json> got = reread.get(key);
        ASSERT_TRUE(got.has_value()) << key;
        EXPECT_TRUE(defaults_codec::sameValue(*got, value))
            << key << ": got " << got->dump() << ", expected " << value.dump();
    }
    EXPECT_EQ(reread.data("tovin.settings"), bytes);
}

TEST_F(FileUserDefaultsTest, FileIsPrivateAndFoldersItMakesArePrivate) {
    FileUserDefaults defaults(file_);
    defaults.set("tovin.chrome.enabled", true);

    EXPECT_EQ(modeOf(file_), 0600);
    EXPECT_EQ(modeOf(file_.parent_path()), 0700);
    EXPECT_EQ(modeOf(file_.parent_path().parent_path()), 0700);
    EXPECT_EQ(fileContent(file_), (json{{"tovin.chrome.enabled", true}}));
}

TEST_F(FileUserDefaultsTest, RemoveIsWrittenThrough) {
    FileUserDefaults defaults(file_);
    defaults.set("a", 1);
    defaults.set("b", 2);
    defaults.remove("a");
    EXPECT_EQ(fileContent(file_), (json{{"b", 2}}));
}

TEST_F(FileUserDefaultsTest, LaunchArgumentsAreNeverWritten) {
    {
        FileUserDefaults defaults(file_, json{{"tovin.chrome.enabled", true}, {"demo", true}});
        defaults.set("other", 1);
        EXPECT_EQ(fileContent(file_), (json{{"other", 1}}));

        defaults.set("tovin.chrome.enabled", false);
        EXPECT_TRUE(defaults.boolean("tovin.chrome.enabled"));
    }
    FileUserDefaults nextRun(file_);
    EXPECT_FALSE(nextRun.boolean("tovin.chrome.enabled"));
    EXPECT_EQ(nextRun.persistentValue("tovin.chrome.enabled"), json(false));
    EXPECT_EQ(nextRun.get("demo"), std::nullopt);
}

class FileUserDefaultsCorruptTest : public FileUserDefaultsTest,
                                    public ::testing::WithParamInterface<std::string> {};

TEST_P(FileUserDefaultsCorruptTest, KeepsAnUnreadableFileAsABackupAndStartsEmpty) {
    const std::string content = GetParam();
    files::createPrivateDirectories(file_.parent_path());
    files::writeAtomically(file_, content);

    FileUserDefaults defaults(file_);
    EXPECT_EQ(defaults.get("k"), std::nullopt);
    const std::vector<fs::path> backups = backupsIn(file_.parent_path());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(files::readFile(backups[0]), content);
    EXPECT_EQ(modeOf(backups[0]), 0600);

    defaults.set("fresh", true);
    EXPECT_EQ(fileContent(file_), (json{{"fresh", true}}));
    EXPECT_EQ(files::readFile(backups[0]), content);
}

INSTANTIATE_TEST_SUITE_P(Contents, FileUserDefaultsCorruptTest,
                         ::testing::Values("{\"k\": 1, ", "", "[1, 2]",
                                           R"({"k": {"$data": "not base64!"}})",
                                           R"({"k": {"$data": 12}})", R"({"k": {"$dict": []}})"));

TEST_F(FileUserDefaultsTest, SecondBackupNeverReplacesTheFirst) {
    files::createPrivateDirectories(file_.parent_path());
    files::writeAtomically(file_, "first broken");
    FileUserDefaults(file_).get("k");
    files::writeAtomically(file_, "second broken");
    FileUserDefaults(file_).get("k");

    std::vector<std::string> kept;
    for (const fs::path& backup : backupsIn(file_.parent_path())) {
        kept.push_back(files::readFile(backup).value());
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first broken", "second broken"}));
}

TEST_F(FileUserDefaultsTest, AFailedWriteKeepsTheValueForTheRunAndTheNextWriteCarriesIt) {
    // A plain file where the folder should be: no write can succeed, even for root.
    const fs::path blocked = dir_ / "blocked";
    std::ofstream(blocked) << "x";
    const fs::path file = blocked / "defaults.json";
    FileUserDefaults defaults(file);
    bool told = false;
    auto subscription = defaults.observe([&](const std::string&) { told = true; });

    EXPECT_THROW(defaults.set("a", 1), FileError);
    EXPECT_EQ(defaults.integer("a"), 1);
    EXPECT_TRUE(told);

    fs::remove(blocked);
    defaults.set("a", 1);  // unchanged, but not yet on disk: written now
    EXPECT_EQ(fileContent(file), (json{{"a", 1}}));
}

TEST_F(FileUserDefaultsTest, AFileThatCannotBeReadIsNeverOverwritten) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads files whatever their mode";
    }
    files::createPrivateDirectories(file_.parent_path());
    files::writeAtomically(file_, R"({"precious": true})");
    ::chmod(file_.c_str(), 0);

    FileUserDefaults defaults(file_);
    EXPECT_FALSE(defaults.boolean("precious"));
    EXPECT_THROW(defaults.set("k", 1), FileError);
    EXPECT_EQ(defaults.integer("k"), 1);

    ::chmod(file_.c_str(), 0600);
    EXPECT_EQ(fileContent(file_), (json{{"precious", true}}));
}

// What was never a file Tovin wrote is moved aside whole and unread (a folder, a link to an endless
// device, a FIFO nobody writes, a file far too large), the defaults start afresh, and the person
// is told where it went.
TEST_F(FileUserDefaultsTest, WhatIsNoFileOfOursIsMovedAsideUnreadAndSaid) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases{
        {"a folder", [](const fs::path& file) { fs::create_directories(file / "inside"); }},
        {"a link to /dev/zero",
         [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"far too large",
         [](const fs::path& file) {
             std::ofstream(file) << "{\"k\": \"" << std::string(FileUserDefaults::mostBytes, 'x')
                                 << "\"}";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreNotices::reset();
        fs::remove_all(file_.parent_path());
        files::createPrivateDirectories(file_.parent_path());
        c.make(file_);

        FileUserDefaults defaults(file_);
        EXPECT_EQ(defaults.get("k"), std::nullopt);
        const std::vector<fs::path> backups = backupsIn(file_.parent_path());
        ASSERT_EQ(backups.size(), 1u);
        const auto notice = StoreNotices::find(StoreNotices::preferences);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->place, backups[0]);
        EXPECT_NE(notice->text.find(backups[0].filename().string()), std::string::npos);

        EXPECT_TRUE(defaults.trySet("fresh", true));
        EXPECT_EQ(fileContent(file_), (json{{"fresh", true}}));
    }
}

// A write that fails never ends what the person was doing: the value holds for the run, the
// person hears once why it can't be kept, and a write that works again takes the notice away.
TEST_F(FileUserDefaultsTest, AFailedWriteIsSaidOnceAndNeverThrownAtThePerson) {
    StoreNotices::reset();
    const fs::path blocked = dir_ / "blocked";
    std::ofstream(blocked) << "x";
    FileUserDefaults defaults(blocked / "defaults.json");
    EXPECT_FALSE(defaults.trySet("tovin.textSize", 1.2));
    EXPECT_FALSE(defaults.trySet("specialistsOpen", false));
    EXPECT_EQ(defaults.real("tovin.textSize"), 1.2);
    const auto notice = StoreNotices::find(StoreNotices::unsavedPreferences);
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->text.find("Tovin can’t save your preferences: "), std::string::npos)
        << notice->text;
    EXPECT_EQ(StoreNotices::current().size(), 1u);

    fs::remove(blocked);
    EXPECT_TRUE(defaults.tryRemove("specialistsOpen"));
    EXPECT_FALSE(StoreNotices::find(StoreNotices::unsavedPreferences));
}

TEST_F(FileUserDefaultsTest, ConcurrentSetsAllLand) {
    constexpr int threads = 8;
    constexpr int keysEach = 25;
    {
        FileUserDefaults defaults(file_);
        std::atomic<int> heard = 0;
        auto subscription = defaults.observe([&](const std::string&) { ++heard; });
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&, t] {
                for (int k = 0; k < keysEach; ++k) {
                    defaults.set(fmt::format("t{}.k{}", t, k), t * 1000 + k);
                }
            });
        }
        for (std::thread& writer : writers) {
            writer.join();
        }
        EXPECT_EQ(heard, threads * keysEach);
    }

    // What the last write left on disk, read afresh.
    FileUserDefaults reread(file_);
    for (int t = 0; t < threads; ++t) {
        for (int k = 0; k < keysEach; ++k) {
            EXPECT_EQ(reread.integer(fmt::format("t{}.k{}", t, k)), t * 1000 + k);
        }
    }
}

}  // namespace
}  // namespace tovin
