#include "TovinCore/Reporting/TovinNews.h"

#include <nlohmann/json.hpp>

#include <chrono>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Updates/BuildInfo.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

constexpr std::size_t longestAddress = 254;
constexpr auto requestTimeout = std::chrono::seconds(60);
constexpr auto sessionTimeout = std::chrono::seconds(15);

// `base` with `component` as one more path component, before any query or fragment.
std::string appendingPathComponent(const std::string& base, std::string_view component) {
    const std::size_t cut = base.find_first_of("?#");
    std::string path = base.substr(0, cut);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += component;
    if (cut != std::string::npos) {
        path += base.substr(cut);
    }
    return path;
}

}  // namespace

// ---- Failure -----------------------------------------------------------------------------------

TovinNews::Failure::Failure(Kind kind, std::string serverText)
    : Error(kind == Kind::offline ? loc("Tovin couldn\u2019t reach the internet. Try again later.")
                                  : loc("That didn\u2019t work. Check the address and try again.")),
      kind_(kind),
      serverText_(std::move(serverText)) {}

TovinNews::Failure TovinNews::Failure::server(std::string text) {
    return Failure(Kind::server, std::move(text));
}

TovinNews::Failure TovinNews::Failure::invalidAddress() {
    return Failure(Kind::invalidAddress, {});
}

TovinNews::Failure TovinNews::Failure::offline() {
    return Failure(Kind::offline, {});
}

// ---- The client --------------------------------------------------------------------------------

// The reply's keys that count; a key with a value of another type counts as missing.
struct TovinNews::Reply {
    std::optional<bool> ok;
    std::optional<bool> confirm;
    std::optional<std::string> status;
    std::optional<std::string> error;

    static Reply read(const std::string& body) {
        Reply reply;
        const Json parsed = tryParseJson(body).value_or(Json());
        if (!parsed.is_object()) {
            return reply;  // an empty object
        }
        const auto flag = [&](const char* key) -> std::optional<bool> {
            const auto found = parsed.find(key);
            return found != parsed.end() && found->is_boolean() ? std::optional(found->get<bool>())
                                                                : std::nullopt;
        };
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const auto found = parsed.find(key);
            return found != parsed.end() && found->is_string()
                       ? std::optional(found->get<std::string>())
                       : std::nullopt;
        };
        reply.ok = flag("ok");
        reply.confirm = flag("confirm");
        reply.status = text("status");
        reply.error = text("error");
        return reply;
    }
};

TovinNews::TovinNews(std::shared_ptr<UserDefaults> defaults,
                     std::shared_ptr<const HttpClient> client)
    : defaults_(std::move(defaults)), client_(std::move(client)) {}

TovinNews::~TovinNews() = default;

std::shared_ptr<const HttpClient> TovinNews::makeClient() {
    HttpClient::Options options;
    options.idleTimeout = sessionTimeout;
    return std::make_shared<const HttpClient>(std::move(options));
}

TovinNews& TovinNews::shared() {
    static TovinNews news(UserDefaults::standard(), makeClient());
    return news;
}

std::optional<Url> TovinNews::base() const {
    return Url::parse(defaults_->string(std::string(baseKey)).value_or(std::string(defaultBase)));
}

std::optional<std::string> TovinNews::joined() const {
    return defaults_->string(std::string(joinedKey));
}

void TovinNews::setJoined(const std::optional<std::string>& address) const {
    if (address) {
        defaults_->trySet(std::string(joinedKey), *address);
    } else {
        defaults_->tryRemove(std::string(joinedKey));
    }
}

TovinNews::Reply TovinNews::send(std::string_view path, const Json& body,
                                 std::stop_token stop) const {
    const std::optional<Url> address = base();
    if (!address) {
        throw Failure::offline();  // nowhere to send it: the request cannot go out
    }
    HttpRequest request;
    request.method = "POST";
    request.url = appendingPathComponent(address->string(), path);
    request.headers.set("Content-Type", "application/json");
    request.body = dumpJson(body);
    request.totalTimeout = requestTimeout;
    try {
        return Reply::read(client_->send(request, std::move(stop)).body);
    } catch (const HttpError&) {
        throw Failure::offline();
    }
}

TovinNews::Status TovinNews::subscribe(std::string_view email, Source source,
                                       std::string_view consentText, std::string_view language,
                                       const std::optional<std::string>& version,
                                       std::stop_token stop) const {
    const std::string address = text::trimWhitespaceAndNewlines(email);
    if (!isValid(address)) {
        throw Failure::invalidAddress();
    }
    Json body = {{"email", address},
                 {"source", std::string(caseName(source))},
                 {"consent", std::string(consentText)},
                 {"language", std::string(language)}};
    if (version) {
        body["version"] = *version;
    }
    const Reply reply = send("subscribe", body, std::move(stop));
    if (reply.ok != true) {
        throw Failure::server(reply.error.value_or(""));
    }
    setJoined(text::lowercased(address));
    return reply.confirm == true && reply.status == "pending" ? Status::checkInbox : Status::joined;
}

void TovinNews::leave(std::stop_token stop) const {
    const std::optional<std::string> address = joined();
    if (!address) {
        return;
    }
    const Reply reply = send("leave", Json{{"email", *address}}, std::move(stop));
    if (reply.ok != true) {
        throw Failure::server(reply.error.value_or(""));
    }
    setJoined(std::nullopt);
}

// ---- Values ------------------------------------------------------------------------------------

bool TovinNews::isValid(std::string_view address) {
    static const text::Regex shape("[^\\s@]+@[^\\s@]+\\.[^\\s@]{2,}");
    const std::string trimmed = text::trimWhitespaceAndNewlines(address);
    return text::characterCount(trimmed) <= longestAddress && shape.fullMatch(trimmed);
}

std::string TovinNews::language(std::optional<std::string_view> firstPreferred) {
    if (firstPreferred) {
        const std::string_view code = firstPreferred->substr(0, 2);
        for (const std::string_view offered : {"en", "it", "es", "fr"}) {
            if (code == offered) {
                return std::string(code);
            }
        }
    }
    return "en";
}

std::string TovinNews::language() {
    return language(interfaceLanguage());
}

std::optional<std::string> TovinNews::version() {
    return BuildInfo::main().shortVersion;
}

}  // namespace tovin
