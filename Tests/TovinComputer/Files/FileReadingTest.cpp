#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "FilesPlace.h"
#include "TovinComputer/Files/DocumentText.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Text/Graphemes.h"

#include "Support/Fixtures.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using test::putFile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string readingRepeat(char c, std::size_t n) {
    return std::string(n, c);
}

struct WindowCase {
    std::string name;
    std::string text;
    std::int64_t from;
    std::optional<std::string> lookingFor;
    std::int64_t size;
    std::string expected;
};

TEST(FileReadingTest, ReadWindows) {
    const std::string ten =
        readingRepeat('a', 4000) + readingRepeat('b', 4000) + readingRepeat('c', 2000);
    const std::string chunkA = readingRepeat('x', 599) + "\n";
    const std::vector<WindowCase> cases = {
        {"empty", "", 0, std::nullopt, 4000, "(The document ends at character 0.)"},
        {"whole", readingRepeat('q', 3000), 0, std::nullopt, 4000, readingRepeat('q', 3000)},
        {"first window", ten, 0, std::nullopt, 4000,
         readingRepeat('a', 4000) +
             "\n(Characters 0–4000 of 10000. Read on with from: 4000, or use looking_for.)"},
        {"last window", ten, 8000, std::nullopt, 4000,
         readingRepeat('c', 2000) + "\n(Characters 8000–10000 of 10000.)"},
        {"past the end", ten, 10000, std::nullopt, 4000, "(The document ends at character 10000.)"},
        {"characters, not bytes", "é🇫🇷ab", 1, std::nullopt, 2,
         "🇫🇷a\n(Characters 1–3 of 4. Read on with from: 3, or use looking_for.)"},
        {"one-letter words", "a b c", 0, "a, b!", 4000,
         "Nothing about “a, b!” in this document (5 characters). Try other words, or read it "
         "from the start."},
        {"empty words", "text", 0, "", 4000,
         "Nothing about “” in this document (4 characters). Try other words, or read it from "
         "the start."},
        {"inside longer words", "We concatenate strings.", 0, "Cat", 4000,
         "[from 0] We concatenate strings.\n\n(The parts about “Cat” of 23 characters.)"},
        {"equal scores in order",
         "one dog\n" + readingRepeat('y', 599) + "\ntwo dog\n" + readingRepeat('z', 599) + "\n", 0,
         "dog", 1000,
         "[from 0] one dog\n" + readingRepeat('y', 599) +
             "\n\n(The parts about “dog” of 1216 characters.)"},
        {"chunks tile the document", chunkA + "one dog\n" + readingRepeat('y', 599) + "\ntwo dog\n",
         0, "dog", 4000,
         "[from 600] one dog\n" + readingRepeat('y', 599) +
             "\n\n…\n[from 1208] two dog\n\n\n(The "
             "parts about “dog” of 1216 characters.)"},
        // "\r\n" is one character, in the offsets as in the read window.
        {"offsets of CR LF text", readingRepeat('x', 599) + "\r\none dog\r\n", 0, "dog", 4000,
         "[from 600] one dog\r\n\n\n(The parts about “dog” of 608 characters.)"},
        {"best chunk cut to the size", "dog dog " + readingRepeat('z', 700), 0, "dog", 10,
         "[from 0] dog dog zz\n(The parts about “dog” of 708 characters.)"},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PersonFiles::excerpt(c.text, c.from, c.lookingFor, c.size), c.expected);
    }
}

TEST(FileReadingTest, ScoredChunksThatDoNotFitAreSkippedForSmallerOnes) {
    const std::string big = "cat cat cat " + readingRepeat('b', 700) + "\n";
    const std::string small = "cat\n";
    const std::string medium = "cat cat " + readingRepeat('m', 650) + "\n";
    const std::string out = PersonFiles::excerpt(big + medium + small, 0, "cat", 800);
    EXPECT_THAT(out, StartsWith("[from 0] cat cat cat"));
    EXPECT_THAT(out, HasSubstr("\n…\n[from 1372] cat\n"));
    EXPECT_THAT(out, ::testing::Not(HasSubstr("[from 713]")));
}

TEST(FileReadingTest, DigestsAreFnvAndSize) {
    EXPECT_EQ(Insecure::digest("abc"), "e71fa2190541574b-3");
    EXPECT_EQ(Insecure::digest(""), "cbf29ce484222325-0");
}

class FileReadingFilesTest : public ::testing::Test {
  protected:
    test::FilesPlace place;
    PersonFiles files = place.taskMode();
    TaskScope::Binding bound{place.task};

    std::string read(const std::string& name) { return *files.perform(FileOperation::read(name)); }
};

TEST_F(FileReadingFilesTest, RawFilesAreTextUnlessAZeroByteComesEarly) {
    std::string early(5000, 'a');
    early[4095] = '\0';
    std::string late(5000, 'a');
    late[4096] = '\0';
    putFile(place.own / "early.bin", early);
    putFile(place.own / "late.dat", late);
    putFile(place.own / "big", std::string(5'000'000, '\0'));
    putFile(place.own / "broken.txt", "caf\xC3 ok");
    EXPECT_EQ(read("~/Shared/Task/early.bin"), "Binary file, 5000 bytes");
    EXPECT_THAT(read("~/Shared/Task/late.dat"), StartsWith("aaaa"));
    EXPECT_EQ(read("~/Shared/Task/big"), "Binary file, 5000000 bytes");
    EXPECT_EQ(read("~/Shared/Task/broken.txt"), "caf\xEF\xBF\xBD ok");

    // Only the first 200,000 bytes are decoded.
    putFile(place.own / "long.txt", std::string(300'000, 'x'));
    EXPECT_EQ(text::characterCount(files.text(place.own / "long.txt")), 200'000u);
    EXPECT_EQ(files.fileText("~/Shared/Task/long.txt", {}), std::string(4000, 'x'));
}

TEST_F(FileReadingFilesTest, OnlyRegularFilesAreRead) {
    fs::create_directories(place.own);
    ASSERT_EQ(::mkfifo((place.own / "pipe").c_str(), 0600), 0);
    fs::create_directories(place.own / "folder.txt");
    for (const std::string name : {"~/Shared/Task/pipe", "~/Shared/Task/folder.txt"}) {
        EXPECT_THROW(files.perform(FileOperation::read(name)), FileError) << name;
    }
}

TEST_F(FileReadingFilesTest, ReadsDocumentsByTheirType) {
    putFile(place.own / "report.docx", test::fixture("TovinComputer/Files/Fixtures/report.docx"));
    putFile(place.own / "minutes.odt", test::fixture("TovinComputer/Files/Fixtures/minutes.odt"));
    putFile(place.own / "REPORT.PDF", test::fixture("TovinComputer/Files/Fixtures/five-pages.pdf"));
    putFile(place.own / "page.htm",
            "<html><head><title>T</title><style>p{}</style></head><body><h1>Title</h1>"
            "<p>One <b>bold</b>\n  word</p><script>alert(1)</script><ul><li>a</li><li>b</li>"
            "</ul></body></html>");
    putFile(place.own / "broken.docx", "not a zip");
    putFile(place.own / "page.webarchive", "x");
    EXPECT_EQ(read("~/Shared/Task/report.docx"),
              "Quarterly report\nSales rose by twelve percent.\n\nNext steps\tfollow.");
    EXPECT_EQ(read("~/Shared/Task/minutes.odt"),
              "Minutes\nPresent:  Ana and Bo.\nEntity  stays out.");
    EXPECT_THAT(read("~/Shared/Task/REPORT.PDF"), HasSubstr("Page number 5"));
    EXPECT_EQ(read("~/Shared/Task/page.htm"), "Title\nOne bold word\na\nb");
    EXPECT_THROW(read("~/Shared/Task/broken.docx"), FileError);
    EXPECT_THROW(read("~/Shared/Task/page.webarchive"), FileError);
}

// Parsing grows with the square of the nesting: a page 30,000 elements deep would take gigabytes.
TEST_F(FileReadingFilesTest, ReadsDeeplyNestedPagesInTimeAndSpaceOfTheirSize) {
    std::string deep;
    for (int i = 0; i < 30'000; ++i) {
        deep += "<div><b>";
    }
    putFile(place.own / "deep.html", deep + "deep text");
    EXPECT_EQ(read("~/Shared/Task/deep.html"), "deep text");
}

TEST_F(FileReadingFilesTest, ListsAndDigestsToTheirDepthWithoutHiddenFilesOrPackages) {
    putFile(place.own / "folder/file.txt", "abc");
    putFile(place.own / "folder/a/file.txt", "x");
    putFile(place.own / "folder/a/b/file.txt", "x");
    putFile(place.own / "folder/.hidden", "x");
    putFile(place.own / "folder/.git/config", "x");
    putFile(place.own / "folder/Letter.rtfd/TXT.rtf", "x");
    putFile(place.own / "folder/empty.txt", "");
    fs::create_symlink(place.own / "folder/file.txt", place.own / "folder/link.txt");
    EXPECT_EQ(files.listFiles("~/Shared/Task/folder", {}),
              (std::vector<std::string>{"~/Shared/Task/folder/a/file.txt",
                                        "~/Shared/Task/folder/empty.txt",
                                        "~/Shared/Task/folder/file.txt"}));
    EXPECT_EQ(files.fileDigests("~/Shared/Task/folder", {}),
              (std::map<std::string, std::string>{
                  {"~/Shared/Task/folder/empty.txt", "cbf29ce484222325-0"},
                  {"~/Shared/Task/folder/file.txt", "e71fa2190541574b-3"}}));
    EXPECT_THROW(files.listFiles("/etc", {}), ComputerError);
}

}  // namespace
}  // namespace tovin
