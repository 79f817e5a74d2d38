#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FilesPlace.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using test::FilesPlace;
using test::putFile;
using Names = std::vector<std::string>;

TEST(PersonFilesDownloadsTest, ATaskSeesOnlyWhatArrivesAfterItsFirstLookAndClaimsItWhenFinished) {
    FilesPlace place;
    PersonFiles files = place.taskMode();
    putFile(place.downloads / "old.pdf", "old");
    TaskScope::Binding bound(place.task);
    putFile(place.own / "notes.md", "n");
    EXPECT_EQ(files.files(60), (Names{"~/Shared/Task/notes.md"}));

    // Written as the browser writes it: under a marker name, renamed when done.
    putFile(place.downloads / "x.pdf.crdownload", "par");
    EXPECT_EQ(files.files(60), (Names{"~/Downloads/x.pdf.crdownload", "~/Shared/Task/notes.md"}));
    EXPECT_TRUE(fs::exists(place.downloads / "x.pdf.crdownload"));

    fs::rename(place.downloads / "x.pdf.crdownload", place.downloads / "x.pdf");
    putFile(place.downloads / "sub/y.pdf", "y");
    EXPECT_EQ(files.files(60),
              (Names{"~/Downloads/x.pdf", "~/Downloads/y.pdf", "~/Shared/Task/notes.md"}));
    EXPECT_EQ(test::fileBytes(place.ownDownloads / "x.pdf"), "par");
    EXPECT_EQ(test::fileBytes(place.ownDownloads / "y.pdf"), "y");
    EXPECT_FALSE(fs::exists(place.downloads / "x.pdf"));
    EXPECT_TRUE(fs::exists(place.downloads / "old.pdf"));

    // A finished download whose name the task already has stays where it is, unlisted.
    putFile(place.downloads / "x.pdf", "second");
    EXPECT_EQ(files.files(60),
              (Names{"~/Downloads/x.pdf", "~/Downloads/y.pdf", "~/Shared/Task/notes.md"}));
    EXPECT_EQ(test::fileBytes(place.ownDownloads / "x.pdf"), "par");
    EXPECT_EQ(test::fileBytes(place.downloads / "x.pdf"), "second");
}

TEST(PersonFilesDownloadsTest, WithoutATaskOrTaskFoldersDownloadsAreListedNotMoved) {
    FilesPlace place;
    putFile(place.downloads / "a.pdf", "a");
    putFile(place.downloads / "b.pdf.part", "b");
    putFile(place.downloads / "one/two/c.txt", "c");
    putFile(place.downloads / "one/two/three/d.txt", "d");
    PersonFiles tasks = place.taskMode();
    EXPECT_EQ(tasks.files(60),
              (Names{"~/Downloads/a.pdf", "~/Downloads/b.pdf.part", "~/Downloads/one/two/c.txt"}));

    fs::create_directories(place.dir / "Shared");
    PersonFiles shared = PersonFiles::forShared({place.dir / "Shared"}, place.downloads,
                                                OfficeConverter(), place.workspaces);
    TaskScope::Binding bound(place.task);
    EXPECT_EQ(shared.files(60), Names{});
    putFile(place.downloads / "e.pdf", "e");
    EXPECT_EQ(shared.files(60), (Names{"~/Downloads/e.pdf"}));
    EXPECT_TRUE(fs::exists(place.downloads / "e.pdf"));
}

TEST(PersonFilesDownloadsTest, ListsTheFirstEntriesInSortedOrder) {
    FilesPlace place;
    PersonFiles files = place.taskMode();
    TaskScope::Binding bound(place.task);
    Names expected;
    for (int i = 99; i >= 0; --i) {
        putFile(place.own / fmt::format("f{:03}.txt", i), "x");
    }
    for (int i = 0; i < 60; ++i) {
        expected.push_back(fmt::format("~/Shared/Task/f{:03}.txt", i));
    }
    EXPECT_EQ(files.files(60), expected);
}

TEST(PersonFilesDownloadsTest, OnlyTheTaskThatHoldsTheBrowserClaimsNewDownloads) {
    FilesPlace place;
    PersonFiles files = place.taskMode();
    const Uuid browsing = place.task;
    const Uuid other = *Uuid::parse("2c5f39cb-0000-4000-8000-000000000001");
    files.setDownloadClaim([&](const Uuid& task) { return task == browsing; });
    {
        TaskScope::Binding bound(other);
        files.files(60);
    }
    {
        TaskScope::Binding bound(browsing);
        files.files(60);
    }
    putFile(place.downloads / "invoice.pdf", "i");
    {
        TaskScope::Binding bound(other);
        EXPECT_EQ(files.files(60), Names{});
    }
    EXPECT_TRUE(fs::exists(place.downloads / "invoice.pdf"));
    TaskScope::Binding bound(browsing);
    EXPECT_EQ(files.files(60), (Names{"~/Downloads/invoice.pdf"}));
    EXPECT_TRUE(fs::exists(place.ownDownloads / "invoice.pdf"));
}

}  // namespace
}  // namespace tovin
