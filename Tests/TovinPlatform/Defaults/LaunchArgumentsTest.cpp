#include "TovinPlatform/Defaults/LaunchArguments.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/DefaultsCodec.h"

namespace tovin {
namespace {

using nlohmann::json;

struct ArgumentsCase {
    std::string name;
    std::vector<const char*> argv;  // without the program name
    json expected;
};

void PrintTo(const ArgumentsCase& c, std::ostream* out) {
    *out << c.name;
}

class LaunchArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(LaunchArgumentsTest, Parses) {
    const ArgumentsCase& c = GetParam();
    std::vector<const char*> argv{"/usr/bin/tovin"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    const json parsed = parseLaunchArguments(static_cast<int>(argv.size()), argv.data());
    // Strict about types: 12 and 12.0 are different answers.
    EXPECT_TRUE(defaults_codec::sameValue(parsed, c.expected))
        << "got " << parsed.dump() << ", expected " << c.expected.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Values, LaunchArgumentsTest,
    ::testing::Values(
        ArgumentsCase{
            "Boolean", {"-tovin.chrome.enabled", "true"}, {{"tovin.chrome.enabled", true}}},
        ArgumentsCase{"Integer", {"-count", "12"}, {{"count", 12}}},
        ArgumentsCase{"Real", {"-scale", "1.0"}, {{"scale", 1.0}}},
        ArgumentsCase{"JsonArray", {"-list", R"(["a", 1])"}, {{"list", json::array({"a", 1})}}},
        ArgumentsCase{
            "JsonObject", {"-d", R"({"a": {"b": false}})"}, {{"d", {{"a", {{"b", false}}}}}}},
        ArgumentsCase{"QuotedText", {"-name", R"("12")"}, {{"name", "12"}}},
        ArgumentsCase{"PlainText", {"-mock", "/tmp/My Scripts"}, {{"mock", "/tmp/My Scripts"}}},
        ArgumentsCase{"EmptyText", {"-select", ""}, {{"select", ""}}},
        ArgumentsCase{"NotQuiteANumber", {"-select", "2x"}, {{"select", "2x"}}},
        ArgumentsCase{"NullStaysText", {"-v", "null"}, {{"v", "null"}}},
        ArgumentsCase{"HugeNumberStaysText", {"-v", "1e999"}, {{"v", "1e999"}}},
        ArgumentsCase{"BrokenJsonStaysText", {"-v", "[1,"}, {{"v", "[1,"}}},
        ArgumentsCase{
            "PropertyList", {"-AppleLanguages", "(de, fr)"}, {{"AppleLanguages", {"de", "fr"}}}},
        ArgumentsCase{"PropertyListQuotedWithTrailingComma",
                      {"-AppleLanguages", R"( ( "de-CH" , "a \"b\", c", it, ) )"},
                      {{"AppleLanguages", {"de-CH", "a \"b\", c", "it"}}}},
        ArgumentsCase{
            "EmptyPropertyList", {"-AppleLanguages", "()"}, {{"AppleLanguages", json::array()}}},
        ArgumentsCase{"MalformedPropertyListsStayText",
                      {"-a", "(de fr)", "-b", R"(("de)", "-c", "(de,,fr)", "-d", "((de))"},
                      {{"a", "(de fr)"}, {"b", R"(("de)"}, {"c", "(de,,fr)"}, {"d", "((de))"}}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Keys, LaunchArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"NegativeNumberIsAValue", {"-select", "-5"}, {{"select", -5}}},
        ArgumentsCase{"NumberIsNotAKey", {"-5", "x", "-0.5", "y"}, json::object()},
        ArgumentsCase{"DoubleDashIsNotAKey", {"--flag", "x"}, json::object()},
        ArgumentsCase{"LoneDashIsNotAKey", {"-", "x"}, json::object()},
        ArgumentsCase{"KeyWithoutValueIsDropped", {"-a", "1", "-dangling"}, {{"a", 1}}},
        ArgumentsCase{
            "NextArgumentIsTheValueWhateverItLooksLike", {"-a", "-b", "c"}, {{"a", "-b"}}},
        ArgumentsCase{"StrayWordsAreSkipped", {"file.txt", "-k", "v", "other"}, {{"k", "v"}}},
        ArgumentsCase{"LastOfARepeatedKeyWins", {"-k", "1", "-k", "2"}, {{"k", 2}}}),
    [](const auto& info) { return info.param.name; });

TEST(LaunchArgumentsProgramTest, TheProgramNameIsNeverAKey) {
    const char* argv[] = {"-tovin", "-k", "v"};
    EXPECT_EQ(parseLaunchArguments(3, argv), (json{{"k", "v"}}));
    EXPECT_EQ(parseLaunchArguments(0, nullptr), json::object());
}

}  // namespace
}  // namespace tovin
