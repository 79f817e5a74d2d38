#include "TovinComputer/Office/OfficeConverter.h"

#include "TovinComputer/Office/FlatODF.h"
#include "TovinComputer/Office/MarkdownHTML.h"
#include "TovinComputer/Sandbox/CommandToolkit.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Whitespace.h"

#include "Support/Fixtures.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string officeTestRead(const fs::path& path) {
    return files::readFile(path).value_or("<missing>");
}

// What the fake LibreOffice was given, one list of arguments per run.
std::vector<std::vector<std::string>> officeTestRuns(const fs::path& log) {
    std::vector<std::vector<std::string>> runs(1);
    for (const auto& line : text::split(officeTestRead(log), "\n")) {
        if (line.empty()) {
            runs.emplace_back();
        } else {
            runs.back().push_back(std::string(line));
        }
    }
    std::erase_if(runs, [](const auto& run) { return run.empty(); });
    return runs;
}

// A process that has ended (a zombie not yet reaped by its new parent counts as ended).
bool officeTestEnded(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    const auto close = line.rfind(')');
    return close != std::string::npos && line.substr(close + 2, 1) == "Z";
}

// A killed process takes a moment to end on a loaded machine; one still running after five
// seconds was not killed. "<missing>" means the program was ended before it started its child.
bool officeTestGone(const std::string& pid) {
    if (pid == "<missing>") {
        return true;
    }
    if (pid.empty() ||
        !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        ADD_FAILURE() << "not a process id: \"" << pid << '"';
        return false;
    }
    for (int i = 0; i < 500; ++i) {
        if (officeTestEnded(pid)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Every test gets its own temporary folder (where scratch folders go) and fake LibreOffice log,
// and checks that no scratch folder outlived the operation, whatever its end.
class OfficeConverterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) {
            oldTemporary_ = old;
        }
        fs::create_directories(scratchRoot());
        setenv("TMPDIR", scratchRoot().c_str(), 1);
        setenv("TOVIN_FAKE_SOFFICE_LOG", log().c_str(), 1);
    }

    void TearDown() override {
        for (const auto& entry : fs::directory_iterator(scratchRoot())) {
            ADD_FAILURE() << "left behind: " << entry.path();
        }
        if (oldTemporary_) {
            setenv("TMPDIR", oldTemporary_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        unsetenv("TOVIN_FAKE_SOFFICE_LOG");
        std::error_code ignored;
        fs::remove(CommandToolkit::marker(), ignored);
        fs::remove_all(CommandToolkit::python() / "pptx", ignored);
    }

    fs::path scratchRoot() const { return dir_ / "temporary"; }
    fs::path log() const { return dir_ / "soffice.log"; }
    fs::path file(const std::string& name) const { return dir_ / name; }
    static fs::path fakeSoffice() { return test::fixturePath("Support/FakeSoffice/soffice"); }
    OfficeConverter fake(OfficeConverter::Limits limits = {}) const {
        return OfficeConverter(fakeSoffice(), limits);
    }
    void write(const std::string& name, const std::string& bytes) const {
        files::writeAtomically(file(name), bytes);
    }
    static void makeToolkitReady() {
        files::createPrivateDirectories(CommandToolkit::python());
        files::writeAtomically(CommandToolkit::marker(), "");
    }

    test::TempDir dir_;
    std::optional<std::string> oldTemporary_;
};

TEST_F(OfficeConverterTest, RunsLibreOfficeWithItsArgumentsAndAFreshProfile) {
    write("a.docx", "word bytes");
    fake().convert(file("a.docx"), file("b.pdf"));

    EXPECT_EQ(officeTestRead(file("b.pdf")), "word bytes");
    const auto runs = officeTestRuns(log());
    ASSERT_EQ(runs.size(), 1u);
    const auto& arguments = runs[0];
    ASSERT_EQ(arguments.size(), 8u);
    const std::string scratch = arguments[6];
    EXPECT_THAT(scratch, StartsWith(scratchRoot().string() + "/tovin-office-"));
    EXPECT_EQ(fs::path(scratch).filename().string().size(), 13u + 36u);
    EXPECT_EQ(arguments[0], "-env:UserInstallation=file://" + scratch + "/.profile");
    EXPECT_THAT(std::vector(arguments.begin() + 1, arguments.begin() + 6),
                ElementsAre("--headless", "--norestore", "--convert-to", "pdf", "--outdir"));
    EXPECT_EQ(arguments[7], file("a.docx").string());

    const std::string profile = officeTestRead(log().string() + ".profile");
    EXPECT_EQ(profile.size(), 479u);
    EXPECT_EQ(profile,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
              "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
              "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop "
              "oor:name=\"ODFRecalcMode\" oor:op=\"fuse\"><value>0</value></prop></item>\n"
              "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop "
              "oor:name=\"OOXMLRecalcMode\" oor:op=\"fuse\"><value>0</value></prop></item>\n"
              "</oor:items>");
}

TEST_F(OfficeConverterTest, ConversionOutcomes) {
    struct Case {
        const char* name;
        const char* source;
        const char* target;
        bool soffice;
        std::string error;  // empty: the target holds the source's bytes
    };
    write("taken.pdf", "already here");
    const Case cases[] = {
        {"a result under a failing exit status is taken", "crash.docx", "crash.pdf", true, ""},
        {"no result names the file expected", "nothing.docx", "out.pdf", true,
         "couldn’t make nothing.pdf"},
        {"a run that made nothing is made once more", "flaky.docx", "flaky.pdf", true, ""},
        {"an existing target is never replaced", "report.docx", "taken.pdf", true,
         "already exists: taken.pdf"},
        {"without LibreOffice", "report.docx", "plain.pdf", false,
         "This needs LibreOffice on this computer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.source, c.name);
        fs::remove(log());
        const OfficeConverter converter = c.soffice ? fake() : OfficeConverter(std::nullopt);
        try {
            converter.convert(file(c.source), file(c.target));
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(officeTestRead(file(c.target)), c.name);
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), c.error);
            if (std::string(c.target) != "taken.pdf") {
                EXPECT_FALSE(fs::exists(file(c.target)));
            }
        }
        // Only a missing result is worth a second start.
        const bool missing =
            std::string(c.source) == "nothing.docx" || std::string(c.source) == "flaky.docx";
        EXPECT_EQ(fs::exists(log()) ? officeTestRuns(log()).size() : 0u,
                  c.soffice ? (missing ? 2u : 1u) : 0u);
    }
    EXPECT_EQ(officeTestRead(file("taken.pdf")), "already here");
}

TEST_F(OfficeConverterTest, ATimeLimitOrAStopKillsTheWholeProgramGroup) {
    write("hang.docx", "");
    OfficeConverter::Limits limits;
    limits.office = std::chrono::milliseconds(400);
    try {
        fake(limits).convert(file("hang.docx"), file("late.pdf"));
        ADD_FAILURE() << "no time-out";
    } catch (const OfficeError& error) {
        EXPECT_EQ(error, OfficeError::failed("the office program took longer than 0.4 seconds"));
    }
    const std::string timedOut = officeTestRead(log().string() + ".sleeper");
    EXPECT_TRUE(officeTestGone(text::trimWhitespaceAndNewlines(timedOut))) << timedOut;
    fs::remove(log().string() + ".sleeper");

    std::stop_source stop;
    std::jthread stopper([&] {
        // The stop comes once the fake has started its own child.
        for (int i = 0; i < 2000 && !fs::exists(log().string() + ".sleeper"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stop.request_stop();
    });
    EXPECT_THROW(fake().convert(file("hang.docx"), file("late.pdf"), stop.get_token()), Cancelled);
    const std::string stopped = officeTestRead(log().string() + ".sleeper");
    EXPECT_TRUE(officeTestGone(text::trimWhitespaceAndNewlines(stopped))) << stopped;
    EXPECT_FALSE(fs::exists(file("late.pdf")));
}

TEST_F(OfficeConverterTest, ScriptsFailWithTheTailOfTheirErrorOutput) {
    const OfficeConverter converter(std::nullopt);
    try {
        converter.runPython(
            "import sys\nsys.stderr.write('x' * 1000 + '\\u00e9' * 40 + 'END')\n"
            "sys.exit(1)",
            {});
        ADD_FAILURE() << "no failure";
    } catch (const OfficeError& error) {
        const std::string tail = error.what();
        EXPECT_EQ(tail.size(), 300u);
        std::string accents;
        for (int i = 0; i < 40; ++i) {
            accents += "\u00e9";
        }
        EXPECT_EQ(tail, std::string(217, 'x') + accents + "END");
    }
    // Warnings under exit status 0 are no failure; the environment is exactly the toolkit's
    // (Python sets LC_CTYPE itself when it finds no locale).
    EXPECT_NO_THROW(converter.runPython(
        "import os, sys\nsys.stderr.write('warning: ' * 20000)\n"
        "assert set(os.environ) - {'LC_CTYPE'} == {'HOME', 'PATH', 'PYTHONPATH'}, os.environ\n"
        "assert os.environ['PATH'] == '/usr/bin:/bin'\n"
        "assert sys.argv[1:] == ['one', 'two words']\n",
        {"one", "two words"}));

    OfficeConverter::Limits limits;
    limits.script = std::chrono::milliseconds(300);
    try {
        OfficeConverter(std::nullopt, limits).runPython("import time\ntime.sleep(60)", {});
        ADD_FAILURE() << "no time-out";
    } catch (const OfficeError& error) {
        EXPECT_STREQ(error.what(), "the office program took longer than 0.3 seconds");
    }
}

TEST_F(OfficeConverterTest, EveryRouteWithoutLibreOffice) {
    const OfficeConverter converter(std::nullopt);
    const std::string markdown = "# Plan\n\nSome **text**.\n";
    const std::string needs = "This needs LibreOffice on this computer";
    struct Case {
        std::string target;
        std::function<void(const fs::path&)> make;
        std::string error;     // empty when it works
        std::string contents;  // what the target then holds
    };
    const auto document = [&](const fs::path& target) { converter.makeDocument(target, markdown); };
    const std::vector<std::vector<std::string>> rows{{"a", "b,c"}, {"1", "say \"hi\""}};
    const auto sheet = [&](const fs::path& target) { converter.makeSheet(target, rows); };
    const auto append = [&](const fs::path& target) {
        files::writeAtomically(target, "x");
        converter.appendRows(rows, target);
    };
    const std::vector<Case> cases{
        {"notes.MD", document, "", markdown},
        {"notes.txt", document, "", markdown},
        {"notes.markdown", document, "", markdown},
        {"page.HTM", document, "", MarkdownHTML::html(markdown)},
        {"deck.xyz", document, "can’t make .xyz files", ""},
        {"noextension", document, "can’t make . files", ""},
        {"report.docx", document, needs, ""},
        {"report.rtf", document, needs, ""},
        {"report.odt", document, needs, ""},
        {"report.pdf", document, needs, ""},
        {"report.doc", document, needs, ""},
        {"deck.pptx", document, needs, ""},
        {"deck.odp", document, needs, ""},
        {"deck.key", document, needs, ""},
        {"table.CSV", sheet, "", "a,\"b,c\"\n1,\"say \"\"hi\"\"\"\n"},
        {"table.tsv", sheet, "", "a\tb,c\n1\t\"say \"\"hi\"\"\"\n"},
        {"table.xlsx", sheet, needs, ""},
        {"table.ods", sheet, needs, ""},
        {"table.xls", sheet, needs, ""},
        {"grown.xlsx", append, needs, "x"},
        {"grown.tsv", append, "", "x\na\tb,c\n1\t\"say \"\"hi\"\"\"\n"},
        {"read.xlsx", [&](const fs::path& target) { converter.text(target); }, needs, ""},
        {"read.pptx", [&](const fs::path& target) { converter.text(target); }, needs, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const fs::path target = file(c.target);
        try {
            c.make(target);
            EXPECT_EQ(c.error, "");
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), c.error);
        }
        if (c.contents.empty()) {
            EXPECT_FALSE(fs::exists(target));
        } else {
            EXPECT_EQ(officeTestRead(target), c.contents);
        }
    }
}

TEST_F(OfficeConverterTest, RoutesThroughLibreOffice) {
    makeToolkitReady();  // LibreOffice still wins where both could make the file
    const OfficeConverter converter = fake();
    const std::string markdown = "# Plan\n\n- one\n";
    struct Case {
        std::string target;
        bool sheet;
        // Each run's format, output folder (relative to the scratch folder) and source name.
        std::vector<std::vector<std::string>> runs;
        std::string contents;
    };
    const std::vector<std::vector<std::string>> rows{{"Name", "Value"}, {"a", "=SUM(B1:B1)"}};
    const std::string html = MarkdownHTML::html(markdown);
    const std::vector<Case> cases{
        {"report.DOCX",
         false,
         {{"--infilter=HTML (StarWriter)", "docx", "out", "report.html"}},
         html},
        {"letter.rtf",
         false,
         {{"--infilter=HTML (StarWriter)", "rtf", "out", "letter.html"}},
         html},
        {"report.ODT",
         false,
         {{"--infilter=HTML (StarWriter)", "docx", "", "report.html"},
          {"", "ODT", "out", "report.docx"}},
         html},
        {"deck.pptx", false, {{"", "pptx", "", "deck.fodp"}}, FlatODF::presentation(markdown)},
        {"deck.odp", false, {{"", "odp", "", "deck.fodp"}}, FlatODF::presentation(markdown)},
        {"book.xlsx", true, {{"", "xlsx", "", "book.fods"}}, FlatODF::spreadsheet(rows, "Sheet1")},
        {"book.ODS", true, {{"", "ods", "", "book.fods"}}, FlatODF::spreadsheet(rows, "Sheet1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        fs::remove(log());
        if (c.sheet) {
            converter.makeSheet(file(c.target), rows);
        } else {
            converter.makeDocument(file(c.target), markdown);
        }
        EXPECT_EQ(officeTestRead(file(c.target)), c.contents);
        const auto runs = officeTestRuns(log());
        ASSERT_EQ(runs.size(), c.runs.size());
        fs::path scratch;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto& expected = c.runs[i];
            const auto& run = runs[i];
            const bool filtered = !expected[0].empty();
            ASSERT_EQ(run.size(), filtered ? 9u : 8u);
            if (filtered) {
                EXPECT_EQ(run[3], expected[0]);
            }
            const std::size_t at = filtered ? 1 : 0;
            EXPECT_EQ(run[at + 4], expected[1]);
            const fs::path output = run[at + 6];
            const fs::path source = run[at + 7];
            if (scratch.empty()) {
                scratch = source.parent_path();
            }
            EXPECT_EQ(output, expected[2].empty() ? scratch : scratch / expected[2]);
            EXPECT_EQ(source.filename(), expected[3]);
        }
    }
}

TEST_F(OfficeConverterTest, ReadsSheetsFromTheFilesLibreOfficeExports) {
    const OfficeConverter converter = fake();
    write("sheets.xlsx", "");
    write("single.ods", "q,r\n\n");
    write("nothing.xlsx", "");
    write("slides.pptx", "not a PDF");

    test::TempDir folder;
    EXPECT_EQ(converter.sheetsAsCSV(file("sheets.xlsx"), folder.path()),
              (std::vector<OfficeConverter::Sheet>{{"First", "a,b\n1,2"}, {"Second", "x"}}));
    EXPECT_EQ(converter.text(file("sheets.xlsx")), "Sheet First:\na,b\n1,2\nSheet Second:\nx");
    EXPECT_EQ(converter.text(file("single.ods")), "Sheet Sheet1:\nq,r");
    try {
        converter.text(file("nothing.xlsx"));
        ADD_FAILURE() << "no failure";
    } catch (const OfficeError& error) {
        EXPECT_EQ(error, OfficeError::failed("couldn’t read nothing.xlsx"));
    }
    // A rendering that is no PDF reads as nothing.
    EXPECT_EQ(converter.text(file("slides.pptx")), "");
}

TEST_F(OfficeConverterTest, AppendingToDelimitedTextKeepsItsLinesAndTrashesTheOldVersion) {
    struct Case {
        std::string name;
        std::string before;
        std::string after;
    };
    const std::vector<std::vector<std::string>> rows{{"3", "=A1", "a\tb"}};
    const std::vector<Case> cases{
        {"codes.csv", "id,code\n1,007\n2,\"1,5\"", "id,code\n1,007\n2,\"1,5\"\n3,=A1,a\tb\n"},
        {"codes.tsv", "id\tcode\n1\t007\n", "id\tcode\n1\t007\n3\t=A1\t\"a\tb\"\n"},
        {"empty.CSV", "", "3,=A1,a\tb\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.before);
        // No LibreOffice needed: nothing of the file passes through a spreadsheet.
        OfficeConverter(std::nullopt).appendRows(rows, file(c.name));
        EXPECT_EQ(officeTestRead(file(c.name)), c.after);
        const fs::path trashed = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash/files" / c.name;
        EXPECT_EQ(officeTestRead(trashed), c.before);
        fs::remove(trashed);
    }
}

TEST_F(OfficeConverterTest, AppendingToSeveralSheetsLeavesTheFileAlone) {
    write("sheets.xlsx", "original");
    try {
        fake().appendRows({{"1"}}, file("sheets.xlsx"));
        ADD_FAILURE() << "no failure";
    } catch (const OfficeError& error) {
        EXPECT_STREQ(error.what(), "sheets.xlsx has several sheets; make a new file instead");
    }
    EXPECT_EQ(officeTestRead(file("sheets.xlsx")), "original");
}

TEST_F(OfficeConverterTest, PlacingNeverReplacesAndCrossesFileSystems) {
    write("made", "new");
    write("target", "old");
    try {
        OfficeConverter::place(file("made"), file("target"));
        ADD_FAILURE() << "replaced";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.what(), "already exists: target");
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_EQ(officeTestRead(file("target")), "old");
    EXPECT_EQ(officeTestRead(file("made")), "new");

    // /dev/shm is a tmpfs: a rename from there to the test's folder fails with EXDEV.
    struct stat shm {};
    struct stat here {};
    if (::stat("/dev/shm", &shm) == 0 && ::stat(file("").c_str(), &here) == 0 &&
        shm.st_dev != here.st_dev) {
        test::TempDir unused;
        const fs::path made = fs::path("/dev/shm") / ("tovin-place-" + std::to_string(::getpid()));
        files::writeAtomically(made, "moved across");
        OfficeConverter::place(made, file("across"));
        EXPECT_EQ(officeTestRead(file("across")), "moved across");
        EXPECT_FALSE(fs::exists(made));
        for (const auto& entry : fs::directory_iterator(file(""))) {
            EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos);
        }
    }
}

TEST_F(OfficeConverterTest, FindsTheFirstExecutableLibreOffice) {
    write("plain", "");
    write("second", "");
    fs::permissions(file("second"), fs::perms::owner_all);
    fs::create_directories(file("folder"));
    EXPECT_EQ(OfficeConverter::findSoffice(
                  {file("missing"), file("plain"), file("folder"), file("second"), fakeSoffice()}),
              file("second"));
    EXPECT_EQ(OfficeConverter::findSoffice({file("missing"), file("plain")}), std::nullopt);
}

// Reads back what the workbook script wrote: each cell's value, its openpyxl type and boldness.
nlohmann::json officeTestWorkbookCells(const fs::path& book, const OfficeConverter& converter,
                                       const fs::path& out) {
    converter.runPython(
        "import json, sys\nfrom openpyxl import load_workbook\n"
        "sheet = load_workbook(sys.argv[1]).active\n"
        "cells = [[[c.value, c.data_type, bool(c.font.b)] for c in row]\n"
        "         for row in sheet.iter_rows()]\n"
        "open(sys.argv[2], 'w').write(json.dumps(cells))\n",
        {book.string(), out.string()});
    return nlohmann::json::parse(officeTestRead(out));
}

TEST_F(OfficeConverterTest, WorkbookScriptJudgesCellsAndKeepsUnsafeFormulasAsText) {
    makeToolkitReady();
    const OfficeConverter converter(std::nullopt);
    converter.makeSheet(file("book.xlsx"), {{"Name", "Value"},
                                            {"3.5", "007"},
                                            {"1,000", "1e3"},
                                            {"", " -2 "},
                                            {"=SUM(B2:B3)", "=WEBSERVICE(\"http://127.0.0.1/\")"}});
    const auto cells = officeTestWorkbookCells(file("book.xlsx"), converter, file("cells.json"));
    EXPECT_EQ(cells, nlohmann::json::parse(R"json([
        [["Name", "s", true], ["Value", "s", true]],
        [[3.5, "n", false], [7, "n", false]],
        [["1,000", "s", false], ["1e3", "s", false]],
        [[null, "inlineStr", false], [-2, "n", false]],
        [["=SUM(B2:B3)", "f", false], ["=WEBSERVICE(\"http://127.0.0.1/\")", "s", false]]
    ])json"))
        << cells.dump();
}

TEST_F(OfficeConverterTest, PresentationScriptCutsMarkdownIntoSlides) {
    makeToolkitReady();
    fs::copy(test::fixturePath("Support/FakePptx/pptx"), CommandToolkit::python() / "pptx");
    const OfficeConverter converter(std::nullopt);
    struct Case {
        std::string markdown;
        std::string slides;  // JSON: [{layout, title, lines}]
    };
    std::string fifteen;
    for (int i = 1; i <= 15; ++i) {
        fifteen += "line " + std::to_string(i) + "\n";
    }
    const std::vector<Case> cases{
        {fifteen, R"json([{"layout": "Title and Content", "title": "", "lines": ["line 1", "line 2",
            "line 3", "line 4", "line 5", "line 6", "line 7", "line 8", "line 9", "line 10",
            "line 11", "line 12"]}])json"},
        {"# A\n## B\ntext\n", R"json([{"layout": "Title and Content", "title": "A",
            "lines": ["B", "text"]}])json"},
        {"# A\ntext\n## B\n", R"json([{"layout": "Title and Content", "title": "A",
            "lines": ["text"]}, {"layout": "Title and Content", "title": "B", "lines": [""]}])json"},
        {"#### x\n\nC\n1) first\n-item\n---\n* **bold**\n\u2022 dot\n",
         R"json([{"layout": "Title and Content", "title": "", "lines": ["#### x", "C", "first",
            "-item", "bold", "dot"]}])json"},
        {"### **Big** title\n  - spaced  \n", R"json([{"layout": "Title and Content",
            "title": "Big title", "lines": ["spaced"]}])json"},
        {"", R"json([{"layout": "Title and Content", "title": "", "lines": [""]}])json"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].markdown);
        const fs::path target = file("deck" + std::to_string(i) + ".pptx");
        converter.makeDocument(target, cases[i].markdown);
        EXPECT_EQ(nlohmann::json::parse(officeTestRead(target)),
                  nlohmann::json::parse(cases[i].slides));
    }
}

}  // namespace
}  // namespace tovin
