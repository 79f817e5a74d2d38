#include "Support/FakeSearchServices.h"

#include "TovinPlatform/Text/PercentEncoding.h"

#include <nlohmann/json.hpp>

namespace tovin::test {

namespace {

LoopbackReply fakeSearchRefusal(const std::string& reason) {
    return LoopbackReply::json(nlohmann::json{{"error", reason}}.dump(), 400);
}

}  // namespace

FakeSearchServices::FakeSearchServices(std::string key)
    : key_(std::move(key)),
      brave_(LoopbackReply::json(braveBody({}))),
      tavily_(LoopbackReply::json(tavilyBody({}))),
      exa_(LoopbackReply::json(exaBody({}))) {
    server_.on("*", "/res/v1/web/search", [this](const LoopbackRequest& request) {
        if (request.method != "GET")
            return fakeSearchRefusal("GET only");
        if (request.headers.value("X-Subscription-Token") != key_)
            return LoopbackReply::json("{}", 401);
        if (request.headers.value("Accept") != "application/json")
            return fakeSearchRefusal("Accept");
        if (request.target.find("count=6") == std::string::npos ||
            request.target.find("q=") == std::string::npos) {
            return fakeSearchRefusal("q and count=6 expected");
        }
        std::lock_guard lock(mutex_);
        return brave_;
    });
    auto posted = [](const LoopbackRequest& request,
                         const char* countName) -> std::optional<LoopbackReply> {
        if (request.method != "POST")
            return fakeSearchRefusal("POST only");
        if (request.headers.value("Content-Type") != "application/json")
            return fakeSearchRefusal("JSON body");
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("query") || !body["query"].is_string() ||
            body.value(countName, 0) != 6) {
            return fakeSearchRefusal("query and 6 results expected");
        }
        if (std::string(countName) == "numResults" &&
            (!body.contains("contents") || body["contents"].value("highlights", false) != true)) {
            return fakeSearchRefusal("highlights expected");
        }
        return std::nullopt;
    };
    server_.on("*", "/tavily/search", [this, posted](const LoopbackRequest& request) {
        if (auto refused = posted(request, "max_results"))
            return *refused;
        if (request.headers.value("Authorization") != "Bearer " + key_)
            return LoopbackReply::json("{}", 401);
        std::lock_guard lock(mutex_);
        return tavily_;
    });
    server_.on("*", "/exa/search", [this, posted](const LoopbackRequest& request) {
        if (auto refused = posted(request, "numResults"))
            return *refused;
        if (request.headers.value("x-api-key") != key_)
            return LoopbackReply::json("{}", 401);
        std::lock_guard lock(mutex_);
        return exa_;
    });
    server_.on("GET", "/html/", [this](const LoopbackRequest&) {
        std::lock_guard lock(mutex_);
        return page_;
    });
    resultsPage(LoopbackReply::text("<html><body>No results.</body></html>"));
}

void FakeSearchServices::brave(LoopbackReply reply) {
    std::lock_guard lock(mutex_);
    brave_ = std::move(reply);
}

void FakeSearchServices::tavily(LoopbackReply reply) {
    std::lock_guard lock(mutex_);
    tavily_ = std::move(reply);
}

void FakeSearchServices::exa(LoopbackReply reply) {
    std::lock_guard lock(mutex_);
    exa_ = std::move(reply);
}

void FakeSearchServices::resultsPage(LoopbackReply reply) {
    reply.contentType = "text/html";
    std::lock_guard lock(mutex_);
    page_ = std::move(reply);
}

std::string FakeSearchServices::braveBody(const std::vector<Item>& items) {
    auto results = nlohmann::json::array();
    for (const auto& item : items) {
        results.push_back({{"title", item.title}, {"url", item.url}, {"description", item.text}});
    }
    return nlohmann::json{{"type", "search"}, {"web", {{"type", "search"}, {"results", results}}}}
        .dump();
}

std::string FakeSearchServices::tavilyBody(const std::vector<Item>& items) {
    auto results = nlohmann::json::array();
    for (const auto& item : items) {
        results.push_back(
            {{"title", item.title}, {"url", item.url}, {"content", item.text}, {"score", 0.5}});
    }
    return nlohmann::json{{"query", "q"}, {"results", results}}.dump();
}

std::string FakeSearchServices::exaBody(const std::vector<Item>& items) {
    auto results = nlohmann::json::array();
    for (const auto& item : items) {
        results.push_back({{"title", item.title},
                           {"url", item.url},
                           {"text", item.text},
                           {"highlights", item.highlights}});
    }
    return nlohmann::json{{"requestId", "r"}, {"results", results}}.dump();
}

std::string FakeSearchServices::resultsPageHtml(const std::vector<Item>& items,
                                                const std::string& domain) {
    static const text::PercentEncodeSet unreserved("-._~");
    std::string html = "<html><body><div id=\"links\">";
    for (const auto& item : items) {
        const std::string link = "//" + domain +
                                 "/l/?uddg=" + text::percentEncode(item.url, unreserved) +
                                 "&amp;rut=abc";
        html +=
            "<div class=\"result results_links web-result\"><h2 class=\"result__title\">"
            "<a rel=\"nofollow\" class=\"result__a\" href=\"" +
            link + "\">" + item.title + "</a></h2><a class=\"result__snippet\" href=\"" + link +
            "\">" + item.text + "</a></div>";
    }
    return html + "</div></body></html>";
}

}  // namespace tovin::test
