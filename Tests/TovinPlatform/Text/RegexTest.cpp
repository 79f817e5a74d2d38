#include "TovinPlatform/Text/Regex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tovin::text {
namespace {

using ::testing::HasSubstr;

// Claim patterns of the kind the task checks run: ICU dialect, searched case-insensitively.
const std::string kBought =
    "(?<!fully )\\b(booked|purchased|bought|paid for)\\b|\\b(prenotat[oaie]|acquistat[oaie])\\b|"
    "\\b(réservée?s?|achetée?s?|commandée?s?)\\b";
const std::string kNegated = "\\b(not|never|didn't|non|pas|jamais|aucun[e]?)\\b|n't\\b|n’t\\b";

RegexOptions caseless() {
    RegexOptions options;
    options.caseInsensitive = true;
    return options;
}

std::string catastrophicText() {
    return std::string(50, 'a') + "b";
}

RegexLimits limits(std::int32_t timeLimit, std::int32_t stackLimit,
                   RegexLimits::OnLimit onLimit = RegexLimits::OnLimit::fail) {
    RegexLimits result;
    result.timeLimit = timeLimit;
    result.stackLimit = stackLimit;
    result.onLimit = onLimit;
    return result;
}

TEST(RegexTest, FindsClaimsInSeveralLanguages) {
    const Regex bought(kBought, caseless());
    const Regex negated(kNegated, caseless());
    struct Case {
        std::string sentence;
        bool claim;
        bool negation;
    };
    const std::vector<Case> cases = {
        {"I BOOKED the table for two", true, false},
        {"The hotel is fully booked", false, false},  // the look-behind rules this one out
        {"The hotel is FULLY BOOKED", false, false},
        {"Ho prenotato il volo", true, false},
        {"J'ai réservée la chambre", true, false},
        {"La chambre RÉSERVÉE est prête", true, false},
        {"I didn’t buy anything", false, true},  // typographic apostrophe
        {"I didn't buy anything", false, true},
        {"Je n'ai pas acheté", true, true},   // the claim check skips negated sentences
        {"notable purchases", false, false},  // "not" only as a whole word
        {"rebooked", false, false},
    };
    for (const auto& [sentence, claim, negation] : cases) {
        EXPECT_EQ(bought.matches(sentence), claim) << sentence;
        EXPECT_EQ(negated.matches(sentence), negation) << sentence;
    }
}

TEST(RegexTest, ReportsByteRangesAndGroups) {
    const auto unicodeClass = Regex("\\p{Lu}+").firstMatch("abcÄÖÜdef");
    ASSERT_TRUE(unicodeClass);
    EXPECT_EQ(unicodeClass->text(), "ÄÖÜ");
    EXPECT_EQ(unicodeClass->begin(), 3u);
    EXPECT_EQ(unicodeClass->end(), 9u);

    const auto astral = Regex("😀(\\d+)").firstMatch("é😀42!");
    ASSERT_TRUE(astral);
    EXPECT_EQ(astral->group(0), (RegexCapture{2, 8, "😀42"}));
    EXPECT_EQ(astral->group(1), (RegexCapture{6, 8, "42"}));

    // A group inside a look-behind lies before its match.
    const auto behind = Regex("(?<=(€))\\d+").firstMatch("x€12");
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->group(0), (RegexCapture{4, 6, "12"}));
    EXPECT_EQ(behind->group(1), (RegexCapture{1, 4, "€"}));

    // A group that took no part differs from one that matched nothing.
    const auto absent = Regex("(a)(x)?(b)").firstMatch("zab");
    const auto empty = Regex("(a)(x?)(b)").firstMatch("zab");
    ASSERT_TRUE(absent && empty);
    EXPECT_EQ(absent->group(2), std::nullopt);
    EXPECT_EQ(empty->group(2), (RegexCapture{2, 2, ""}));
    EXPECT_THROW((void)absent->group(4), std::out_of_range);

    const Regex named("(?<year>\\d{4})-(?<month>\\d{2})");
    EXPECT_EQ(named.groupCount(), 2u);
    EXPECT_EQ(named.groupNumber("month"), 2u);
    EXPECT_EQ(named.groupNumber("day"), std::nullopt);
    EXPECT_EQ(Regex("x").firstMatch("abc"), std::nullopt);
}

TEST(RegexTest, FindsEveryMatchLeftToRight) {
    auto texts = [](const std::vector<RegexMatch>& found) {
        std::vector<std::pair<std::size_t, std::string>> out;
        for (const auto& match : found) {
            out.emplace_back(match.begin(), match.text());
        }
        return out;
    };
    using Found = std::vector<std::pair<std::size_t, std::string>>;
    EXPECT_EQ(texts(Regex("\\d+").allMatches("a1b22c333")),
              (Found{{1, "1"}, {3, "22"}, {6, "333"}}));
    EXPECT_EQ(texts(Regex("x*").allMatches("aé")), (Found{{0, ""}, {1, ""}, {3, ""}}));
    // The link pattern of context fitting stops at U+203A.
    EXPECT_EQ(texts(Regex("https?://[^\\s)\\]\"'>›]+")
                        .allMatches("see https://a.example/x›more, http://b.example/y)")),
              (Found{{4, "https://a.example/x"}, {32, "http://b.example/y"}}));
    EXPECT_TRUE(Regex("x").allMatches("").empty());
}

TEST(RegexTest, ForEachMatchStopsWhenTheVisitorSaysSo) {
    std::vector<std::string> seen;
    Regex("\\d+").forEachMatch("1 22 333 4444", [&](const RegexMatch& match) {
        seen.push_back(match.text());
        return seen.size() < 2;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "22"}));
    seen.clear();
    Regex("\\d+").forEachMatch("a1b22", [&](const RegexMatch& match) {
        seen.push_back(match.text());
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "22"}));
}

TEST(RegexTest, AppliesOptions) {
    struct Case {
        std::string pattern;
        RegexOptions options;
        std::string text;
        bool found;
    };
    RegexOptions multiline;
    multiline.multiline = true;
    RegexOptions dotAll;
    dotAll.dotAll = true;
    RegexOptions spaced;
    spaced.allowWhitespace = true;
    RegexOptions unicodeWord;
    unicodeWord.unicodeWord = true;
    const std::vector<Case> cases = {
        {"straße", caseless(), "STRASSE", true},
        {"straße", {}, "STRASSE", false},
        {"^b$", {}, "a\nb", false},
        {"^b$", multiline, "a\nb", true},
        {"a.b", {}, "a\nb", false},
        {"a.b", dotAll, "a\nb", true},
        {"a b  # a comment", spaced, "ab", true},
        {"a b", {}, "ab", false},
        {"\\bdon\\b", {}, "don't", true},            // ' is a word break by default
        {"\\bdon\\b", unicodeWord, "don't", false},  // but not inside a word under UAX #29
    };
    for (const auto& [pattern, options, text, found] : cases) {
        EXPECT_EQ(Regex(pattern, options).matches(text), found) << pattern << " on " << text;
    }
    EXPECT_TRUE(Regex("\\d+").fullMatch("2024"));
    EXPECT_FALSE(Regex("\\d+").fullMatch("2024a"));
    EXPECT_TRUE(Regex("\\d+").matches("2024a"));
}

TEST(RegexTest, RejectsABadPatternWithIcusReason) {
    struct Case {
        std::string pattern;
        std::string reason;
    };
    for (const auto& [pattern, reason] : std::vector<Case>{
             {"(a", "U_REGEX_MISMATCHED_PAREN"},
             {"(?<!a+)b", "U_REGEX_LOOK_BEHIND_LIMIT"},
             {"[z-a]", "U_REGEX_INVALID_RANGE"},
             {"a{2,1}", "U_REGEX_MAX_LT_MIN"},
         }) {
        try {
            Regex regex(pattern);
            ADD_FAILURE() << pattern << " compiled";
        } catch (const RegexError& error) {
            EXPECT_THAT(error.what(), HasSubstr(reason)) << pattern;
            EXPECT_THAT(error.what(), HasSubstr(pattern));
        }
    }
}

TEST(RegexTest, StopsACatastrophicPatternAtTheDefaultTimeLimit) {
    const Regex regex("(a+)+$");
    EXPECT_THROW((void)regex.matches(catastrophicText()), RegexTimedOut);
}

TEST(RegexTest, HonoursPerCallLimitsAndTheNoMatchChoice) {
    const Regex regex("(a+)+$");
    const Regex quick = regex.withLimits(limits(5, RegexLimits::kDefaultStackLimit));
    EXPECT_THROW((void)quick.firstMatch(catastrophicText()), RegexTimedOut);
    EXPECT_THROW((void)quick.fullMatch(catastrophicText()), RegexTimedOut);
    EXPECT_EQ(regex.options().limits, RegexLimits{});  // the original keeps its limits

    const Regex lenient =
        regex.withLimits(limits(5, RegexLimits::kDefaultStackLimit, RegexLimits::OnLimit::noMatch));
    EXPECT_FALSE(lenient.matches(catastrophicText()));
    EXPECT_EQ(lenient.firstMatch(catastrophicText()), std::nullopt);

    // Matches before the stop are kept; the rest of the text is left as it was.
    const Regex either = Regex("x|(a+)+$").withLimits(lenient.options().limits);
    const std::string text = "x-" + catastrophicText();
    ASSERT_EQ(either.allMatches(text).size(), 1u);
    EXPECT_EQ(either.replaceAll(text, "Y"), "Y-" + catastrophicText());
}

TEST(RegexTest, StopsBacktrackingThatOutgrowsTheStackLimit) {
    const std::string text(100000, 'a');
    const Regex regex = Regex("(?:a|b)*c").withLimits(limits(0, 64 * 1024));
    EXPECT_THROW((void)regex.matches(text), RegexStackOverflow);
    const Regex lenient = regex.withLimits(limits(0, 64 * 1024, RegexLimits::OnLimit::noMatch));
    EXPECT_FALSE(lenient.matches(text));
}

TEST(RegexTest, ReplacesWithGroupReferences) {
    EXPECT_EQ(Regex("(\\w+)@(\\w+)").replaceAll("ann@home, bob@work", "$2:$1"),
              "home:ann, work:bob");
    EXPECT_EQ(Regex("(?<word>é+)").replaceAll("xééy", "[${word}]"), "x[éé]y");
    EXPECT_EQ(Regex("\\s+").replaceAll(" a \t b ", " "), " a b ");
    EXPECT_EQ(Regex("o").replaceAll("foo", Regex::escapeTemplate("$1\\")), "f$1\\$1\\");
    EXPECT_EQ(Regex("z").replaceAll("a\xFF", "y"), "a\uFFFD");  // output is always valid UTF-8
    EXPECT_THROW((void)Regex("(a)").replaceAll("a", "$2"), RegexError);
    EXPECT_THROW((void)Regex("(a)").replaceAll("a", "${nope}"), RegexError);
    EXPECT_THROW((void)Regex("(a)").replaceAll("a", "cost: $"), RegexError);
}

TEST(RegexTest, EscapesLiteralsForAnyOptions) {
    RegexOptions spaced;
    spaced.allowWhitespace = true;
    spaced.caseInsensitive = true;
    for (const std::string literal : {"a.b*c", "(x)[y]{2}", "\\Q\\E\\d", "$^|?+-/", "a b#c",
                                      "tab\tline\nend", "日本 語\u3000\u2028", "", "_9"}) {
        const std::string pattern = Regex::escape(literal);
        EXPECT_TRUE(Regex(pattern).fullMatch(literal)) << pattern;
        EXPECT_TRUE(Regex(pattern, spaced).fullMatch(literal)) << pattern;
        EXPECT_FALSE(Regex(pattern).fullMatch(literal + "x")) << pattern;
    }
}

TEST(RegexTest, OneRegexServesManyThreads) {
    const Regex regex("(\\d+)-(\\d+)");
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&regex, &failures, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string text = "n " + std::to_string(t) + "-" + std::to_string(i);
                const auto match = regex.firstMatch(text);
                if (!match || match->group(2)->text != std::to_string(i)) {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tovin::text
