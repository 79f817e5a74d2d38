#include "TovinUI/Input/FileMention.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

using FileMention::Candidate;

TEST(FileMentionTest, TheTermIsWhatFollowsTheLastAtAfterWhiteSpace) {
    struct Case {
        const char* text;
        std::optional<std::string> term;
    };
    const Case cases[] = {
        {"@", ""},
        {"send it to @", ""},
        {"a @", ""},
        {"a\t@rep", "rep"},
        {"a\n@rep", "rep"},
        {"@quarterly rep", "quarterly rep"},
        {"@ rep", " rep"},
        {"no mention", std::nullopt},
        // An address being typed, even after a mention that would have opened.
        {"@report and ann@example", std::nullopt},
        {"ann@", std::nullopt},
        {"a @@", std::nullopt},
        // A line break after the "@" closes it; so does a blank typed at the end.
        {"@rep\nort", std::nullopt},
        {"@rep\r\n", std::nullopt},
        {"@rep\u2028x", std::nullopt},
        {"@quarterly ", std::nullopt},
        {"@quarterly r", "quarterly r"},
        // Letters come back as typed, accents and all.
        {"see @Café", "Café"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileMention::term(c.text), c.term) << c.text;
    }
}

TEST(FileMentionTest, ScoresOrderByNameStemPrefixAndWord) {
    struct Case {
        const char* path;
        const char* term;
        int score;
    };
    const Case cases[] = {
        {"/d/rep.md", "rep", 0},
        {"/d/REP", "rep", 0},
        {"/d/rep.md", "REP", 0},
        {"/d/Report.pdf", "rep", 1},
        {"/d/Q3 report.pdf", "rep", 2},
        {"/d/prepared.txt", "rep", 3},
        // Folder names never count; a folder's own name does.
        {"/rep/notes.txt", "rep", 3},
        {"/d/rep/", "rep", 0},
        // The extension is a word too.
        {"/d/notes.report", "rep", 2},
        // A term with a blank or punctuation matches whole names or prefixes only.
        {"/d/q3 report.pdf", "q3 rep", 1},
        {"/d/q3-report.pdf", "3-rep", 3},
        // Accents count; composed and decomposed forms are the same text.
        {"/d/café.txt", "cafe", 3},
        {"/d/cafe\u0301.txt", "café", 0},
        {"/d/café.txt", "cafe\u0301", 0},
        // A term never matches a letter without its mark.
        {"/d/q\u0303x.txt", "q", 3},
        {"/d/anything", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileMention::score(c.path, c.term), c.score) << c.path << " for " << c.term;
    }
}

std::vector<std::string> pathsOf(const std::vector<Url>& urls) {
    std::vector<std::string> paths;
    for (const Url& url : urls) {
        paths.push_back(url.filePath());
    }
    return paths;
}

TEST(FileMentionTest, RanksByScoreThenNewerDateThenInputOrder) {
    const std::vector<Candidate> candidates{
        {"/d/prepared.txt", Date(50)}, {"/d/Q3 report.pdf", Date(40)},
        {"/d/Report.pdf", Date(10)},   {"/d/report-old.pdf", Date(30)},
        {"/d/REP", Date(5)},           {"/d/rep.md", Date(5)},
    };
    const std::vector<std::string> expected{
        "/d/REP",        "/d/rep.md",        "/d/report-old.pdf",
        "/d/Report.pdf", "/d/Q3 report.pdf", "/d/prepared.txt"};
    EXPECT_EQ(pathsOf(FileMention::rank(candidates, "Rep")), expected);
    EXPECT_EQ(pathsOf(FileMention::rank(candidates, "REP")), expected);
}

TEST(FileMentionTest, AnEmptyTermGivesTheNewestSixAfterExclusionsAndRepeats) {
    std::vector<Candidate> candidates{
        {"/h/.cache/a.txt", Date(100)},
        {"/h/.local/share/b", Date(99)},
        {"/h/.config/c.txt", Date(98)},
        {"/h/.hidden", Date(97)},
        {"/p/node_modules/x/d.js", Date(96)},
        {"/p/.build/e.o", Date(95)},
        {"/p/Pods/g", Date(93)},
    };
    for (const Candidate& excluded : std::vector<Candidate>(candidates)) {
        EXPECT_TRUE(FileMention::rank({excluded}, "").empty()) << excluded.path;
    }
    for (int i = 1; i <= 7; ++i) {
        candidates.push_back({"/h/file" + std::to_string(i), Date(i)});
    }
    // A second candidate with a path already seen goes, whatever its date.
    candidates.push_back({"/h/file1", Date(1000)});
    candidates.push_back({"/h/Folder/", Date(3.5)});
    const std::vector<Url> ranked = FileMention::rank(candidates, "");
    EXPECT_EQ(pathsOf(ranked), (std::vector<std::string>{"/h/file7", "/h/file6", "/h/file5",
                                                         "/h/file4", "/h/Folder/", "/h/file3"}));
    EXPECT_EQ(ranked[4], Url::fromFilePath("/h/Folder/"));
    EXPECT_EQ(ranked[4].string().back(), '/');
    EXPECT_EQ(FileMention::limit, 6u);
}

}  // namespace
}  // namespace tovin
