#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "FilesPlace.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using test::FilesPlace;
using test::refusal;

enum class PathMode { tasks, shared, root };

struct ResolveCase {
    PathMode mode;
    bool inTask;
    std::string path;
    bool allowDownloads;
    std::string expected;  // relative to the place; "" when refused
};

class PersonFilesPathsTest : public ::testing::Test {
  protected:
    FilesPlace place;

    PersonFiles make(PathMode mode) const {
        switch (mode) {
            case PathMode::tasks:
                return place.taskMode();
            case PathMode::shared:
                return PersonFiles::forShared({place.dir / "Invoices", place.dir / "Notes/"},
                                              place.downloads, OfficeConverter(), place.workspaces);
            case PathMode::root:
                return PersonFiles::forRoot(place.dir / "Root", place.downloads, OfficeConverter(),
                                            place.workspaces);
        }
        return place.taskMode();
    }
};

TEST_F(PersonFilesPathsTest, ResolvesVirtualPathsInEveryMode) {
    const std::string own = "Tasks/1B4E28BA/Task";
    const std::vector<ResolveCase> cases = {
        {PathMode::tasks, true, "  report.pdf\t", false, own + "/report.pdf"},
        {PathMode::tasks, true, "/home/vade/Shared/Task/a.txt", false, own + "/a.txt"},
        {PathMode::tasks, true, "/home/vade", false, ""},
        {PathMode::tasks, true, "/Users/x/a.txt", false, ""},
        {PathMode::tasks, true, "/tmp/a", false, ""},
        {PathMode::tasks, true, "~/Shared", false, ""},
        {PathMode::tasks, true, "~/Shared/Task/../../etc", true, ""},
        {PathMode::tasks, true, "~/Shared/./a", true, ""},
        {PathMode::tasks, true, "~/Shared/Task/.notes", false, own + "/.notes"},
        {PathMode::tasks, true, "~/Shared//Task///b.txt/", false, own + "/b.txt"},
        {PathMode::tasks, true, "~/Shared/report.pdf", false, own + "/report.pdf"},
        {PathMode::tasks, true, "~/Downloads/a.pdf", true, "Tasks/1B4E28BA/Downloads/a.pdf"},
        {PathMode::tasks, true, "~/Downloads/a.pdf", false, ""},
        {PathMode::tasks, true, "~/Workspace/x", false, own + "/x"},
        {PathMode::tasks, true, "~/Documents/x", true, ""},
        {PathMode::tasks, true, "~/shared/Task/x", true, ""},
        {PathMode::tasks, true, "~/Shared/Task/new/sub/a.txt", false, own + "/new/sub/a.txt"},
        {PathMode::tasks, true, std::string("~/Shared/Task/a\0b", 17), false, ""},
        {PathMode::tasks, false, "~/Workspace/x", true, "Workspaces/shared/x"},
        {PathMode::tasks, false, "~/Workspace/x", false, ""},
        {PathMode::tasks, false, "~/Shared/x", false, ""},
        {PathMode::tasks, false, "~/Downloads/x.pdf", true, "Downloads/x.pdf"},
        {PathMode::shared, false, "~/Shared/Invoices/a.pdf", false, "Invoices/a.pdf"},
        {PathMode::shared, false, "~/Shared/Notes/n.md", false, "Notes/n.md"},
        {PathMode::shared, false, "~/Shared/b.txt", false, "Invoices/b.txt"},
        {PathMode::shared, true, "~/Shared/Task/b.txt", false, "Invoices/Task/b.txt"},
        {PathMode::shared, true, "~/Workspace/x", true, "Workspaces/1B4E28BA/x"},
        {PathMode::shared, true, "~/Workspace/x", false, ""},
        {PathMode::shared, true, "~/Downloads/d.pdf", true, "Downloads/d.pdf"},
        {PathMode::root, false, "~/Shared", false, "Root"},
        {PathMode::root, false, "~/Shared/Task", false, "Root"},
        {PathMode::root, false, "~/Shared/Task/x", false, "Root/x"},
        {PathMode::root, false, "~/Shared/x/y", false, "Root/x/y"},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.path);
        const PersonFiles files = make(c.mode);
        TaskScope::Binding bound(c.inTask ? std::optional(place.task) : std::nullopt);
        if (c.expected.empty()) {
            EXPECT_EQ(test::errorOf([&] { files.resolve(c.path, c.allowDownloads); }),
                      refusal(c.path));
        } else {
            EXPECT_EQ(files.resolve(c.path, c.allowDownloads), place.dir / c.expected);
        }
    }
}

TEST_F(PersonFilesPathsTest, MapsRealLocationsBackToVirtualPaths) {
    const PersonFiles tasks = make(PathMode::tasks);
    const PersonFiles shared = make(PathMode::shared);
    const PersonFiles root = make(PathMode::root);
    fs::create_directories(place.dir / "Invoices");
    TaskScope::Binding bound(place.task);
    EXPECT_EQ(tasks.virtualPath(place.own / "a/b.txt"), "~/Shared/Task/a/b.txt");
    EXPECT_EQ(tasks.virtualPath(place.ownDownloads / "y.pdf"), "~/Downloads/y.pdf");
    EXPECT_EQ(tasks.virtualPath(place.downloads / "sub/x.pdf"), "~/Downloads/sub/x.pdf");
    EXPECT_EQ(tasks.virtualPath(place.downloads), std::nullopt);
    EXPECT_EQ(tasks.virtualPath(place.dir / "Elsewhere/z.txt"), std::nullopt);
    EXPECT_EQ(shared.virtualPath(place.dir / "Invoices"), "~/Shared/Invoices/");
    EXPECT_EQ(shared.virtualPath(place.dir / "Notes/n.md"), "~/Shared/Notes/n.md");
    EXPECT_EQ(root.virtualPath(place.dir / "Root/x"), "~/Shared/x");
}

TEST_F(PersonFilesPathsTest, KeepsTheTaskFoldersInOrderAndAPickedTaskFolderWins) {
    PersonFiles files = make(PathMode::shared);
    const fs::path picked = place.dir / "Elsewhere" / "Task";
    fs::create_directories(picked);
    EXPECT_EQ(files.share(place.dir / "Invoices/./", place.task), "~/Shared/Invoices");
    TaskScope::Binding bound(place.task);
    EXPECT_EQ(files.shared(), (std::vector<fs::path>{place.dir / "Invoices", place.dir / "Notes"}));
    EXPECT_EQ(files.share(picked, place.task), "~/Shared/Task");
    EXPECT_EQ(files.resolve("~/Shared/Task/a.txt", false), picked / "a.txt");

    PersonFiles tasks = place.taskMode();
    tasks.share(picked, place.task);
    EXPECT_EQ(tasks.shared(), (std::vector<fs::path>{picked, place.own}));
    EXPECT_TRUE(fs::is_directory(place.own));
    EXPECT_EQ(tasks.resolve("~/Shared/Task/a.txt", false), picked / "a.txt");
    EXPECT_EQ(make(PathMode::root).share(picked, place.task), "~/Shared");
}

TEST_F(PersonFilesPathsTest, RefusesLinksThatLeadOutsideEvenWhenNothingIsThere) {
    const PersonFiles files = place.taskMode();
    TaskScope::Binding bound(place.task);
    fs::create_directories(place.own / "inside");
    const fs::path outside = place.dir / "Outside";
    fs::create_directories(outside);
    fs::create_symlink("/etc", place.own / "etc");
    fs::create_symlink(outside / "new.txt", place.own / "dangling");
    fs::create_symlink(outside / "missing/folder", place.own / "danglingFolder");
    fs::create_symlink("../../../Outside", place.own / "relative");
    fs::create_symlink("loop", place.own / "loop");
    fs::create_symlink("inside", place.own / "fine");
    for (const std::string path : {"~/Shared/Task/etc/passwd", "~/Shared/Task/dangling",
                                   "~/Shared/Task/danglingFolder/x.pdf", "~/Shared/Task/relative/x",
                                   "~/Shared/Task/loop", "~/Shared/Task/loop/x"}) {
        EXPECT_EQ(test::errorOf([&] { files.resolve(path, true); }), refusal(path)) << path;
    }
    EXPECT_EQ(files.resolve("~/Shared/Task/fine/a.txt", false), place.own / "fine/a.txt");

    // Nothing can be written where the dangling link points.
    PersonFiles writer = place.taskMode();
    EXPECT_EQ(
        test::errorOf([&] {
            writer.perform(FileOperation::copy("~/Shared/Task/inside", "~/Shared/Task/dangling"));
        }),
        refusal("~/Shared/Task/dangling"));
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
}

TEST_F(PersonFilesPathsTest, RealPathFollowsLinksAndKeepsTheMissingTail) {
    fs::create_directories(place.dir / "a/b");
    fs::create_symlink(place.dir / "a", place.dir / "toA");
    fs::create_symlink("b/../b", place.dir / "a/hop");
    const std::string base = PersonFiles::realPath(place.dir.path());
    EXPECT_EQ(PersonFiles::realPath(place.dir / "toA/hop/new/file.txt"),
              base + "/a/b/new/file.txt");
    EXPECT_EQ(PersonFiles::realPath("/no/such/place/x"), "/no/such/place/x");
    fs::create_symlink("self", place.dir / "self");
    EXPECT_EQ(PersonFiles::realPath(place.dir / "self"), "");
}

}  // namespace
}  // namespace tovin
