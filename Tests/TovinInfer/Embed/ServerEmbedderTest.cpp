#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Support/LoopbackServer.h"
#include "TovinInfer/Embed/EmbedderError.h"
#include "TovinInfer/Embed/ServerEmbedder.h"
#include "TovinInfer/Embed/WordEmbedder.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackRequest;
using test::LoopbackServer;

// Answers each input with [length of the text, its index], listed in reverse order.
LoopbackReply reversedEmbeddings(const LoopbackRequest& request) {
    const auto body = nlohmann::json::parse(request.body);
    nlohmann::json data = nlohmann::json::array();
    const auto& input = body.at("input");
    for (std::size_t i = input.size(); i-- > 0;) {
        data.push_back({{"object", "embedding"},
                        {"index", i},
                        {"embedding", {input[i].get<std::string>().size(), i}}});
    }
    return LoopbackReply::json(nlohmann::json{{"data", data}, {"model", body.at("model")}}.dump());
}

TEST(ServerEmbedderTest, LearnsTheLengthAndPlacesVectorsByTheirIndex) {
    LoopbackServer server;
    server.on("POST", "/v1/embeddings", reversedEmbeddings);
    ServerEmbedder embedder(server.url("/v1/"), "nomic-embed-text", {});
    EXPECT_EQ(embedder.dimensions(), 2);
    EXPECT_EQ(embedder.name(), "server:nomic-embed-text");

    auto vectors = embedder.embed({"a", "bbb", "cc"}, {});
    EXPECT_EQ(vectors, (std::vector<std::vector<float>>{{1, 0}, {3, 1}, {2, 2}}));
    EXPECT_TRUE(embedder.embed({}, {}).empty());

    const auto sent = nlohmann::json::parse(server.requestsFor("/v1/embeddings").back().body);
    EXPECT_EQ(sent, (nlohmann::json{{"model", "nomic-embed-text"}, {"input", {"a", "bbb", "cc"}}}));
}

TEST(ServerEmbedderTest, NoUsableAnswerIsUnavailable) {
    const std::vector<LoopbackReply> replies{
        LoopbackReply::json(R"({"error":"model not found"})", 500),
        LoopbackReply::json(R"({"data":[]})"),
        LoopbackReply::json(R"({"data":[{"index":3,"embedding":[1]}]})"),
        LoopbackReply::text("not json"),
    };
    for (const LoopbackReply& reply : replies) {
        LoopbackServer server;
        server.reply("POST", "/embeddings", reply);
        try {
            ServerEmbedder(server.url(""), "m", {});
            FAIL() << reply.body;
        } catch (const EmbedderError& error) {
            EXPECT_EQ(error.kind(), EmbedderError::Kind::unavailable);
        }
    }
}

TEST(ServerEmbedderTest, RefusesAServerOffThisComputer) {
    for (const char* address : {"http://192.168.1.20:11434/v1", "http://example.com/v1", "nope"}) {
        EXPECT_THROW(ServerEmbedder(address, "m", {}), EmbedderError) << address;
    }
}

TEST(ServerEmbedderTest, AStopEndsAWaitForTheServer) {
    LoopbackServer server;
    server.on("POST", "/embeddings", reversedEmbeddings);
    ServerEmbedder embedder(server.url(""), "m", {});
    std::stop_source stop;
    server.on("POST", "/embeddings", [&](const LoopbackRequest&) {
        stop.request_stop();
        return LoopbackReply::stallAfter("{");
    });
    EXPECT_THROW(embedder.embed({"x"}, stop.get_token()), Cancelled);
}

TEST(ServerEmbedderTest, TheDefaultsChooseTheEmbedder) {
    LoopbackServer server;
    server.on("POST", "/embeddings", reversedEmbeddings);
    MemoryUserDefaults defaults;
    EXPECT_EQ(makeMemoryEmbedder(defaults, {})->name(), WordEmbedder().name());
    defaults.set("tovin.memory.embeddingsServer", server.url(""));
    EXPECT_EQ(makeMemoryEmbedder(defaults, {})->name(), WordEmbedder().name());
    defaults.set("tovin.memory.embeddingsModel", "all-minilm");
    EXPECT_EQ(makeMemoryEmbedder(defaults, {})->name(), "server:all-minilm");
    defaults.set("tovin.memory.embeddingsServer", "http://127.0.0.1:1");
    EXPECT_THROW(makeMemoryEmbedder(defaults, {}), EmbedderError);
}

}  // namespace
}  // namespace tovin
