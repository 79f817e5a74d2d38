#include "TovinPlatform/Files/Trash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Support/TempDir.h"
#include "TovinPlatform/Files/FileError.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

TEST(TrashTest, MovesItemsToTheHomeTrashAndLinksAsLinks) {
    const test::TempDir dir;
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    std::ofstream(dir / "target.txt") << "kept";
    fs::create_symlink(dir / "target.txt", dir / "link");
    fs::create_directories(dir / "folder" / "inner");

    files::moveToTrash(dir / "link");
    files::moveToTrash(dir / "folder");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_FALSE(fs::exists(dir / "folder"));
    EXPECT_TRUE(fs::exists(dir / "target.txt"));
    EXPECT_TRUE(fs::is_symlink(trash / "files" / "link"));
    EXPECT_TRUE(fs::is_directory(trash / "files" / "folder" / "inner"));
    EXPECT_TRUE(fs::exists(trash / "info" / "folder.trashinfo"));

    try {
        files::moveToTrash(dir / "missing");
        ADD_FAILURE() << "trashed a missing file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path(), dir / "missing");
    }
    fs::remove_all(trash);
}

}  // namespace
}  // namespace tovin
