#include "TovinMemory/Qdrant/QdrantStore.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "TovinCore/Limits/CallLimits.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/UrlParts.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {

namespace {

using QdrantJson = nlohmann::json;

constexpr std::size_t qdrantErrorBodyBytes = 300;
// Points asked for per page of a scroll.
constexpr int qdrantScrollPage = 1000;

std::string qdrantId(const Uuid& id) {
    return text::lowercased(id.string());
}

double qdrantFinite(double value) {
    if (!std::isfinite(value)) {
        throw EncodingError("A vector value or time is not a finite number.");
    }
    return value;
}

QdrantJson qdrantVector(std::span<const float> vector) {
    QdrantJson out = QdrantJson::array();
    for (float value : vector) {
        out.push_back(qdrantFinite(value));
    }
    return out;
}

QdrantJson qdrantParse(const std::string& body) {
    return parseJson(body);
}

// The element's id, text and scope when they read and the scope is the one asked for.
struct QdrantElement {
    Uuid id;
    std::string text;
};

std::optional<QdrantElement> qdrantElement(const QdrantJson& element, const std::string& scopeKey) {
    if (!element.is_object()) {
        return std::nullopt;
    }
    auto id = element.find("id");
    auto payload = element.find("payload");
    if (id == element.end() || !id->is_string() || payload == element.end() ||
        !payload->is_object()) {
        return std::nullopt;
    }
    auto uuid = Uuid::parse(id->get<std::string>());
    auto text = payload->find("text");
    auto scope = payload->find("scope");
    if (!uuid || text == payload->end() || !text->is_string() || scope == payload->end() ||
        !scope->is_string() || scope->get<std::string>() != scopeKey) {
        return std::nullopt;
    }
    return QdrantElement{*uuid, text->get<std::string>()};
}

}  // namespace

QdrantError QdrantError::http(int status, std::string body) {
    if (body.size() > qdrantErrorBodyBytes) {
        body.resize(qdrantErrorBodyBytes);
    }
    body = text::repairUtf8(body);
    return QdrantError(Kind::http, status, std::move(body),
                       "The Qdrant server answered status " + std::to_string(status) + ".");
}

QdrantError QdrantError::badPath(std::string path) {
    std::string message = "The Qdrant request path does not resolve: " + path;
    return QdrantError(Kind::badPath, 0, std::move(path), message);
}

QdrantError QdrantError::notLocal() {
    return QdrantError(Kind::notLocal, 0, "",
                       "The Qdrant server must be on this computer, or be reached over https.");
}

QdrantError QdrantError::untrusted(int port) {
    return QdrantError(Kind::untrusted, 0, "",
                       "The server on port " + std::to_string(port) +
                           " belongs to another user of this computer.");
}

QdrantStore::QdrantStore(std::string base, std::shared_ptr<const HttpClient> client,
                         std::optional<std::string> apiKey, std::string prefix, TrustCheck trust)
    : base_(std::move(base)),
      client_(std::move(client)),
      apiKey_(std::move(apiKey)),
      prefix_(std::move(prefix)),
      trust_(std::move(trust)) {}

QdrantStore QdrantStore::local(int port, std::shared_ptr<const HttpClient> client,
                               std::optional<std::string> apiKey, TrustCheck trust) {
    return local("http://127.0.0.1:" + std::to_string(port), std::move(client), std::move(apiKey),
                 std::move(trust));
}

QdrantStore QdrantStore::local(const std::optional<std::string>& base,
                               std::shared_ptr<const HttpClient> client,
                               std::optional<std::string> apiKey, TrustCheck trust) {
    auto parts = base ? UrlParts::parse(*base) : std::nullopt;
    if (!parts || (parts->host != "127.0.0.1" && parts->host != "localhost")) {
        throw QdrantError::notLocal();
    }
    return QdrantStore(*base, std::move(client), std::move(apiKey), "", std::move(trust));
}

QdrantStore QdrantStore::remote(const std::string& server, std::optional<std::string> apiKey,
                                std::shared_ptr<const HttpClient> client) {
    auto parts = UrlParts::parse(server);
    if (!parts || parts->scheme != "https") {
        throw QdrantError::notLocal();
    }
    return QdrantStore(server, std::move(client), std::move(apiKey), "tovin_", {});
}

std::string QdrantStore::name(Collection collection) const {
    return prefix_ + std::string(collectionName(collection));
}

QdrantJson QdrantStore::filter(const MemoryScope& scope) {
    return QdrantJson{{"must", {{{"key", "scope"}, {"match", {{"value", scope.key()}}}}}}};
}

QdrantStore::Reply QdrantStore::call(const std::string& method, const std::string& path,
                                     const QdrantJson* body, const std::set<int>& accepted,
                                     const std::stop_token& stop) const {
    auto url = UrlParts::resolve(base_, path);
    if (!url) {
        throw QdrantError::badPath(path);
    }
    if (trust_) {
        trust_();
    }
    HttpRequest request;
    request.method = method;
    request.url = *url;
    request.totalTimeout = CallLimits::memoryServer;
    if (apiKey_) {
        request.headers.set("api-key", *apiKey_);
    }
    if (body) {
        request.body = body->dump();
        request.headers.set("Content-Type", "application/json");
    }
    HttpResponse response = client_->send(request, stop);
    if (!response.isSuccess() && !accepted.contains(response.status)) {
        throw QdrantError::http(response.status, response.body);
    }
    return Reply{response.status, std::move(response.body)};
}

void QdrantStore::check(std::stop_token stop) const {
    call("GET", "collections", nullptr, {}, stop);
}

void QdrantStore::create(Collection collection, int dimensions, const std::stop_token& stop) const {
    const std::string path = "collections/" + name(collection);
    const QdrantJson vectors{{"vectors", {{"size", dimensions}, {"distance", "Cosine"}}}};
    call("PUT", path, &vectors, {}, stop);
    const QdrantJson index{{"field_name", "scope"}, {"field_schema", "keyword"}};
    call("PUT", path + "/index", &index, {}, stop);
}

void QdrantStore::prepare(int dimensions, std::stop_token stop) {
    for (Collection collection : allCollections) {
        if (call("GET", "collections/" + name(collection), nullptr, {404}, stop).status == 404) {
            create(collection, dimensions, stop);
        }
    }
}

void QdrantStore::recreate(Collection collection, int dimensions, std::stop_token stop) {
    call("DELETE", "collections/" + name(collection), nullptr, {404}, stop);
    create(collection, dimensions, stop);
}

void QdrantStore::upsert(const std::vector<VectorPoint>& points, Collection collection,
                         std::stop_token stop) {
    if (points.empty()) {
        return;
    }
    QdrantJson list = QdrantJson::array();
    for (const VectorPoint& point : points) {
        list.push_back({{"id", qdrantId(point.id)},
                        {"vector", qdrantVector(point.vector)},
                        {"payload",
                         {{"scope", point.scope.key()},
                          {"text", point.text},
                          {"updated", qdrantFinite(point.updated.unixSeconds())}}}});
    }
    const QdrantJson body{{"points", std::move(list)}};
    call("PUT", "collections/" + name(collection) + "/points?wait=true", &body, {}, stop);
}

std::vector<VectorHit> QdrantStore::search(std::span<const float> query, Collection collection,
                                           const MemoryScope& scope, std::size_t limit,
                                           std::stop_token stop) {
    const QdrantJson body{{"vector", qdrantVector(query)},
                          {"limit", limit},
                          {"with_payload", true},
                          {"filter", filter(scope)}};
    const Reply reply =
        call("POST", "collections/" + name(collection) + "/points/search", &body, {}, stop);
    const QdrantJson json = qdrantParse(reply.body);
    std::vector<VectorHit> hits;
    if (!json.is_object() || !json.contains("result") || !json["result"].is_array()) {
        return hits;
    }
    const std::string scopeKey = scope.key();
    for (const QdrantJson& element : json["result"]) {
        if (auto read = qdrantElement(element, scopeKey)) {
            auto score = element.find("score");
            hits.push_back({read->id, std::move(read->text),
                            score != element.end() && score->is_number()
                                ? static_cast<float>(score->get<double>())
                                : 0.0f});
        }
    }
    return hits;
}

std::vector<VectorPoint> QdrantStore::list(Collection collection, const MemoryScope& scope,
                                           std::stop_token stop) {
    const std::string scopeKey = scope.key();
    std::vector<VectorPoint> points;
    // Qdrant's scroll goes in id order, a page at a time: read to the last page, then order by
    // date, or past one page the list would be an arbitrary part of the facts.
    std::optional<QdrantJson> offset;
    do {
        QdrantJson body{{"limit", qdrantScrollPage},
                        {"with_payload", true},
                        {"with_vector", true},
                        {"filter", filter(scope)}};
        if (offset) {
            body["offset"] = *offset;
        }
        offset.reset();
        const Reply reply =
            call("POST", "collections/" + name(collection) + "/points/scroll", &body, {}, stop);
        const QdrantJson json = qdrantParse(reply.body);
        if (!json.is_object() || !json.contains("result") || !json["result"].is_object()) {
            break;
        }
        const QdrantJson& result = json["result"];
        if (!result.contains("points") || !result["points"].is_array()) {
            break;
        }
        for (const QdrantJson& element : result["points"]) {
            auto read = qdrantElement(element, scopeKey);
            if (!read) {
                continue;
            }
            std::vector<float> vector;
            auto values = element.find("vector");
            if (values != element.end() && values->is_array() &&
                std::all_of(values->begin(), values->end(),
                            [](const QdrantJson& v) { return v.is_number(); })) {
                for (const QdrantJson& value : *values) {
                    vector.push_back(static_cast<float>(value.get<double>()));
                }
            }
            const QdrantJson& payload = element["payload"];
            auto updated = payload.find("updated");
            const double seconds =
                updated != payload.end() && updated->is_number() ? updated->get<double>() : 0.0;
            points.push_back({read->id, std::move(vector), scope, std::move(read->text),
                              Date::fromUnix(seconds)});
        }
        auto next = result.find("next_page_offset");
        if (next != result.end() && !next->is_null()) {
            offset = *next;
        }
    } while (offset);
    std::stable_sort(points.begin(), points.end(), [](const VectorPoint& a, const VectorPoint& b) {
        return a.updated > b.updated;
    });
    return points;
}

void QdrantStore::remove(const std::vector<Uuid>& ids, Collection collection,
                         std::stop_token stop) {
    if (ids.empty()) {
        return;
    }
    QdrantJson list = QdrantJson::array();
    for (const Uuid& id : ids) {
        list.push_back(qdrantId(id));
    }
    const QdrantJson body{{"points", std::move(list)}};
    call("POST", "collections/" + name(collection) + "/points/delete?wait=true", &body, {}, stop);
}

}  // namespace tovin
