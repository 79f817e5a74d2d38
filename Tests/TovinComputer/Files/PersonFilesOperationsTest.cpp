#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "FilesPlace.h"
#include "TovinComputer/Files/PdfPages.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Pdf/PdfText.h"
#include "TovinPlatform/Text/Split.h"

#include "Support/Fixtures.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using test::commandError;
using test::fileBytes;
using test::putFile;
using test::refusal;
using ::testing::HasSubstr;

fs::path trashedFile(const std::string& name) {
    return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files" / name;
}

class PersonFilesOperationsTest : public ::testing::Test {
  protected:
    test::FilesPlace place;
    PersonFiles files = place.taskMode();
    TaskScope::Binding bound{place.task};

    std::optional<std::string> run(const FileOperation& operation) {
        return files.perform(operation);
    }
    std::string failure(const FileOperation& operation) {
        return test::errorOf([&] { files.perform(operation); });
    }
};

TEST_F(PersonFilesOperationsTest, WriteAddsATypeAndSendsTheOldFileToTheTrash) {
    run(FileOperation::write("~/Shared/Task/notes", "first"));
    EXPECT_EQ(fileBytes(place.own / "notes.md"), "first");
    run(FileOperation::write("~/Shared/Task/notes.md", "second"));
    EXPECT_EQ(fileBytes(place.own / "notes.md"), "second");
    EXPECT_EQ(fileBytes(trashedFile("notes.md")), "first");
    run(FileOperation::write("~/Shared/Task/deep/Makefile", "all:"));
    EXPECT_EQ(fileBytes(place.own / "deep/Makefile"), "all:");

    // Another name of the old file (a hard link) keeps what it had.
    putFile(place.dir / "kept.txt", "precious");
    fs::create_hard_link(place.dir / "kept.txt", place.own / "linked.txt");
    run(FileOperation::write("~/Shared/Task/linked.txt", "new"));
    EXPECT_EQ(fileBytes(place.own / "linked.txt"), "new");
    EXPECT_EQ(fileBytes(place.dir / "kept.txt"), "precious");
}

TEST_F(PersonFilesOperationsTest, MovesRenamesAndCopies) {
    putFile(place.own / "sub/a.txt", "a");
    run(FileOperation::rename("~/Shared/Task/sub/a.txt", "b.txt"));
    EXPECT_EQ(fileBytes(place.own / "b.txt"), "a");

    // Downloads are a source only.
    files.files(60);
    putFile(place.downloads / "x.pdf", "x");
    putFile(place.downloads / "y.pdf", "y");
    files.files(60);
    run(FileOperation::move("~/Downloads/x.pdf", "~/Shared/Task/"));
    EXPECT_EQ(fileBytes(place.own / "x.pdf"), "x");
    run(FileOperation::move("~/Downloads/y.pdf", "~/Shared/Task/final"));
    EXPECT_EQ(fileBytes(place.own / "final.pdf"), "y");
    fs::create_directories(place.own / "Reports");
    run(FileOperation::move("~/Shared/Task/x.pdf", "~/Shared/Task/Reports.pdf"));
    EXPECT_EQ(fileBytes(place.own / "Reports/x.pdf"), "x");

    EXPECT_EQ(failure(FileOperation::move("~/Shared/Task/b.txt", "final.pdf")),
              commandError("move", "already exists: final.pdf"));
    EXPECT_EQ(fileBytes(place.own / "b.txt"), "a");

    putFile(place.own / "c.txt", "c");
    EXPECT_EQ(failure(FileOperation::copy("~/Shared/Task/c.txt", "~/Shared/Task/b.txt")),
              commandError("copy", "already exists: ~/Shared/Task/b.txt"));
    EXPECT_EQ(fileBytes(place.own / "b.txt"), "a");

    // A folder is copied whole; a link inside stays a link, never the file it points to.
    putFile(place.dir / "secret.txt", "secret");
    fs::create_symlink(place.dir / "secret.txt", place.own / "Reports/link");
    run(FileOperation::copy("~/Shared/Task/Reports", "~/Shared/Task/Copy"));
    EXPECT_EQ(fileBytes(place.own / "Copy/x.pdf"), "x");
    EXPECT_TRUE(fs::is_symlink(place.own / "Copy/link"));

    EXPECT_THAT(failure(FileOperation::move("~/Shared/Task/none.txt", "~/Shared/Task/n2.txt")),
                HasSubstr("No such file"));
}

TEST_F(PersonFilesOperationsTest, TrashAndDelete) {
    putFile(place.own / "old.txt", "o");
    putFile(place.own / "older.txt", "o2");
    putFile(place.own / "gone.txt", "g");
    run(FileOperation::move("~/Shared/Task/old.txt", "~/.Trash"));
    run(FileOperation::move("~/Shared/Task/older.txt", "/home/vade/.local/share/Trash/x"));
    run(FileOperation::delete_("~/Shared/Task/gone.txt"));
    EXPECT_TRUE(fs::is_empty(place.own));
    EXPECT_EQ(fileBytes(trashedFile("older.txt")), "o2");

    files.files(60);
    putFile(place.downloads / "x.pdf", "x");
    files.files(60);
    EXPECT_EQ(failure(FileOperation::delete_("~/Downloads/x.pdf")), refusal("~/Downloads/x.pdf"));
    EXPECT_TRUE(fs::exists(place.ownDownloads / "x.pdf"));
}

TEST_F(PersonFilesOperationsTest, MakersRefuseATakenName) {
    putFile(place.own / "a.md", "keep");
    putFile(place.own / "a.docx", "doc");
    putFile(place.own / "a.pdf", "pdf");
    putFile(place.own / "s.csv", "x\n");
    EXPECT_EQ(failure(FileOperation::makeDocument("~/Shared/Task/a.md", "# New")),
              commandError("make", "already exists: ~/Shared/Task/a.md"));
    EXPECT_EQ(failure(FileOperation::makeSheet("~/Shared/Task/s.csv", {{"y"}}, false)),
              commandError("make", "already exists: ~/Shared/Task/s.csv"));
    EXPECT_EQ(failure(FileOperation::convert("~/Shared/Task/a.docx", "pdf")),
              commandError("make", "already exists: ~/Shared/Task/a.pdf"));
    EXPECT_EQ(fileBytes(place.own / "a.md"), "keep");
    EXPECT_EQ(fileBytes(place.own / "a.pdf"), "pdf");

    files.files(60);
    putFile(place.downloads / "d.docx", "d");
    files.files(60);
    EXPECT_EQ(failure(FileOperation::convert("~/Downloads/d.docx", "pdf")),
              refusal("~/Downloads/d.pdf"));

    // Folders are made with their parents; an existing one is fine.
    run(FileOperation::makeFolder("~/Shared/Task/p/q"));
    run(FileOperation::makeFolder("~/Shared/Task/p/q"));
    EXPECT_TRUE(fs::is_directory(place.own / "p/q"));
}

TEST_F(PersonFilesOperationsTest, ListsAndFinds) {
    fs::create_directories(place.own / "empty");
    EXPECT_EQ(run(FileOperation::list("~/Shared/Task/empty")), "(empty folder)");
    for (int i = 249; i >= 0; --i) {
        putFile(place.own / fmt::format("many/f{:03}.txt", i), "x");
    }
    const std::vector<std::string> listed =
        text::split(*run(FileOperation::list("~/Shared/Task/many")), "\n");
    ASSERT_EQ(listed.size(), 200u);
    EXPECT_EQ(listed.front(), "~/Shared/Task/many/f000.txt");
    EXPECT_EQ(listed.back(), "~/Shared/Task/many/f199.txt");

    // Names and contents, case-insensitively; at most 50 hits, at most 300 files looked at.
    for (int i = 0; i < 60; ++i) {
        putFile(place.own / fmt::format("hits/Report{:02}.txt", i), "x");
    }
    EXPECT_EQ(text::split(*run(FileOperation::find("~/Shared/Task/hits", "REPORT")), "\n").size(),
              50u);
    for (int i = 0; i < 300; ++i) {
        putFile(place.own / fmt::format("deep/a{:03}.txt", i), "plain");
    }
    putFile(place.own / "deep/z.txt", "The Needle is here");
    putFile(place.own / "deep/sub/b.txt", "a needle too");
    EXPECT_EQ(run(FileOperation::find("~/Shared/Task/deep", "needle")), "(nothing found)");
    fs::remove(place.own / "deep/a000.txt");
    EXPECT_EQ(run(FileOperation::find("~/Shared/Task/deep", "needle")),
              "~/Shared/Task/deep/sub/b.txt");
}

TEST_F(PersonFilesOperationsTest, MovesManyAndCountsEveryEntry) {
    putFile(place.own / "a.txt", "a");
    putFile(place.own / "b.txt", "b");
    putFile(place.own / "c.txt", "c");
    putFile(place.own / "taken/c.txt", "other");
    fs::create_directories(place.own / "to");
    EXPECT_EQ(run(FileOperation::moveMany({{"~/Shared/Task/a.txt", "~/Shared/Task/to"},
                                           {"~/Shared/Task/b.txt", "~/.Trash"},
                                           {"~/Shared/Task/c.txt", "~/Shared/Task/taken/c.txt"}})),
              "Moved 3 items.");
    EXPECT_TRUE(fs::exists(place.own / "to/a.txt"));
    EXPECT_FALSE(fs::exists(place.own / "b.txt"));
    EXPECT_EQ(fileBytes(place.own / "c.txt"), "c");
    EXPECT_EQ(fileBytes(place.own / "taken/c.txt"), "other");

    // A refused path anywhere in the list moves nothing.
    EXPECT_EQ(failure(FileOperation::moveMany(
                  {{"~/Shared/Task/c.txt", "~/Shared/Task/d.txt"}, {"/etc/passwd", "e.txt"}})),
              refusal("/etc/passwd"));
    EXPECT_TRUE(fs::exists(place.own / "c.txt"));
}

TEST_F(PersonFilesOperationsTest, MergesAndSplitsPDFs) {
    PdfPages::useModule(TOVIN_PDF_MODULE);
    const std::string fivePages = test::fixture("TovinComputer/Files/Fixtures/five-pages.pdf");
    putFile(place.own / "five.pdf", fivePages);
    putFile(place.own / "note.txt", "not a pdf");

    run(FileOperation::extractPages("~/Shared/Task/five.pdf", {0, 2, 99}, "~/Shared/Task/two.pdf"));
    const auto pages = pdf::pageTexts(fileBytes(place.own / "two.pdf"));
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_THAT(pages->front(), HasSubstr("Page number 2"));
    EXPECT_EQ(failure(FileOperation::extractPages("~/Shared/Task/five.pdf", {0, 6},
                                                  "~/Shared/Task/none.pdf")),
              commandError("pages", "no such pages"));
    EXPECT_EQ(
        failure(FileOperation::extractPages("~/Shared/Task/note.txt", {1}, "~/Shared/Task/n.pdf")),
        commandError("pages", "not a PDF: ~/Shared/Task/note.txt"));

    run(FileOperation::mergePDFs({"~/Shared/Task/five.pdf", "~/Shared/Task/two.pdf"},
                                 "~/Shared/Task/all.pdf"));
    EXPECT_EQ(pdf::pageTexts(fileBytes(place.own / "all.pdf"))->size(), 6u);
    EXPECT_EQ(failure(FileOperation::mergePDFs({"~/Shared/Task/five.pdf", "~/Shared/Task/note.txt"},
                                               "~/Shared/Task/out.pdf")),
              commandError("merge", "not a PDF: ~/Shared/Task/note.txt"));
    EXPECT_FALSE(fs::exists(place.own / "out.pdf"));
    EXPECT_EQ(
        failure(FileOperation::mergePDFs({"~/Shared/Task/five.pdf"}, "~/Shared/Task/all.pdf")),
        commandError("make", "already exists: ~/Shared/Task/all.pdf"));
}

// Without its module no PDF is put together, each time with the reason, and nothing is written;
// the module found again works at once.
TEST_F(PersonFilesOperationsTest, APDFModuleThatDoesNotLoadIsSaid) {
    const std::string fivePages = test::fixture("TovinComputer/Files/Fixtures/five-pages.pdf");
    putFile(place.own / "five.pdf", fivePages);
    const fs::path gone = place.own / "nowhere" / "libtovin-pdf.so";
    PdfPages::useModule(gone);
    ASSERT_TRUE(PdfPages::unavailable());
    EXPECT_THAT(*PdfPages::unavailable(), HasSubstr(gone.string()));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string merging =
            failure(FileOperation::mergePDFs({"~/Shared/Task/five.pdf"}, "~/Shared/Task/all.pdf"));
        EXPECT_THAT(merging, HasSubstr("PDF module " + gone.string()));
        EXPECT_THAT(failure(FileOperation::extractPages("~/Shared/Task/five.pdf", {1},
                                                        "~/Shared/Task/one.pdf")),
                    HasSubstr("PDF module " + gone.string()));
    }
    EXPECT_FALSE(fs::exists(place.own / "all.pdf"));
    EXPECT_FALSE(fs::exists(place.own / "one.pdf"));
    PdfPages pages;
    EXPECT_FALSE(pages.add(fivePages));
    EXPECT_EQ(pages.pageCount(), 0u);
    EXPECT_FALSE(pages.write());

    PdfPages::useModule(TOVIN_PDF_MODULE);
    EXPECT_FALSE(PdfPages::unavailable());
    run(FileOperation::extractPages("~/Shared/Task/five.pdf", {1}, "~/Shared/Task/one.pdf"));
    EXPECT_EQ(pdf::pageTexts(fileBytes(place.own / "one.pdf"))->size(), 1u);
}

}  // namespace
}  // namespace tovin
