// The office converter against the real LibreOffice. Each test runs its own conversions with a
// fresh profile (a few seconds each), so CTest runs them side by side.
#include "TovinComputer/Office/OfficeConverter.h"

#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Pdf/PdfText.h"

#include "Support/Fixtures.h"
#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace tovin {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string officeLiveRead(const fs::path& path) {
    return files::readFile(path).value_or("<missing>");
}

class OfficeConverterIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto soffice = OfficeConverter::findSoffice();
        ASSERT_TRUE(soffice.has_value()) << "LibreOffice is not installed";
        converter_ = OfficeConverter(soffice);
    }

    fs::path file(const std::string& name) const { return dir_ / name; }
    // A committed workbook or deck, copied so that LibreOffice's lock files stay out of the tree.
    fs::path copyFixture(const std::string& name) const {
        fs::copy_file(test::fixturePath("TovinComputer/Office/Fixtures/" + name), file(name));
        return file(name);
    }
    // Each cell of the active sheet as [value, cached value, bold], and the sheet's title.
    nlohmann::json workbook(const fs::path& book) const {
        const fs::path out = file("cells.json");
        fs::remove(out);
        converter_.runPython(
            "import json, sys\nfrom openpyxl import load_workbook\n"
            "live = load_workbook(sys.argv[1]).active\n"
            "cached = load_workbook(sys.argv[1], data_only=True).active\n"
            "rows = [[[c.value, d.value, bool(c.font.b)] for c, d in zip(r, s)]\n"
            "        for r, s in zip(live.iter_rows(), cached.iter_rows())]\n"
            "open(sys.argv[2], 'w').write(json.dumps({'title': live.title, 'rows': rows}))\n",
            {book.string(), out.string()});
        return nlohmann::json::parse(officeLiveRead(out));
    }

    test::TempDir dir_;
    OfficeConverter converter_;
};

class OfficeDocumentIntegrationTest : public OfficeConverterIntegrationTest,
                                      public ::testing::WithParamInterface<const char*> {};

TEST_P(OfficeDocumentIntegrationTest, MarkdownReadsBackWithItsHeadingAndBody) {
    const std::string extension = GetParam();
    const fs::path target = file("made." + extension);
    converter_.makeDocument(target,
                            "# Quarterly Heading\n\nBody paragraph with **bold** words.\n\n"
                            "- first item\n");
    ASSERT_TRUE(fs::exists(target));

    std::string text;
    if (extension == "pdf") {
        text = pdf::text(officeLiveRead(target));
    } else if (extension == "pptx" || extension == "odp") {
        text = converter_.text(target);
        EXPECT_THAT(text, StartsWith("Slide 1:\n"));
    } else {
        converter_.convert(target, file("back.txt"));
        text = officeLiveRead(file("back.txt"));
    }
    EXPECT_THAT(text, HasSubstr("Quarterly Heading"));
    EXPECT_THAT(text, HasSubstr("Body paragraph with bold words."));
    EXPECT_THAT(text, HasSubstr("first item"));
    EXPECT_THAT(text, Not(HasSubstr("**")));
    EXPECT_THAT(text, Not(HasSubstr("<h1>")));
}

INSTANTIATE_TEST_SUITE_P(Formats, OfficeDocumentIntegrationTest,
                         ::testing::Values("docx", "rtf", "odt", "pdf", "doc", "pptx", "odp"));

TEST_F(OfficeConverterIntegrationTest, WorkbookKeepsItsFormulaWithTheSumAndABoldHeader) {
    converter_.makeSheet(file("sum.xlsx"),
                         {{"Item", "Price"}, {"a", "2"}, {"b", "3.5"}, {"Total", "=SUM(B2:B3)"}});
    EXPECT_EQ(workbook(file("sum.xlsx")), nlohmann::json::parse(R"json({"title": "Sheet1",
        "rows": [[["Item", "Item", true], ["Price", "Price", true]],
                 [["a", "a", false], [2, 2, false]],
                 [["b", "b", false], [3.5, 3.5, false]],
                 [["Total", "Total", false], ["=SUM(B2:B3)", 5.5, false]]]})json"));
}

TEST_F(OfficeConverterIntegrationTest, ReadsEverySheetAndRefusesToAppendToSeveral) {
    const fs::path book = copyFixture("quarters.xlsx");
    EXPECT_EQ(converter_.text(book),
              "Sheet Q1:\nMonth,Sales\nJanuary,120\nSheet Q2:\nMonth,Sales\nApril,95.5");

    const std::string before = officeLiveRead(book);
    try {
        converter_.appendRows({{"May", "80"}}, book);
        ADD_FAILURE() << "appended";
    } catch (const OfficeError& error) {
        EXPECT_STREQ(error.what(), "quarters.xlsx has several sheets; make a new file instead");
    }
    EXPECT_EQ(officeLiveRead(book), before);
}

TEST_F(OfficeConverterIntegrationTest, AppendingKeepsTheSheetAndItsTextsAndTrashesTheOldOne) {
    const fs::path book = copyFixture("ledger.xlsx");
    const std::string before = officeLiveRead(book);
    converter_.appendRows({{"008", "4.25"}, {"=SUM(B2:B4)", "new"}}, book);

    const auto cells = workbook(book);
    EXPECT_EQ(cells["title"], "Ledger");
    EXPECT_EQ(cells["rows"], nlohmann::json::parse(R"json([
        [["Code", "Code", true], ["Amount", "Amount", true]],
        [["007", "007", false], [2.5, 2.5, false]],
        [["1,5", "1,5", false], ["=A1", "=A1", false]],
        [[8, 8, false], [4.25, 4.25, false]],
        [["=SUM(B2:B4)", 6.75, false], ["new", "new", false]]])json"))
        << cells.dump();
    const fs::path trashed = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash/files/ledger.xlsx";
    EXPECT_EQ(officeLiveRead(trashed), before);
}

TEST_F(OfficeConverterIntegrationTest, ReadsSlidesAsNumberedBlocks) {
    const std::string text = converter_.text(copyFixture("three-slides.pptx"));
    EXPECT_THAT(text, StartsWith("Slide 1:\nOpening"));
    const auto second = text.find("\nSlide 2:\nMiddle");
    const auto third = text.find("\nSlide 3:\nClosing");
    EXPECT_NE(second, std::string::npos) << text;
    EXPECT_NE(third, std::string::npos) << text;
    EXPECT_LT(second, third) << text;
    EXPECT_EQ(text.find("Slide 4:"), std::string::npos) << text;
    EXPECT_THAT(text, HasSubstr("Last point"));
}

TEST_F(OfficeConverterIntegrationTest, AFormulaCallingAnAddressMakesNoRequest) {
    test::LoopbackServer server;
    server.reply("*", "/probe", test::LoopbackReply::text("leaked"));
    const fs::path book = file("probe.xlsx");
    converter_.runPython(
        "import sys\nfrom openpyxl import Workbook\nbook = Workbook()\n"
        "book.active['A1'] = 'Probe'\n"
        "book.active['A2'] = '=WEBSERVICE(\"' + sys.argv[2] + '\")'\n"
        "book.save(sys.argv[1])\n",
        {book.string(), server.url("/probe")});

    const std::string text = converter_.text(book);
    converter_.convert(book, file("probe.csv"));
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_THAT(text, StartsWith("Sheet Sheet:\nProbe\n"));
    EXPECT_THAT(text, Not(HasSubstr("leaked")));
    EXPECT_THAT(officeLiveRead(file("probe.csv")), Not(HasSubstr("leaked")));
}

}  // namespace
}  // namespace tovin
