#include "TovinDaemon/Connectors/RemoteApp.h"

#include <nlohmann/json.hpp>

#include "TovinCore/Limits/CallLimits.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Http/ServerSentEvents.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {
namespace {

constexpr std::string_view kRemoteSessionHeader = "Mcp-Session-Id";

HttpClient::Options withoutRedirects(HttpClient::Options options) {
    options.redirects = nullptr;
    return options;
}

// One "data:" line's JSON object when it answers request `id`.
std::optional<Json> remoteAnswerIn(std::string_view data, std::int64_t id) {
    std::size_t begin = 0;
    std::size_t end = data.size();
    while (begin < end && (data[begin] == ' ' || data[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (data[end - 1] == ' ' || data[end - 1] == '\t')) {
        --end;
    }
    bool tooDeep = false;
    std::optional<Json> object = codec::parseJsonShallow(data.substr(begin, end - begin), tooDeep);
    if (!object || !object->is_object()) {
        return std::nullopt;
    }
    const auto found = object->find("id");
    if (found == object->end() || !found->is_number_integer() || found->get<std::int64_t>() != id) {
        return std::nullopt;
    }
    if (tooDeep) {
        throw AppError::badReply();
    }
    return object;
}

bool isEventStream(const HttpResponse& head) {
    const std::string type = head.headers.value("Content-Type").value_or("");
    std::string lowered;
    for (const char c : type) {
        lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered.starts_with("text/event-stream");
}

std::string writeJson(const Json& value) {
    return value.dump();
}

}  // namespace

struct RemoteApp::Reply {
    std::optional<Json> message;
};

RemoteApp::RemoteApp(Url url, const HttpClient& client, TokenSource authorize)
    : url_(std::move(url)),
      client_(withoutRedirects(client.options())),
      authorize_(std::move(authorize)) {}

RemoteApp::RemoteApp(Url url, std::optional<std::string> key, const HttpClient& client)
    : RemoteApp(std::move(url), client,
                [key = std::move(key)](bool, std::stop_token) { return key; }) {}

HttpClient::Options RemoteApp::connectorOptions() {
    HttpClient::Options options;
    options.idleTimeout = CallLimits::remoteAppIdle;
    options.totalTimeout = CallLimits::remoteApp;
    options.redirects = [](const std::string&, const std::string& to) {
        const std::optional<Url> target = Url::parse(to);
        return target && target->scheme() == "https";
    };
    return options;
}

std::optional<std::string> RemoteApp::sessionId() const {
    std::lock_guard lock(mutex_);
    return sessionId_;
}

RemoteApp::Reply RemoteApp::post(const std::string& body, std::optional<std::int64_t> id,
                                 bool refresh, std::stop_token stop) {
    HttpRequest request{.method = "POST", .url = url_.string()};
    request.idleTimeout = CallLimits::remoteAppIdle;
    // Whatever session it came through, an exchange never goes on for ever: a server that sends
    // a byte now and then would otherwise hold the task's step.
    request.totalTimeout = client_.options().totalTimeout.value_or(CallLimits::remoteApp);
    request.headers.add("Content-Type", "application/json");
    request.headers.add("Accept", "application/json, text/event-stream");
    request.headers.add("MCP-Protocol-Version", std::string(protocolVersion));
    if (const std::optional<std::string> token = authorize_(refresh, stop)) {
        request.headers.add("Authorization", "Bearer " + *token);
    }
    if (const std::optional<std::string> session = sessionId()) {
        request.headers.add(std::string(kRemoteSessionHeader), *session);
    }
    request.body = body;
    request.maxBodyBytes = maxReplyBytes;

    int status = 0;
    bool streamed = false;
    ServerSentEvents events(maxEventBytes);
    std::string whole;
    std::optional<Json> found;
    try {
        client_.stream(
            request,
            [&](const HttpResponse& head) {
                if (const auto session = head.headers.value(kRemoteSessionHeader)) {
                    std::lock_guard lock(mutex_);
                    sessionId_ = *session;
                }
                status = head.status;
                streamed = isEventStream(head);
                // A notification's answer and an error's body are never read.
                return head.isSuccess() && id.has_value();
            },
            [&](std::string_view piece) {
                if (!streamed) {
                    whole.append(piece);
                    return true;
                }
                // Read as it arrives: a server may keep the stream open after it answered.
                for (const ServerSentEvent& event : events.feed(piece)) {
                    std::size_t start = 0;
                    while (start <= event.data.size()) {
                        std::size_t end = event.data.find('\n', start);
                        if (end == std::string::npos) {
                            end = event.data.size();
                        }
                        found = remoteAnswerIn(
                            std::string_view(event.data).substr(start, end - start), *id);
                        if (found) {
                            return false;
                        }
                        start = end + 1;
                    }
                }
                return true;
            },
            stop);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::cancelled) {
            throw Cancelled();
        }
        if (error.kind() == HttpError::Kind::tooLarge) {
            throw AppError::tooLarge();
        }
        throw;
    }
    if (status < 200 || status > 299) {
        throw AppError::http(status);
    }
    if (id && !streamed) {
        found = message(whole, *id);
    }
    return Reply{std::move(found)};
}

RemoteApp::Reply RemoteApp::post(const std::string& body, std::optional<std::int64_t> id,
                                 std::stop_token stop) {
    try {
        return post(body, id, false, stop);
    } catch (const AppError& error) {
        if (error.kind() != AppError::Kind::http || error.status() != 401) {
            throw;
        }
    }
    return post(body, id, true, stop);
}

Json RemoteApp::request(const std::string& method, const Json& params, std::stop_token stop,
                        bool afterLostSession) {
    std::int64_t id = 0;
    std::optional<std::string> carried;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        carried = sessionId_;
    }
    const std::string body =
        writeJson(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    Reply reply;
    try {
        reply = post(body, id, stop);
    } catch (const AppError& error) {
        // A server that lost the session answers 404 to it from then on: open a new one.
        if (afterLostSession || !carried || error.kind() != AppError::Kind::http ||
            error.status() != 404) {
            throw;
        }
        {
            std::lock_guard lock(mutex_);
            if (sessionId_ == carried) {
                sessionId_.reset();
            }
            started_ = false;
        }
        if (method != "initialize") {
            start(stop);
        }
        return request(method, params, stop, true);
    }
    if (!reply.message) {
        throw AppError::badReply();
    }
    const Json& message = *reply.message;
    if (const auto error = message.find("error"); error != message.end() && error->is_object()) {
        const auto text = error->find("message");
        throw AppError::failed(text != error->end() && text->is_string() ? text->get<std::string>()
                                                                         : method + " failed");
    }
    if (const auto result = message.find("result");
        result != message.end() && result->is_object()) {
        return *result;
    }
    return Json::object();
}

void RemoteApp::notify(const std::string& method, std::stop_token stop) {
    post(writeJson(Json{{"jsonrpc", "2.0"}, {"method", method}}), std::nullopt, stop);
}

void RemoteApp::start(std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        if (started_) {
            return;
        }
    }
    request("initialize",
            Json{{"protocolVersion", protocolVersion},
                 {"capabilities", Json::object()},
                 {"clientInfo", {{"name", "Tovin"}, {"version", "1"}}}},
            stop);
    notify("notifications/initialized", stop);
    std::lock_guard lock(mutex_);
    started_ = true;
}

std::vector<AppToolInfo> RemoteApp::listTools(std::stop_token stop) {
    start(stop);
    const Json result = request("tools/list", Json::object(), stop);
    std::vector<AppToolInfo> tools;
    const auto listed = result.find("tools");
    if (listed == result.end() || !listed->is_array()) {
        return tools;
    }
    for (const Json& entry : *listed) {
        if (!entry.is_object()) {
            return {};
        }
    }
    for (const Json& entry : *listed) {
        if (std::optional<AppToolInfo> info = tool(entry)) {
            tools.push_back(std::move(*info));
        }
    }
    return tools;
}

std::string RemoteApp::call(const std::string& name, const std::string& arguments,
                            std::stop_token stop) {
    start(stop);
    Json given = tryParseJson(arguments).value_or(Json());
    if (!(given.is_object() || given.is_array())) {
        given = Json::object();
    }
    const Json result =
        request("tools/call", Json{{"name", name}, {"arguments", std::move(given)}}, stop);
    std::string answer = text(result);
    if (const auto isError = result.find("isError");
        isError != result.end() && isError->is_boolean() && isError->get<bool>()) {
        throw AppError::failed(text::prefix(answer, errorTextKept));
    }
    return answer;
}

std::optional<Json> RemoteApp::message(std::string_view body, std::int64_t id) {
    bool tooDeep = false;
    if (std::optional<Json> whole = codec::parseJsonShallow(body, tooDeep);
        whole && whole->is_object()) {
        if (tooDeep) {
            throw AppError::badReply();
        }
        return whole;
    }
    const std::string text = text::repairUtf8(body);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line = std::string_view(text).substr(start, end - start);
        if (line.starts_with("data:")) {
            if (std::optional<Json> found = remoteAnswerIn(line.substr(5), id)) {
                return found;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string RemoteApp::text(const Json& result) {
    std::string joined;
    bool any = false;
    if (const auto content = result.find("content");
        content != result.end() && content->is_array()) {
        for (const Json& item : *content) {
            if (!item.is_object()) {
                continue;
            }
            const auto type = item.find("type");
            const auto value = item.find("text");
            if (type != item.end() && *type == "text" && value != item.end() &&
                value->is_string()) {
                joined += (any ? "\n" : "") + value->get<std::string>();
                any = true;
            }
        }
    }
    if (!joined.empty()) {
        return joined;
    }
    if (const auto structured = result.find("structuredContent"); structured != result.end()) {
        try {
            return structured->dump();
        } catch (const Json::exception&) {
            return "";
        }
    }
    return "";
}

std::optional<AppToolInfo> RemoteApp::tool(const Json& entry) {
    const auto name = entry.find("name");
    if (name == entry.end() || !name->is_string()) {
        return std::nullopt;
    }
    AppToolInfo info{.name = name->get<std::string>()};
    const auto description = entry.find("description");
    info.description = description != entry.end() && description->is_string()
                           ? description->get<std::string>()
                           : info.name;
    info.schema = std::string(emptySchema);
    if (const auto schema = entry.find("inputSchema"); schema != entry.end()) {
        try {
            info.schema = schema->dump();
        } catch (const Json::exception&) {
        }
    }
    if (const auto annotations = entry.find("annotations");
        annotations != entry.end() && annotations->is_object()) {
        const auto hint = annotations->find("readOnlyHint");
        info.readOnly = hint != annotations->end() && hint->is_boolean() && hint->get<bool>();
    }
    return info;
}

}  // namespace tovin
