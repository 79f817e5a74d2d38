#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "Support/FakeQdrant.h"
#include "Support/LoopbackServer.h"
#include "TovinCore/Engine/Embedder.h"
#include "TovinCore/Storage/Database.h"
#include "TovinMemory/Qdrant/QdrantStore.h"
#include "TovinMemory/Service/MemoryService.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/JsonFwd.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {
namespace {

using test::FakeQdrant;
using test::LoopbackReply;
using test::LoopbackServer;

const MemoryScope personScope = MemoryScope::person();

std::shared_ptr<const HttpClient> qdrantTestClient() {
    return std::make_shared<HttpClient>();
}

QdrantStore storeOn(const LoopbackServer& server, std::optional<std::string> key = std::nullopt) {
    return QdrantStore::local(server.url("/"), qdrantTestClient(), std::move(key));
}

QdrantError qdrantFailure(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const QdrantError& error) {
        return error;
    }
    ADD_FAILURE() << "no QdrantError";
    return QdrantError::notLocal();
}

TEST(QdrantStoreTest, TheInitialisersCheckWhereTheServerIs) {
    const QdrantStore local = QdrantStore::local(6333, qdrantTestClient());
    EXPECT_EQ(local.base(), "http://127.0.0.1:6333");
    EXPECT_FALSE(local.isRemote());
    EXPECT_EQ(local.name(Collection::memories), "memories");
    EXPECT_NO_THROW(QdrantStore::local("http://localhost:7000/", qdrantTestClient()));

    const QdrantStore remote =
        QdrantStore::remote("https://qdrant.example.com", "k", qdrantTestClient());
    EXPECT_TRUE(remote.isRemote());
    EXPECT_EQ(remote.name(Collection::memories), "tovin_memories");
    EXPECT_EQ(remote.name(Collection::episodes), "tovin_episodes");

    const std::vector<std::function<void()>> refused{
        [] { QdrantStore::local("http://10.0.0.2:6333", qdrantTestClient()); },
        [] { QdrantStore::local(std::nullopt, qdrantTestClient()); },
        [] { QdrantStore::remote("http://qdrant.example.com", "k", qdrantTestClient()); },
        [] { QdrantStore::remote("qdrant.example.com", std::nullopt, qdrantTestClient()); },
    };
    for (const auto& make : refused) {
        EXPECT_EQ(qdrantFailure(make).kind(), QdrantError::Kind::notLocal);
    }
}

TEST(QdrantStoreTest, TheKeyIsSentAsItIsAndCheckPassesOnAny2xx) {
    LoopbackServer server;
    server.reply("GET", "/collections", LoopbackReply::json("{}", 204));
    storeOn(server, "k3y").check({});
    storeOn(server).check({});
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers.value("api-key"), "k3y");
    EXPECT_FALSE(requests[1].headers.contains("api-key"));
    EXPECT_FALSE(requests[1].headers.contains("Content-Type"));
    // An empty key goes out as an empty field (the HTTP client's "Name;" form); the loopback
    // server's parser drops empty fields, so it is not seen here.

    server.reply("GET", "/collections", LoopbackReply::json("{}", 503));
    const QdrantError error = qdrantFailure([&] { storeOn(server).check({}); });
    EXPECT_EQ(error.kind(), QdrantError::Kind::http);
    EXPECT_EQ(error.status(), 503);
}

TEST(QdrantStoreTest, PrepareCreatesOnlyMissingCollections) {
    LoopbackServer server;
    server.reply("GET", "/collections/memories", LoopbackReply::json(R"({"result":{}})"));
    server.reply("GET", "/collections/episodes", LoopbackReply::json("{}", 404));
    server.reply("PUT", "/collections/episodes", LoopbackReply::json(R"({"result":true})"));
    server.reply("PUT", "/collections/episodes/index", LoopbackReply::json(R"({"result":{}})"));
    storeOn(server).prepare(384, {});
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/collections/memories");
    EXPECT_EQ(requests[1].path, "/collections/episodes");
    EXPECT_EQ(requests[2].method, "PUT");
    EXPECT_EQ(nlohmann::json::parse(requests[2].body),
              (nlohmann::json{{"vectors", {{"size", 384}, {"distance", "Cosine"}}}}));
    EXPECT_EQ(requests[3].path, "/collections/episodes/index");
    EXPECT_EQ(nlohmann::json::parse(requests[3].body),
              (nlohmann::json{{"field_name", "scope"}, {"field_schema", "keyword"}}));

    LoopbackServer failing;
    failing.reply("GET", "/collections/memories", LoopbackReply::json("boom", 500));
    const QdrantError error = qdrantFailure([&] { storeOn(failing).prepare(3, {}); });
    EXPECT_EQ(error, QdrantError::http(500, "boom"));
    EXPECT_EQ(failing.requestCount(), 1u);
}

TEST(QdrantStoreTest, EmptyWritesAndNonFiniteValuesSendNothing) {
    LoopbackServer server;
    QdrantStore store = storeOn(server);
    store.upsert({}, Collection::memories, {});
    store.remove({}, Collection::memories, {});
    const VectorPoint bad{
        Uuid::random(), {1, std::numeric_limits<float>::infinity()}, personScope, "x", Date(1)};
    EXPECT_THROW(store.upsert({bad}, Collection::memories, {}), EncodingError);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(QdrantStoreTest, AFailingReplysTextIsItsFirst300Bytes) {
    LoopbackServer server;
    const std::string body = std::string(299, 'a') + "\u00e9" + std::string(50, 'b');
    server.reply("GET", "/collections", LoopbackReply::text(body, 400));
    const QdrantError error = qdrantFailure([&] { storeOn(server).check({}); });
    EXPECT_EQ(error.body(), std::string(299, 'a') + "\uFFFD");
}

TEST(QdrantStoreTest, SearchAndListKeepOnlyElementsThatRead) {
    LoopbackServer server;
    const Uuid kept = Uuid::random();
    const std::string person = personScope.key();
    auto element = [&](nlohmann::json id, nlohmann::json payload) {
        return nlohmann::json{{"id", id}, {"payload", payload}};
    };
    nlohmann::json hits = nlohmann::json::array({
        element(7, {{"text", "t"}, {"scope", person}}),
        element(Uuid::random().string(), {{"scope", person}}),
        element(Uuid::random().string(), {{"text", "t"}, {"scope", "person2"}}),
        element(text::lowercased(kept.string()), {{"text", "kept"}, {"scope", person}}),
    });
    server.reply("POST", "/collections/memories/points/search",
                 LoopbackReply::json(nlohmann::json{{"result", hits}}.dump()));
    QdrantStore store = storeOn(server);
    const std::vector<float> query{1, 0};
    EXPECT_EQ(store.search(query, Collection::memories, personScope, 5, {}),
              (std::vector<VectorHit>{{kept, "kept", 0}}));
    const auto sent = nlohmann::json::parse(server.requests().back().body);
    EXPECT_EQ(sent["filter"], QdrantStore::filter(personScope));
    EXPECT_EQ(sent["limit"], 5);

    const Uuid undated = Uuid::random(), dated = Uuid::random();
    nlohmann::json points = nlohmann::json::array({
        {{"id", undated.string()}, {"payload", {{"text", "u"}, {"scope", person}}}},
        {{"id", dated.string()},
         {"vector", {0.5, 1}},
         {"payload", {{"text", "d"}, {"scope", person}, {"updated", 1000.5}}}},
    });
    server.reply("POST", "/collections/memories/points/scroll",
                 LoopbackReply::json(nlohmann::json{{"result", {{"points", points}}}}.dump()));
    auto listed = store.list(Collection::memories, personScope, {});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], (VectorPoint{dated, {0.5f, 1}, personScope, "d", Date::fromUnix(1000.5)}));
    EXPECT_EQ(listed[1], (VectorPoint{undated, {}, personScope, "u", Date::fromUnix(0)}));

    server.reply("POST", "/collections/memories/points/scroll", LoopbackReply::text("<html>"));
    EXPECT_THROW(store.list(Collection::memories, personScope, {}), DecodingError);
}

TEST(QdrantStoreTest, PathsResolveAgainstTheBase) {
    LoopbackServer server;
    server.reply("GET", "*", LoopbackReply::json("{}"));
    for (const auto& [base, expected] : std::vector<std::pair<std::string, std::string>>{
             {"/a", "/collections"}, {"/a/", "/a/collections"}, {"", "/collections"}}) {
        server.reply("GET", expected, LoopbackReply::json("{}"));
        QdrantStore::local(server.url(base), qdrantTestClient()).check({});
        EXPECT_EQ(server.requests().back().path, expected) << base;
    }
}

TEST(QdrantStoreTest, ListReadsEveryPageNewestFirst) {
    FakeQdrant qdrant;
    QdrantStore store = QdrantStore::local(qdrant.url(), qdrantTestClient());
    store.prepare(2, {});
    std::vector<VectorPoint> points;
    for (int i = 0; i < 2500; ++i) {
        points.push_back({Uuid::random(),
                          {1, float(i)},
                          personScope,
                          "fact " + std::to_string(i),
                          Date(double(i))});
    }
    store.upsert(points, Collection::memories, {});
    auto listed = store.list(Collection::memories, personScope, {});
    ASSERT_EQ(listed.size(), 2500u);
    for (int i = 0; i < 2500; ++i) {
        EXPECT_EQ(listed[i].text, "fact " + std::to_string(2499 - i));
    }
    EXPECT_TRUE(store.list(Collection::memories, MemoryScope::task(Uuid::random()), {}).empty());
}

// Letter counts folded into `dimensions` values.
class QdrantLetterEmbedder final : public Embedder {
  public:
    explicit QdrantLetterEmbedder(int dimensions) : dimensions_(dimensions) {}
    std::string name() const override { return "letters-" + std::to_string(dimensions_); }
    int dimensions() const override { return dimensions_; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts,
                                          std::stop_token) override {
        std::vector<std::vector<float>> vectors;
        for (const std::string& text : texts) {
            std::vector<float> vector(static_cast<std::size_t>(dimensions_), 0.0f);
            for (unsigned char c : text) {
                if (c >= 'a' && c <= 'z') {
                    vector[(c - 'a') % vector.size()] += 1;
                }
            }
            vectors.push_back(std::move(vector));
        }
        return vectors;
    }

  private:
    int dimensions_;
};

TEST(QdrantStoreTest, TheMemoryServiceWorksOverQdrantAndMovesToANewEmbedder) {
    FakeQdrant qdrant({.apiKey = "secret"});
    auto database = Database::inMemory();
    auto store = std::make_shared<QdrantStore>(
        QdrantStore::local(qdrant.url(), qdrantTestClient(), std::string("secret")));
    const MemoryItem tea{Uuid::random(), "Drinks green tea", MemoryItem::Source::you, Date(10)};
    const MemoryItem bike{Uuid::random(), "Cycles to work", MemoryItem::Source::you, Date(20)};
    {
        MemoryService service(store, std::make_shared<QdrantLetterEmbedder>(4), {database, {}});
        service.remember(tea);
        service.remember(bike);
        service.remember({Uuid::random(), "Gone soon", MemoryItem::Source::you, Date(30)});
        service.forget({service.facts().front().id});
        EXPECT_EQ(service.facts(), (std::vector<MemoryItem>{bike, tea}));
        EXPECT_EQ(service.recall("green tea", 1, 0.3f, {}).front().id, tea.id);
    }
    MemoryService moved(store, std::make_shared<QdrantLetterEmbedder>(26), {database, {}});
    EXPECT_EQ(moved.facts(), (std::vector<MemoryItem>{bike, tea}));
    EXPECT_EQ(qdrant.vectorSize("memories"), 26);
    EXPECT_EQ(qdrant.vectorSize("episodes"), 26);
    EXPECT_EQ(moved.recall("green tea", 1, 0.3f, {}).front().id, tea.id);

    QdrantStore keyless = QdrantStore::local(qdrant.url(), qdrantTestClient());
    EXPECT_EQ(qdrantFailure([&] { keyless.check({}); }).status(), 401);
    QdrantStore wrongKey =
        QdrantStore::local(qdrant.url(), qdrantTestClient(), std::string("guess"));
    EXPECT_EQ(qdrantFailure([&] { wrongKey.check({}); }).status(), 403);
}

}  // namespace
}  // namespace tovin
