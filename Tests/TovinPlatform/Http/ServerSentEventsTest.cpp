#include "TovinPlatform/Http/ServerSentEvents.h"

#include "TovinPlatform/Http/HttpError.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tovin {
namespace {

struct Case {
    const char* name;
    std::string stream;
    std::vector<ServerSentEvent> events;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<ServerSentEvent> feedAll(const std::vector<std::string_view>& pieces) {
    ServerSentEvents parser;
    std::vector<ServerSentEvent> events;
    for (const auto piece : pieces) {
        for (auto& event : parser.feed(piece)) {
            events.push_back(std::move(event));
        }
    }
    return events;
}

class ServerSentEventsTest : public ::testing::TestWithParam<Case> {};

// However the stream is cut into pieces, the same events come out.
TEST_P(ServerSentEventsTest, SplitsTheStreamIntoEvents) {
    const Case& c = GetParam();
    const std::string_view stream = c.stream;

    EXPECT_EQ(feedAll({stream}), c.events) << "in one piece";

    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        bytes.push_back(stream.substr(i, 1));
    }
    EXPECT_EQ(feedAll(bytes), c.events) << "byte by byte";

    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        EXPECT_EQ(feedAll({stream.substr(0, cut), stream.substr(cut)}), c.events)
            << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ServerSentEventsTest,
    ::testing::Values(
        Case{"OneEvent", "data: hello\n\n", {{"", "hello", ""}}},
        Case{"DataLinesJoined", "data: a\ndata: b\ndata: c\n\n", {{"", "a\nb\nc", ""}}},
        Case{"NamedEvents",
             "event: delta\ndata: {\"x\":1}\n\ndata: plain\n\n",
             {{"delta", "{\"x\":1}", ""}, {"", "plain", ""}}},
        Case{"CommentsIgnored", ": keep-alive\n\n:\ndata: x\n: note\n\n", {{"", "x", ""}}},
        Case{"OneSpaceAfterTheColonDropped",
             "data:x\n\ndata:  y\n\n",
             {{"", "x", ""}, {"", " y", ""}}},
        Case{"EveryLineEnding",
             "data: a\r\n\r\ndata: b\r\rdata: c\n\n",
             {{"", "a", ""}, {"", "b", ""}, {"", "c", ""}}},
        Case{"EventWithoutDataNotHandedOver", "event: ping\n\ndata: x\n\n", {{"", "x", ""}}},
        Case{"EmptyDataIsAnEvent", "data\n\ndata:\n\n", {{"", "", ""}, {"", "", ""}}},
        Case{"UnfinishedEventAtTheEndDropped", "data: a\n\ndata: b\n", {{"", "a", ""}}},
        Case{"IdCarriesOver",
             "id: 7\ndata: a\n\ndata: b\n\nid\ndata: c\n\n",
             {{"", "a", "7"}, {"", "b", "7"}, {"", "c", ""}}},
        Case{"ByteOrderMarkSkipped",
             "\xEF\xBB\xBF"
             "data: a\n\n",
             {{"", "a", ""}}},
        Case{"RetryAndUnknownFieldsIgnored", "retry: 10\nfoo: bar\ndata: a\n\n", {{"", "a", ""}}},
        Case{"ColonInsideTheValueKept",
             "data: {\"a\": \"b:c\"}\n\n",
             {{"", "{\"a\": \"b:c\"}", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One event may hold only so much, whether it comes as many data lines, one endless line or a
// comment that never ends (the line being read counts whole); an event at the cap passes.
TEST(ServerSentEventsCapTest, AnEventPastItsCapFails) {
    const auto tooLarge = [](const std::vector<std::string>& pieces) {
        ServerSentEvents parser(16);
        try {
            for (const std::string& piece : pieces) {
                parser.feed(piece);
            }
        } catch (const HttpError& error) {
            return error.kind() == HttpError::Kind::tooLarge;
        }
        return false;
    };
    EXPECT_TRUE(tooLarge({"data: 0123456789\n", "data: 0123456789\n"}));
    EXPECT_TRUE(tooLarge({"data: 0123456789", "0123456789"}));
    EXPECT_TRUE(tooLarge({": 01234567890123456789"}));
    EXPECT_FALSE(tooLarge({"data: 0123456789\n\n", "data: 0123456789\n\n"}));
}

}  // namespace
}  // namespace tovin
