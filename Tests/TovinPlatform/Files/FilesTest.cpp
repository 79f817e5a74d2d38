#include "TovinPlatform/Files/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "Support/TempDir.h"
#include "TovinPlatform/Files/ProblemLog.h"
#include "TovinPlatform/Files/StoreNotices.h"
#include "TovinPlatform/Paths/AbbreviatingHome.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Pins the umask so mode checks do not depend on the shell the tests run from.
class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override { previousMask_ = ::umask(022); }
    void TearDown() override { ::umask(previousMask_); }

    test::TempDir dir_;

  private:
    mode_t previousMask_ = 0;
};

TEST_F(FilesTest, WriteAtomicallyReplacesContentPrivatelyAndLeavesNoTemporaryFile) {
    const fs::path file = dir_ / "defaults.json";
    std::ofstream(file) << "old content that is longer than the new";
    ::chmod(file.c_str(), 0644);

    const std::string bytes("new\0\xff", 5);
    files::writeAtomically(file, bytes);

    EXPECT_EQ(files::readFile(file), bytes);
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"defaults.json"});
}

TEST_F(FilesTest, WriteAtomicallyUsesTheGivenMode) {
    const fs::path file = dir_ / "shared.txt";
    files::writeAtomically(file, "x", 0644);
    EXPECT_EQ(modeOf(file), 0644);
}

TEST_F(FilesTest, WriteAtomicallyReplacesASymbolicLinkInsteadOfWritingThroughIt) {
    const fs::path target = dir_ / "elsewhere.txt";
    std::ofstream(target) << "keep me";
    const fs::path link = dir_ / "link.txt";
    fs::create_symlink(target, link);

    files::writeAtomically(link, "new");

    EXPECT_EQ(files::readFile(target), "keep me");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(files::readFile(link), "new");
}

TEST_F(FilesTest, WriteAtomicallyFailuresNameThePathAndLeaveNothingBehind) {
    const fs::path missingFolder = dir_ / "missing" / "file.txt";
    try {
        files::writeAtomically(missingFolder, "x");
        FAIL() << "expected FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path(), missingFolder);
        EXPECT_NE(std::string(error.what()).find(missingFolder.string()), std::string::npos);
    }

    const fs::path folderInTheWay = dir_ / "folder";
    fs::create_directory(folderInTheWay);
    EXPECT_THROW(files::writeAtomically(folderInTheWay, "x"), FileError);
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"folder"});
}

TEST_F(FilesTest, CreateFileNeverClobbers) {
    const fs::path file = dir_ / "backup";
    files::createFile(file, "first");
    EXPECT_EQ(modeOf(file), 0600);

    try {
        files::createFile(file, "second");
        FAIL() << "expected FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_EQ(files::readFile(file), "first");
}

TEST_F(FilesTest, CreatePrivateDirectoriesMakesOnlyMissingFoldersPrivate) {
    const fs::path existing = dir_ / "existing";
    fs::create_directory(existing);
    ::chmod(existing.c_str(), 0755);

    files::createPrivateDirectories(existing / "a" / "b/");
    files::createPrivateDirectories(existing / "a" / "b");  // already there: fine

    EXPECT_EQ(modeOf(existing), 0755);
    EXPECT_EQ(modeOf(existing / "a"), 0700);
    EXPECT_EQ(modeOf(existing / "a" / "b"), 0700);
}

TEST_F(FilesTest, CreatePrivateDirectoriesRefusesAFileInThePath) {
    std::ofstream(dir_ / "plain") << "x";
    try {
        files::createPrivateDirectories(dir_ / "plain" / "sub");
        FAIL() << "expected FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), std::errc::not_a_directory);
        EXPECT_EQ(error.path(), dir_ / "plain");
    }
}

TEST_F(FilesTest, ReadFileTellsMissingFromUnreadable) {
    EXPECT_EQ(files::readFile(dir_ / "missing"), std::nullopt);
    EXPECT_EQ(files::readFile(dir_ / "missing" / "below"), std::nullopt);

    try {
        files::readFile(dir_.path());
        FAIL() << "expected FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
    }

    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads files whatever their mode";
    }
    const fs::path locked = dir_ / "locked";
    std::ofstream(locked) << "secret";
    ::chmod(locked.c_str(), 0);
    try {
        files::readFile(locked);
        FAIL() << "expected FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), std::errc::permission_denied);
    }
}

// A file read at start-up is a regular file and has an end: a device, a FIFO with no writer or a
// file larger than asked for is refused at once, never read (or waited on) to the end.
TEST_F(FilesTest, ReadFileReadsOnlyRegularFilesUpToTheLimit) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_ / "zero");
    std::ofstream(dir_ / "large") << std::string(2000, 'x');
    std::ofstream(dir_ / "small") << "fits";
    fs::create_symlink(dir_ / "small", dir_ / "link");
    struct Case {
        const char* name;
        std::errc code;
    };
    for (const Case& c :
         {Case{"fifo", std::errc::invalid_argument}, Case{"zero", std::errc::invalid_argument},
          Case{"large", std::errc::file_too_large}}) {
        try {
            files::readFile(dir_ / c.name, 1000);
            ADD_FAILURE() << c.name << " was read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name;
        }
    }
    EXPECT_EQ(files::readFile(dir_ / "large", 2000), std::string(2000, 'x'));
    EXPECT_EQ(files::readFile(dir_ / "link", 4), "fits");
}

// What could not be used is kept beside it under a name never taken twice: a copy of bytes, or
// the thing itself moved (a link as a link).
TEST_F(FilesTest, WhatCannotBeUsedIsKeptAsideNeverOverAnything) {
    const fs::path file = dir_ / "defaults.json";
    std::ofstream(file) << "broken";
    const fs::path copy = files::copyAside(file, "broken");
    const fs::path again = files::copyAside(file, "broken again");
    EXPECT_NE(copy, again);
    EXPECT_EQ(files::readFile(copy), "broken");
    EXPECT_EQ(files::readFile(again), "broken again");
    EXPECT_EQ(modeOf(copy), 0600u);

    fs::remove(file);
    fs::create_symlink("/dev/zero", file);
    const fs::path moved = files::moveAside(file);
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_EQ(fs::read_symlink(moved), "/dev/zero");
    EXPECT_TRUE(moved.filename().string().starts_with("defaults.json.bad-"));
    EXPECT_THROW(files::moveAside(file), FileError);
}

TEST_F(FilesTest, WriteProblemsSayWhatThePersonCanDo) {
    const fs::path file = dir_ / "defaults.json";
    const std::string volume = files::volumeName(file);
    EXPECT_FALSE(volume.empty());
    EXPECT_EQ(files::volumeName(dir_ / "not" / "there"), volume);
    EXPECT_EQ(files::writeProblem(
                  FileError("", file, std::make_error_code(std::errc::no_space_on_device))),
              "there isn’t enough space on " + volume);
    EXPECT_TRUE(files::isNoSpace(std::error_code(EDQUOT, std::generic_category())));
    EXPECT_EQ(files::writeProblem(
                  FileError("", file, std::make_error_code(std::errc::read_only_file_system))),
              "“" + abbreviatingHome(file.string()) + "” can’t be written");
}

TEST_F(FilesTest, TheProblemLogStaysSmall) {
    const AppPaths::Override paths(AppPaths::underHome(dir_.path()));
    const std::string line(1000, 'p');
    for (std::uintmax_t written = 0; written < 2 * ProblemLog::mostBytes; written += line.size()) {
        ProblemLog::write(line + "\nnext");
    }
    EXPECT_LE(fs::file_size(ProblemLog::file()), ProblemLog::mostBytes);
    EXPECT_LE(fs::file_size(ProblemLog::file().string() + ".1"), ProblemLog::mostBytes);
    EXPECT_EQ(modeOf(ProblemLog::file()), 0600u);
    std::ifstream log(ProblemLog::file());
    std::string first;
    std::getline(log, first);
    EXPECT_TRUE(first.ends_with(line + " next")) << first;
}

// A notice is said once: the same one again changes nothing, one the person closed stays closed
// until its trouble is over and comes back.
TEST_F(FilesTest, NoticesAreSaidOnceAndComeBackOnlyWithNewTrouble) {
    const AppPaths::Override paths(AppPaths::underHome(dir_.path()));
    StoreNotices::reset();
    int told = 0;
    StoreNotices::setObserver([&] { ++told; });
    const StoreNotices::Notice full{.id = "tasks.unsaved", .text = "There isn’t enough space."};
    StoreNotices::post(full);
    StoreNotices::post(full);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(StoreNotices::current(), std::vector{full});

    StoreNotices::dismiss(full.id);
    StoreNotices::post(full);
    EXPECT_TRUE(StoreNotices::current().empty());
    EXPECT_TRUE(StoreNotices::find(full.id));
    StoreNotices::clear(full.id);
    EXPECT_FALSE(StoreNotices::find(full.id));
    StoreNotices::post(full);
    EXPECT_EQ(StoreNotices::current(), std::vector{full});
    EXPECT_EQ(told, 3);  // shown, closed, shown again
    StoreNotices::setObserver({});

    std::ifstream log(ProblemLog::file());
    const std::string lines(std::istreambuf_iterator<char>(log), {});
    EXPECT_NE(lines.find("There isn’t enough space."), std::string::npos);
}

}  // namespace
}  // namespace tovin
