#include "TovinInfer/Local/ServerAddress.h"

#include <nlohmann/json.hpp>

#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::ServerAddress {
namespace {

std::string_view serverTrimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool serverEndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The first line of what a server said that is not blank, cut where a person stops reading.
std::string serverLine(std::string_view text) {
    std::string line;
    for (std::size_t at = 0; at < text.size() && line.empty();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        line = text::trimWhitespaceAndNewlines(text.substr(at, end - at));
        at = end + 1;
    }
    constexpr std::size_t most = 160;
    if (line.size() > most) {
        std::size_t cut = most;
        // Never inside a character.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        line = text::trimWhitespaceAndNewlines(std::string_view(line).substr(0, cut)) + "\u2026";
    }
    return line;
}

}  // namespace

std::optional<Url> base(std::string_view address) {
    std::string text(serverTrimmed(address));
    if (text.empty()) {
        return std::nullopt;
    }
    if (text.find("://") == std::string::npos) {
        text = "http://" + text;
    }
    if (const auto cut = text.find_first_of("?#"); cut != std::string::npos) {
        text.resize(cut);
    }
    const std::size_t authority = text.find("://") + 3;
    const std::size_t pathStart = std::min(text.find('/', authority), text.size());
    std::string path = text.substr(pathStart);
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    for (const std::string_view tail : {"/chat/completions", "/models"}) {
        if (serverEndsWith(path, std::string("/v1") + std::string(tail))) {
            path.resize(path.size() - tail.size());
            break;
        }
    }
    if (serverEndsWith(path, "/v1")) {
        path.resize(path.size() - 3);
    }
    return Url::parse(text.substr(0, pathStart) + path + "/");
}

std::string endpoint(const Url& base, std::string_view path) {
    std::string text = base.string();
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text + std::string(path);
}

namespace {

// The part of an error reply that is the server's words: the message of a JSON error, else a web
// page's title, else the whole text.
std::string serverWords(std::string_view reply) {
    const std::string text = text::repairUtf8(reply);
    if (const auto json = tryParseJson(text); json && json->is_object()) {
        if (const auto error = json->find("error"); error != json->end()) {
            if (error->is_string()) {
                return error->get<std::string>();
            }
            if (error->is_object()) {
                if (const auto message = error->find("message");
                    message != error->end() && message->is_string()) {
                    return message->get<std::string>();
                }
            }
        }
        if (const auto detail = json->find("detail");
            detail != json->end() && detail->is_string()) {
            return detail->get<std::string>();
        }
    }
    if (const auto open = text.find("<title>"); open != std::string::npos) {
        const auto from = open + std::string_view("<title>").size();
        if (const auto close = text.find("</title>", from); close != std::string::npos) {
            return text.substr(from, close - from);
        }
    }
    return text;
}

}  // namespace

std::string said(std::string_view reply) {
    return serverLine(serverWords(reply));
}

std::string saidWhole(std::string_view reply) {
    const std::string words = serverWords(reply);
    std::string whole;
    bool space = false;
    for (const char c : words) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = !whole.empty();
            continue;
        }
        if (space) {
            whole += ' ';
            space = false;
        }
        whole += c;
    }
    return whole;
}

}  // namespace tovin::ServerAddress
