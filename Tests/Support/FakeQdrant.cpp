#include "Support/FakeQdrant.h"

#include <cmath>

namespace tovin::test {

namespace {

const std::vector<std::string> fakeQdrantCollections{"memories", "episodes", "tovin_memories",
                                                     "tovin_episodes"};

LoopbackReply fakeQdrantResult(const nlohmann::json& result) {
    return LoopbackReply::json(
        nlohmann::json{{"result", result}, {"status", "ok"}, {"time", 0.0001}}.dump());
}

LoopbackReply fakeQdrantFailure(int status, const std::string& error) {
    return LoopbackReply::json(
        nlohmann::json{{"status", {{"error", error}}}, {"time", 0.0001}}.dump(), status);
}

bool fakeQdrantMatches(const nlohmann::json& point, const nlohmann::json& body) {
    if (!body.contains("filter")) {
        return true;
    }
    for (const auto& condition : body["filter"].value("must", nlohmann::json::array())) {
        const std::string key = condition.at("key");
        if (point["payload"].value(key, nlohmann::json()) != condition.at("match").at("value")) {
            return false;
        }
    }
    return true;
}

double fakeQdrantCosine(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    double dot = 0, sa = 0, sb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double x = a[i], y = b[i];
        dot += x * y;
        sa += x * x;
        sb += y * y;
    }
    return sa * sb == 0 ? 0 : dot / std::sqrt(sa * sb);
}

}  // namespace

FakeQdrant::FakeQdrant() : FakeQdrant(Options{}) {}

FakeQdrant::FakeQdrant(Options options)
    : options_(std::move(options)), server_(LoopbackServer::Options{.port = options_.port}) {
    const std::string base = options_.basePath;
    server_.on("GET", base + "/readyz",
               [](const LoopbackRequest&) { return LoopbackReply::text("all shards are ready"); });
    server_.on("*", base + "/collections",
               [this](const LoopbackRequest& request) { return handle("", "", request); });
    for (const std::string& name : fakeQdrantCollections) {
        const std::string path = base + "/collections/" + name;
        for (const std::string action :
             {"", "/index", "/points", "/points/search", "/points/scroll", "/points/delete"}) {
            server_.on("*", path + action, [this, name, action](const LoopbackRequest& request) {
                return handle(name, action, request);
            });
        }
    }
}

std::string FakeQdrant::url() const {
    return server_.url(options_.basePath + "/");
}

LoopbackReply FakeQdrant::handle(const std::string& collection, const std::string& action,
                                 const LoopbackRequest& request) {
    if (options_.apiKey) {
        auto key = request.headers.value("api-key");
        if (!key) {
            return fakeQdrantFailure(401, "Must provide an API key");
        }
        if (*key != *options_.apiKey) {
            return fakeQdrantFailure(403, "Invalid API key");
        }
    }
    const nlohmann::json body =
        request.body.empty() ? nlohmann::json::object() : nlohmann::json::parse(request.body);
    std::lock_guard lock(mutex_);
    if (collection.empty()) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [name, stored] : collections_) {
            list.push_back({{"name", name}});
        }
        return fakeQdrantResult({{"collections", list}});
    }
    auto found = collections_.find(collection);
    const std::string missing = "Not found: Collection `" + collection + "` doesn't exist!";
    if (action.empty()) {
        if (request.method == "PUT") {
            if (found != collections_.end()) {
                return fakeQdrantFailure(
                    400, "Wrong input: Collection `" + collection + "` already exists!");
            }
            collections_[collection].size = body.at("vectors").at("size");
            return fakeQdrantResult(true);
        }
        if (found == collections_.end()) {
            return fakeQdrantFailure(404, missing);
        }
        if (request.method == "DELETE") {
            collections_.erase(found);
            return fakeQdrantResult(true);
        }
        return fakeQdrantResult(
            {{"status", "green"},
             {"points_count", found->second.points.size()},
             {"config",
              {{"params",
                {{"vectors", {{"size", found->second.size}, {"distance", "Cosine"}}}}}}}});
    }
    if (found == collections_.end()) {
        return fakeQdrantFailure(404, missing);
    }
    Stored& stored = found->second;
    if (action == "/index") {
        return fakeQdrantResult({{"operation_id", 0}, {"status", "acknowledged"}});
    }
    if (action == "/points") {
        for (const auto& point : body.at("points")) {
            if (static_cast<int>(point.at("vector").size()) != stored.size) {
                return fakeQdrantFailure(400,
                                         "Wrong input: Vector dimension error: expected dim: " +
                                             std::to_string(stored.size));
            }
        }
        for (const auto& point : body.at("points")) {
            stored.points[point.at("id").get<std::string>()] = point;
        }
        return fakeQdrantResult({{"operation_id", 1}, {"status", "completed"}});
    }
    if (action == "/points/delete") {
        for (const auto& id : body.at("points")) {
            stored.points.erase(id.get<std::string>());
        }
        return fakeQdrantResult({{"operation_id", 2}, {"status", "completed"}});
    }
    if (action == "/points/search") {
        std::vector<nlohmann::json> hits;
        for (const auto& [id, point] : stored.points) {
            if (fakeQdrantMatches(point, body)) {
                hits.push_back({{"id", id},
                                {"version", 1},
                                {"score", fakeQdrantCosine(point["vector"], body.at("vector"))},
                                {"payload", point["payload"]}});
            }
        }
        std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
            return a["score"].template get<double>() > b["score"].template get<double>();
        });
        const std::size_t limit = body.value("limit", 10);
        if (hits.size() > limit) {
            hits.resize(limit);
        }
        return fakeQdrantResult(hits);
    }
    // scroll
    const std::size_t limit = body.value("limit", 10);
    const std::string offset = body.contains("offset") ? body["offset"].get<std::string>() : "";
    nlohmann::json page = nlohmann::json::array();
    nlohmann::json next = nullptr;
    for (auto it = stored.points.lower_bound(offset); it != stored.points.end(); ++it) {
        if (!fakeQdrantMatches(it->second, body)) {
            continue;
        }
        if (page.size() == limit) {
            next = it->first;
            break;
        }
        nlohmann::json element{{"id", it->first}, {"payload", it->second["payload"]}};
        if (body.value("with_vector", false)) {
            element["vector"] = it->second["vector"];
        }
        page.push_back(std::move(element));
    }
    return fakeQdrantResult({{"points", page}, {"next_page_offset", next}});
}

bool FakeQdrant::hasCollection(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return collections_.contains(name);
}

std::optional<int> FakeQdrant::vectorSize(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = collections_.find(name);
    return found == collections_.end() ? std::nullopt : std::optional<int>(found->second.size);
}

std::size_t FakeQdrant::pointCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = collections_.find(name);
    return found == collections_.end() ? 0 : found->second.points.size();
}

std::vector<nlohmann::json> FakeQdrant::points(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> result;
    if (auto found = collections_.find(name); found != collections_.end()) {
        for (const auto& [id, point] : found->second.points) {
            result.push_back(point);
        }
    }
    return result;
}

}  // namespace tovin::test
