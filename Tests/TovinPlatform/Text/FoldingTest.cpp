#include "TovinPlatform/Text/Folding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TovinPlatform/Text/HostName.h"

namespace tovin::text {
namespace {

struct FoldCase {
    std::string text;
    FoldOptions options;
    std::string expected;
};

constexpr FoldOptions kAll{
    .caseInsensitive = true, .diacriticInsensitive = true, .widthInsensitive = true};

TEST(FoldingTest, FoldsOnlyWhatTheOptionsSay) {
    const std::vector<FoldCase> cases = {
        {"Löschen", kAll, "loschen"},
        {"Straße", kAll, "strasse"},
        {"VERÖFFENTLICHEN", kAll, "veroffentlichen"},
        {"ＳＥＮＤ", kAll, "send"},                              // full-width letters
        {"ﬁle", kAll, "file"},                                   // a ligature
        {"Cafe\u0301", kAll, "cafe"},                            // a combining accent
        {"ǅemal", kAll, "dzemal"},                               // folds, then decomposes
        {"Löschen", {.caseInsensitive = true}, "löschen"},       // accents kept
        {"Löschen", {.diacriticInsensitive = true}, "Loschen"},  // case kept
        {"ＳＥＮＤ", {.caseInsensitive = true}, "ｓｅｎｄ"},     // width kept
        {"Cafe\u0301", {}, "Café"},                              // only recomposed
        {"a\xFF", kAll, "a\uFFFD"},                              // ill-formed bytes
    };
    for (const auto& [text, options, expected] : cases) {
        EXPECT_EQ(folded(text, options), expected) << text;
    }
}

TEST(HostNameTest, GivesTheFormTheBrowserConnectsTo) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Example.COM", "example.com"},
        {"example.com.", "example.com"},
        {"%65xample.com", "example.com"},
        {"b%C3%BCcher.example", "xn--bcher-kva.example"},
        {"BÜCHER.example", "xn--bcher-kva.example"},
        {"xn--bcher-kva.example", "xn--bcher-kva.example"},
        {"ｅｘａｍｐｌｅ。com", "example.com"},  // full-width letters and an ideographic stop
        {"-bad-.example", "-bad-.example"},      // refused by IDNA: kept, lower-cased
        {"-Bad-.example.", "-bad-.example"},     // less one trailing dot
        {"B....", "b...."},                      // but not one of several
        {"%20\xFF.example", " \uFFFD.example"},  // decoded, then ill-formed bytes replaced
        {"%zz.Example", "%25zz.example"},        // an escape that does not decode stays
        {"%2541.example", "%2541.example"},      // decoded once: "%41", written back as read
        {"", ""},
    };
    for (const auto& [host, expected] : cases) {
        EXPECT_EQ(canonicalHost(host), expected) << host;
        // Sites are compared in this form: it must be its own.
        EXPECT_EQ(canonicalHost(expected), expected) << host;
    }
}

}  // namespace
}  // namespace tovin::text
