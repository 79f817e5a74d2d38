#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TovinCore/Engine/InferenceError.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Local/ServerAddress.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

using App = LocalAssistant::App;

TEST(LocalAssistantEngineTest, AcceptsOnlyAddressesOnThisComputer) {
    struct Case {
        std::string address;
        std::optional<std::string> notLocal;  // the error's address, none when accepted
    };
    const std::vector<Case> cases{
        {"  http://127.0.0.1:11434\t", std::nullopt},
        {"http://LOCALHOST:1234/", std::nullopt},
        {"http://[::1]:8080", std::nullopt},
        {"http://192.168.1.20:11434/", "http://192.168.1.20:11434/"},
        {"not a url", "not a url"},
        {"file:///tmp/x", "file:///tmp/x"},
    };
    auto session = std::make_shared<HttpClient>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        LocalAssistant assistant{App::ollama, c.address, "qwen3", {}};
        if (!c.notLocal) {
            LocalAssistantEngine engine(assistant, session);
            EXPECT_EQ(engine.reasoning, LocalAssistantEngine::Reasoning::automatic);
            EXPECT_FALSE(engine.key);
            EXPECT_FALSE(engine.managed);
            continue;
        }
        try {
            LocalAssistantEngine engine(assistant, session);
            ADD_FAILURE() << "accepted";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error, InferenceError::notLocal(*c.notLocal));
        }
    }
    // The model list reads the address by the same rule.
    EXPECT_THROW((void)LocalAssistantEngine::installed(" http://192.168.1.20:1/", *session),
                 InferenceError);
}

// However a person types their server's address, every request goes to the one root: servers
// print it with "/v1", people paste it with a trailing slash, the whole endpoint, or no scheme.
TEST(LocalAssistantEngineTest, EveryWayOfTypingAnAddressGivesTheOneRoot) {
    const struct {
        std::string typed;
        std::optional<std::string> root;
    } cases[] = {
        {"http://127.0.0.1:8000", "http://127.0.0.1:8000/"},
        {"http://127.0.0.1:8000/", "http://127.0.0.1:8000/"},
        {"http://127.0.0.1:8000/v1", "http://127.0.0.1:8000/"},
        {" http://127.0.0.1:8000/v1/ \t", "http://127.0.0.1:8000/"},
        {"http://127.0.0.1:8000/v1/chat/completions", "http://127.0.0.1:8000/"},
        {"http://127.0.0.1:8000/v1/models/", "http://127.0.0.1:8000/"},
        {"http://localhost:11434/v1?x=1#top", "http://localhost:11434/"},
        {"localhost:1234/v1", "http://localhost:1234/"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080/"},
        {"http://127.0.0.1:8000/openai/v1", "http://127.0.0.1:8000/openai/"},
        {"http://127.0.0.1:8000/v10", "http://127.0.0.1:8000/v10/"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto root = ServerAddress::base(c.typed);
        EXPECT_EQ(root ? std::optional(root->string()) : std::nullopt, c.root);
    }
    const LocalAssistantEngine engine(
        LocalAssistant{App::other, "http://127.0.0.1:8000/v1", "m", {}},
        std::make_shared<HttpClient>());
    EXPECT_EQ(ServerAddress::endpoint(engine.base(), "v1/chat/completions"),
              "http://127.0.0.1:8000/v1/chat/completions");
}

TEST(LocalAssistantEngineTest, AnErrorAnswerIsReadForWhatItSaid) {
    const struct {
        std::string reply;
        std::string said;
    } cases[] = {
        {R"({"error":{"message":"model failed to load","code":500}})", "model failed to load"},
        {R"({"error":"out of memory"})", "out of memory"},
        {R"({"detail":"Not Found"})", "Not Found"},
        {"<html><head><title>502 Bad Gateway</title></head><body>x</body></html>",
         "502 Bad Gateway"},
        {"\n\n  Internal Server Error  \ntraceback…", "Internal Server Error"},
        {"", ""},
        {std::string(300, 'x'), std::string(160, 'x') + "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ServerAddress::said(c.reply), c.said);
    }
}

TEST(LocalAssistantEngineTest, ThinkBlocksLookOnlyAtTheFirstBlock) {
    struct Case {
        std::string text;
        std::optional<std::string> thinking;
        std::string without;
    };
    const std::vector<Case> cases{
        {"<think>\n plan \n</think>\n\nAnswer", "plan", "Answer"},
        {"Before <think>open and never closed", std::nullopt, "Before"},
        {"<think>unclosed", std::nullopt, ""},
        {"<think>a</think>mid<think>b</think>end", "a", "mid<think>b</think>end"},
        {"<think>  </think> x", std::nullopt, "x"},
        {"<THINK>kept</THINK>", std::nullopt, "<THINK>kept</THINK>"},
        {"  plain  \n", std::nullopt, "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LocalAssistantEngine::thinking(c.text), c.thinking);
        EXPECT_EQ(LocalAssistantEngine::withoutThinking(c.text), c.without);
    }
}

TEST(LocalAssistantEngineTest, ModelNamesAreSortedStringIds) {
    struct Case {
        std::string reply;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        {R"({"data":[{"id":"b"},{"id":"B"},{"id":7},{"name":"x"},{"id":"a"}]})", {"B", "a", "b"}},
        {R"({"data":[]})", {}},
        {R"({"models":[{"id":"a"}]})", {}},
        {R"({"data":["a"]})", {}},
        {R"([{"id":"a"}])", {}},
        {"not json", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(LocalAssistantEngine::names(c.reply), c.names);
    }
}

TEST(LocalAssistantEngineTest, ErrorTextsNameTheAppAndModel) {
    EXPECT_EQ(LocalAssistantEngine::problem(404, App::ollama, "qwen3:8b").message(),
              "Ollama doesn’t have qwen3:8b. Pick one it has in Settings › Assistant or in "
              "a terminal: ollama pull qwen3:8b.");
    EXPECT_EQ(LocalAssistantEngine::problem(404, App::lmStudio, "gemma").message(),
              "LM Studio doesn’t have gemma. Pick one it has in Settings › Assistant.");
    EXPECT_EQ(LocalAssistantEngine::problem(404, App::other, "tovin").message(),
              "The server doesn’t have tovin. Pick one it has in Settings › Assistant.");
    // A 404 is taken for a missing model only where the server's words name one (or there are
    // none): a server that doesn't serve the path is told by the path and its own words.
    EXPECT_EQ(LocalAssistantEngine::problem(404, App::lmStudio, "gemma",
                                            R"({"error":"model 'gemma' not found"})")
                  .message(),
              "LM Studio doesn’t have gemma. Pick one it has in Settings › Assistant.");
    EXPECT_EQ(LocalAssistantEngine::problem(
                  404, App::other, "scripted",
                  R"({"error":{"code":404,"message":"File Not Found","type":"not_found_error"}})",
                  "http://127.0.0.1:8080/v1/chat/completions")
                  .message(),
              "The server at http://127.0.0.1:8080 has no /v1/chat/completions (it answered “File "
              "Not Found”). Check the server’s address in Settings › Assistant.");
    // The server's own model list settles it when it could be read.
    const struct {
        const char* said;
        std::optional<bool> listed;
        bool path;
    } cases[] = {
        {"", std::nullopt, false},
        {"Not Found", std::nullopt, true},
        {"model 'm' not found", std::nullopt, false},
        {"", true, true},
        {"Not Found", false, false},
        {"no such model", true, false},
        {"m is not loaded", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(LocalAssistantEngine::missesPath(c.said, "m", c.listed), c.path);
    }
    EXPECT_EQ(LocalAssistantEngine::problem(404, App::vllm, "m", "{}",
                                            "http://localhost:8000/v1/chat/completions", true)
                  .message(),
              "vLLM at http://localhost:8000 has no /v1/chat/completions (it answered 404 with no "
              "words). Check the server’s address in Settings › Assistant.");
    EXPECT_EQ(LocalAssistantEngine::engineProblem(
                  400, AppPaths::current().home() / ".local/state/Tovin/Engine.log")
                  .message(),
              "Tovin’s assistant engine couldn’t answer (error 400). Choose another model in "
              "Settings › Assistant, or see what the engine wrote in "
              "~/.local/state/Tovin/Engine.log.");
    EXPECT_EQ(LocalAssistantEngine::problem(503, App::llamaCpp, "m").message(),
              "llama.cpp answered with error 503. Check it in Settings › Assistant, then try "
              "again.");
    EXPECT_EQ(LocalAssistantEngine::problem(500, App::vllm, "m", R"({"error":"no GPU"})").message(),
              "vLLM answered with error 500 (“no GPU”). Check it in Settings › Assistant, then "
              "try again.");
}

}  // namespace
}  // namespace tovin
