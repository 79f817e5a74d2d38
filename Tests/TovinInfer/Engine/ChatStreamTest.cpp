#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinInfer/Engine/ChatStream.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

using nlohmann::json;

struct Fed {
    std::vector<std::string> pieces;
    ChatStream stream;
};

enum class Feeding { whole, byteByByte, crlf };

Fed feedAs(std::string_view body, Feeding how) {
    Fed fed;
    std::string text(body);
    if (how == Feeding::crlf) {
        std::string crlf;
        for (char c : text) {
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        text = crlf;
    }
    auto add = [&](std::vector<std::string> pieces) {
        fed.pieces.insert(fed.pieces.end(), pieces.begin(), pieces.end());
    };
    if (how == Feeding::byteByByte) {
        for (char c : text) {
            add(fed.stream.feed(std::string_view(&c, 1)));
        }
    } else {
        add(fed.stream.feed(text));
    }
    return fed;
}

// Every case holds whatever way the body arrives.
template <class Check>
void eachFeeding(std::string_view body, Check check) {
    for (auto how : {Feeding::whole, Feeding::byteByByte, Feeding::crlf}) {
        SCOPED_TRACE(static_cast<int>(how));
        Fed fed = feedAs(body, how);
        check(fed);
    }
}

TEST(ChatStreamTest, DoneAndFinishComplete) {
    for (const char* body :
         {"data: [DONE]\n", "data:[DONE]\n",
          "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n"}) {
        eachFeeding(body, [](Fed& fed) { EXPECT_TRUE(fed.stream.complete()); });
    }
    eachFeeding("[DONE]\n: comment\nevent: x\n",
                [](Fed& fed) { EXPECT_FALSE(fed.stream.complete()); });
    eachFeeding(
        "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n", [](Fed& fed) {
            EXPECT_EQ(json::parse(fed.stream.reply())["choices"][0]["finish_reason"], "tool_calls");
        });
}

TEST(ChatStreamTest, PiecesForTextThinkingAndTools) {
    const char* body =
        "data: {\"choices\":[{\"delta\":{\"reasoning\":\"hm\",\"content\":\"Hi\"}}]}\n"
        "data: {\"choices\":[{\"delta\":{\"reasoning\":\"deep\"}}]}\n"
        "data: {\"choices\":[{\"delta\":{\"reasoning\":\"x\",\"tool_calls\":[]}}]}\n"
        "data: {\"choices\":[{\"delta\":{\"reasoning\":null,\"reasoning_content\":\"no\"}}]}\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\" there\"}}]}\n";
    eachFeeding(body, [](Fed& fed) {
        EXPECT_EQ(fed.pieces,
                  (std::vector<std::string>{"Hi", Streaming::thought("deep"), " there"}));
        EXPECT_EQ(fed.stream.text(), "Hi there");
    });
}

TEST(ChatStreamTest, ToolCallsMergeByIndex) {
    const char* body =
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"c1\","
        "\"function\":{\"name\":\"open\"}}]}}]}\n"
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"\","
        "\"function\":{\"arguments\":\"{\\\"a\\\"\"}}]}}]}\n"
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,"
        "\"function\":{\"arguments\":\":1}\"}}]}}]}\n"
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"function\":{\"name\":\"x\"}},"
        "{\"function\":{\"name\":\"y\"}}]}}]}\n"
        // A call whose arguments come whole, as the JSON object itself.
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":3,\"id\":\"c4\","
        "\"function\":{\"name\":\"look\",\"arguments\":{\"app\":\"Calculator\"}}}]}}]}\n";
    eachFeeding(body, [](Fed& fed) {
        const auto& calls = fed.stream.calls();
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls.at(0), (ChatStream::Call{"c1", "open", R"({"a":1})"}));
        EXPECT_EQ(calls.at(1).name, "x");
        EXPECT_EQ(calls.at(2).name, "y");
        EXPECT_EQ(calls.at(3), (ChatStream::Call{"c4", "look", R"({"app":"Calculator"})"}));
        json rebuilt = json::parse(fed.stream.reply());
        EXPECT_EQ(rebuilt["choices"][0]["message"]["tool_calls"][2]["id"], "call_2");
        EXPECT_TRUE(rebuilt["choices"][0]["message"]["content"].is_null());
    });
}

TEST(ChatStreamTest, UsageChunkWithoutChoices) {
    const char* body = "data: {\"model\":\"m\",\"choices\":[],\"usage\":{\"prompt_tokens\":3}}\n";
    eachFeeding(body, [](Fed& fed) {
        EXPECT_TRUE(fed.pieces.empty());
        json rebuilt = json::parse(fed.stream.reply());
        EXPECT_EQ(rebuilt["usage"], json::parse(R"({"prompt_tokens":3})"));
        EXPECT_EQ(rebuilt["model"], "m");
    });
}

TEST(ChatStreamTest, ErrorEvents) {
    struct Case {
        const char* error;
        const char* text;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"({"code":429,"message":"slow down"})", "slow down"},
        {R"({"type":"overloaded","message":"busy"})", "overloaded: busy"},
        {R"({"code":1})", ""},
        {"null", ""},
    };
    for (const auto& c : cases) {
        std::string body = std::string("data: {\"error\":") + c.error + "}\ndata: [DONE]\n";
        eachFeeding(body, [&](Fed& fed) {
            EXPECT_EQ(fed.stream.failure(), std::optional<std::string>(c.text)) << c.error;
            EXPECT_TRUE(fed.stream.complete());
        });
    }
}

TEST(ChatStreamTest, PromptReadingProgress) {
    const char* body =
        "data: {\"prompt_progress\":{\"total\":10000,\"cache\":2000,\"processed\":6000}}\n"
        "data: {\"prompt_progress\":{\"total\":10000,\"cache\":2000,\"processed\":4000}}\n"
        "data: {\"prompt_progress\":{\"total\":3000,\"cache\":2000,\"processed\":2500}}\n";
    eachFeeding(body, [](Fed& fed) {
        ASSERT_EQ(fed.pieces.size(), 1u);
        auto line = Streaming::statusLine(fed.pieces[0]);
        ASSERT_TRUE(line);
        EXPECT_NE(line->find("50%"), std::string::npos) << *line;
    });
}

TEST(ChatStreamTest, WritingProgressEvery400Characters) {
    auto chunk = [](const std::string& arguments) {
        json delta = {{"tool_calls", {{{"index", 0}, {"function", {{"arguments", arguments}}}}}}};
        return "data: " + json({{"choices", {{{"delta", delta}}}}}).dump() + "\n";
    };
    std::string body =
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,"
        "\"function\":{\"name\":\"write_file\"}}]}}]}\n";
    std::string start = R"({"path":"~/Shared/a.txt","content":")";
    body += chunk(start + std::string(399 - start.size(), 'x'));  // 399 characters
    body += chunk("x");                                           // 400
    body += chunk(std::string(399, 'x'));                         // 799
    body += chunk("x");                                           // 800
    eachFeeding(body, [](Fed& fed) {
        ASSERT_EQ(fed.pieces.size(), 2u);
        EXPECT_EQ(Streaming::writingProgress(fed.pieces[0]),
                  (Streaming::WritingProgress{"write_file", 400, "~/Shared/a.txt"}));
        EXPECT_EQ(Streaming::writingProgress(fed.pieces[1])->characters, 800);
    });
    EXPECT_EQ(ChatStream::path(R"({"path":"~/Shared/b)"), std::nullopt);
    EXPECT_EQ(ChatStream::path(R"({"path":")" + std::string(ChatStream::maxPathBytes, 'a') + "\""),
              std::string(ChatStream::maxPathBytes, 'a'));
    EXPECT_EQ(
        ChatStream::path(R"({"path":")" + std::string(ChatStream::maxPathBytes + 1, 'a') + "\""),
        std::nullopt);
}

// The path is looked for only in what can still hold it: wherever it stands in the arguments and
// however they are cut, each report names the first complete path field, as a search of the whole
// text would.
TEST(ChatStreamTest, WritingProgressFindsThePathWhereverItComes) {
    const std::string filler(450, 'x');
    const struct {
        std::string arguments;
        std::vector<std::optional<std::string>> paths;  // per report (one every 400 characters)
    } cases[] = {
        {R"({"path":"a.txt","content":")" + filler + filler + "\"}", {"a.txt", "a.txt"}},
        {R"({"content":")" + filler + R"(","path" :  "late.txt"})" + filler,
         {std::nullopt, "late.txt"}},
        // A "path" that is a value, then the real key.
        {R"({"kind":"path","content":")" + filler + R"(","path":"b.md"})" + filler,
         {std::nullopt, "b.md"}},
        // An empty path never completes; a later key does.
        {R"({"path":"","content":")" + filler + R"(","path":"c.md"})" + filler,
         {std::nullopt, "c.md"}},
        // Blanks between the key, its colon and its value, cut anywhere.
        {R"({"content":")" + filler + R"(","path")" + std::string(300, ' ') + ":\n\t\"d.md\"}" +
             filler,
         {std::nullopt, "d.md", "d.md"}},
        // A value longer than any path is none, closed or not, and the search stops there.
        {R"({"path":")" + std::string(5000, 'a') + R"(","path":"e.md"})",
         std::vector<std::optional<std::string>>(12)},
        {R"({"path":")" + std::string(5000, 'a'), std::vector<std::optional<std::string>>(12)},
    };
    for (const auto& c : cases) {
        std::string body =
            "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,"
            "\"function\":{\"name\":\"write_file\"}}]}}]}\n";
        for (std::size_t at = 0; at < c.arguments.size(); at += 7) {
            json delta = {
                {"tool_calls",
                 {{{"index", 0}, {"function", {{"arguments", c.arguments.substr(at, 7)}}}}}}};
            body += "data: " + json({{"choices", {{{"delta", delta}}}}}).dump() + "\n";
        }
        ChatStream stream;
        std::vector<std::optional<std::string>> paths;
        for (const std::string& piece : stream.feed(body)) {
            paths.push_back(Streaming::writingProgress(piece)->path);
        }
        EXPECT_EQ(paths, c.paths) << c.arguments.substr(0, 40);
    }
}

TEST(ChatStreamTest, UnterminatedLineWaitsAndBadLinesAreIgnored) {
    ChatStream stream;
    EXPECT_TRUE(stream
                    .feed("data: not json\ndata: [1]\ndata: {\"choices\":[{\"delta\":"
                          "{\"content\":\"a\"}}]}")
                    .empty());
    EXPECT_EQ(stream.feed("\n"), std::vector<std::string>{"a"});
}

// What a streamed reply may cost: a line nested 100,000 deep (whose copy or writing would
// overflow the stack) or one longer than the cap ends in the engines' error, at once.
TEST(ChatStreamTest, DeepAndOutsizedLinesAreBadReplies) {
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const std::vector<std::string> lines{
        R"(data: {"usage":{"x":)" + deep + "}}\n",
        R"(data: {"timings":{"x":)" + deep + "}}\n",
        R"(data: {"choices":[{"delta":{"tool_calls":)" + deep + "}}]}\n",
        "data: {\"choices\":[" + std::string(ChatStream::maxLineBytes, ' '),
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line.substr(0, 40));
        for (const bool whole : {true, false}) {
            ChatStream stream;
            try {
                if (whole) {
                    stream.feed(line);
                } else {
                    for (std::size_t at = 0; at < line.size(); at += 65536) {
                        stream.feed(std::string_view(line).substr(at, 65536));
                    }
                }
                ADD_FAILURE() << "read";
            } catch (const InferenceError& error) {
                EXPECT_EQ(error, InferenceError::badReply());
            }
        }
    }
}

// The server's numbers may be anything: none of these may overflow, and a share is 0 to 90%.
TEST(ChatStreamTest, PromptProgressWithNumbersAtTheEdges) {
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const std::int64_t least = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t total, cache, processed;
        std::optional<std::string> share;
    };
    const std::vector<Case> cases{
        {most, least, 0, std::nullopt},  // the work does not fit
        {least, most, 0, std::nullopt},       {most, 0, least, "0%"},
        {most - 20, -10, most - 30, "90%"},   {most, 0, most / 2, "50%"},
        {10'000, least, 5'000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.cache) + " " +
                     std::to_string(c.processed));
        ChatStream stream;
        const auto piece = stream.take(
            "data: " +
            json({{"prompt_progress",
                   {{"total", c.total}, {"cache", c.cache}, {"processed", c.processed}}}})
                .dump());
        if (!c.share) {
            EXPECT_EQ(piece, std::nullopt);
            continue;
        }
        ASSERT_TRUE(piece);
        const auto line = Streaming::statusLine(*piece);
        ASSERT_TRUE(line);
        EXPECT_NE(line->find(" " + *c.share), std::string::npos) << *line;
    }
}

TEST(ChatStreamTest, RebuiltReplyReadsLikeTheWholeOne) {
    const char* body =
        "data: {\"model\":\"m\",\"choices\":[{\"delta\":{\"reasoning\":\"plan\"}}]}\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"Done.\"}}]}\n"
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"c\","
        "\"function\":{\"name\":\"f\",\"arguments\":\"{}\"}}]},\"finish_reason\":\"length\"}]}\n"
        "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":7,\"completion_tokens\":2}}\n"
        "data: [DONE]\n";
    const char* whole = R"({"model":"m","choices":[{"finish_reason":"length","message":{
        "content":"Done.","reasoning":"plan","tool_calls":[{"id":"c","type":"function",
        "function":{"name":"f","arguments":"{}"}}]}}],
        "usage":{"prompt_tokens":7,"completion_tokens":2}})";
    eachFeeding(body, [&](Fed& fed) {
        EXPECT_EQ(CloudEngine::reply(fed.stream.reply()), CloudEngine::reply(whole));
    });
}

// The text taken into the reply is written as the whole reply's writer writes it, over many
// pieces and across characters of every length, quotes, controls and line ends included, and the
// reading moves it out of the bytes unchanged.
TEST(ChatStreamTest, ATakenLongReplyReadsAsTheReplyDoes) {
    std::string text;
    for (int i = 0; text.size() < 300 * 1024; ++i) {
        text += "Line " + std::to_string(i) +
                " \"quoted\" \\ \t tab \u00e9t\u00e9 \u4e2d "
                "\U0001F600 \x01\n";
    }
    ChatStream stream;
    std::string body;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.size(), at + 1000);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;  // pieces of whole characters, as a service sends them
        }
        body +=
            "data: " +
            nlohmann::json({{"choices", {{{"delta", {{"content", text.substr(at, end - at)}}}}}}})
                .dump() +
            "\n";
        at = end;
    }
    body += "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\ndata: [DONE]\n";
    (void)stream.feed(body);
    const std::string whole = stream.reply();
    std::string taken = stream.takeReply();
    EXPECT_EQ(taken, whole);
    EXPECT_TRUE(stream.text().empty());
    const AgentReply read = CloudEngine::replyReleasing(std::move(taken));
    ASSERT_TRUE(read.text);
    EXPECT_EQ(*read.text, text::trimWhitespaceAndNewlines(text));
}

}  // namespace
}  // namespace tovin
