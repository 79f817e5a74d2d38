#include "TovinComputer/Files/WalkedFolders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FilesPlace.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using test::putFile;

// A folder's time set to an hour ago: a listing of it is settled.
void makeOld(const fs::path& folder) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

std::vector<std::string> relative(const std::vector<fs::path>& walked, const fs::path& root) {
    std::vector<std::string> out;
    for (const fs::path& file : walked) {
        out.push_back(file.lexically_relative(root).string());
    }
    return out;
}

// The kept listing gives what a fresh walk gives, and sees every change of the folders it keeps:
// files added, removed and renamed, a folder made where there was none, a file that became a
// folder, at the first three levels and never below, with hidden names, packages and links left
// out as the walk leaves them.
TEST(WalkedFoldersTest, AKeptListingSeesWhatChanged) {
    test::TempDir dir;
    const fs::path root = dir / "Task";
    putFile(root / "b.txt", "b");
    putFile(root / "a" / "one.txt", "1");
    putFile(root / "a" / "deep" / "two.txt", "2");
    putFile(root / "a" / "deep" / "deeper" / "gone.txt", "3");
    putFile(root / ".hidden", "h");
    putFile(root / "Old.pages" / "inside.xml", "p");
    fs::create_symlink(root / "b.txt", root / "link.txt");
    WalkedFolders listing;
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const std::vector<std::string> fresh = relative(PersonFiles::walk(root, 3), root);
        EXPECT_EQ(*listing.files(root, 3), fresh);
        for (const fs::path& folder : {root, root / "a", root / "a" / "deep"}) {
            if (fs::exists(folder)) {
                makeOld(folder);
            }
        }
        // Read again with nothing changed: the same list as before.
        const WalkedFolders::Files again = listing.files(root, 3);
        EXPECT_EQ(*again, fresh);
        EXPECT_EQ(listing.files(root, 3), again);
    };
    check("first");
    EXPECT_EQ(*listing.files(root, 3),
              (std::vector<std::string>{"a/deep/two.txt", "a/one.txt", "b.txt"}));

    putFile(root / "a" / "deep" / "new.txt", "n");
    check("a file added two levels down");
    fs::remove(root / "a" / "one.txt");
    check("a file removed");
    fs::rename(root / "b.txt", root / "c.txt");
    check("a file renamed");
    putFile(root / "made" / "x.txt", "x");
    check("a folder made");
    fs::remove(root / "c.txt");
    putFile(root / "c.txt" / "inside.txt", "i");
    check("a file that became a folder");
}

// A folder changed within the file system's clock step of its listing may carry the same time as
// before the change: such a listing is read again until it is older than that.
TEST(WalkedFoldersTest, AListingOfAFolderJustChangedIsReadAgain) {
    test::TempDir dir;
    const fs::path root = dir / "Task";
    putFile(root / "a.txt", "a");
    struct stat before {};
    ASSERT_EQ(::stat(root.c_str(), &before), 0);
    WalkedFolders listing;
    EXPECT_EQ(listing.files(root, 1)->size(), 1u);
    putFile(root / "b.txt", "b");
    // The change lands on the same time as the listing saw.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, root.c_str(), times, 0), 0);
    EXPECT_EQ(listing.files(root, 1)->size(), 2u);
}

}  // namespace
}  // namespace tovin
