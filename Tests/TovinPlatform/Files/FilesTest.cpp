#include "TovinPlatform/Files/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Support/TempDir.h"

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

}  // namespace
}  // namespace tovin
