#include "TovinPlatform/Core/Url.h"

#include <cctype>
#include <filesystem>

#include "TovinPlatform/Text/HostName.h"

namespace tovin {

namespace {

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

bool isUnreserved(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
           c == '~';
}

bool isReserved(char c) {
    static constexpr std::string_view reserved = ":/?#[]@!$&'()*+,;=";
    return reserved.find(c) != std::string_view::npos;
}

bool validCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size())
                return false;
            if (!isHex(text[i + 1]) || !isHex(text[i + 2]))
                return false;
            i += 2;
        } else if (!isUnreserved(c) && !isReserved(c)) {
            return false;
        }
    }
    return true;
}

std::string percentDecode(std::string_view text, bool& ok) {
    std::string out;
    out.reserve(text.size());
    ok = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                ok = false;
                return {};
            }
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty() || !validCharacters(text)) {
        return std::nullopt;
    }
    Url url;
    url.text_ = std::string(text);
    std::string_view rest = text;

    // scheme
    std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        std::isalpha(static_cast<unsigned char>(rest[0]))) {
        bool schemeOk = true;
        for (std::size_t i = 1; i < colon; ++i) {
            const char c = rest[i];
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
                schemeOk = false;
                break;
            }
        }
        if (schemeOk) {
            for (std::size_t i = 0; i < colon; ++i) {
                url.scheme_.push_back(
                    static_cast<char>(std::tolower(static_cast<unsigned char>(rest[i]))));
            }
            rest.remove_prefix(colon + 1);
        }
    }

    // fragment and query
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    // authority
    if (rest.substr(0, 2) == "//") {
        url.hasAuthority_ = true;
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        std::string_view portText;
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            url.host_ = std::string(authority.substr(1, close - 1));
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':')
                    return std::nullopt;
                portText = after.substr(1);
            }
        } else {
            const auto portColon = authority.rfind(':');
            if (portColon != std::string_view::npos) {
                portText = authority.substr(portColon + 1);
                authority = authority.substr(0, portColon);
            }
            url.host_ = std::string(authority);
            if (url.host_.find_first_of("[]") != std::string::npos)
                return std::nullopt;
        }
        if (!portText.empty()) {
            if (portText.size() > 5)
                return std::nullopt;
            int port = 0;
            for (char c : portText) {
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return std::nullopt;
                port = port * 10 + (c - '0');
            }
            if (port > 65535)
                return std::nullopt;
            url.port_ = port;
        }
    }
    url.path_ = std::string(rest);
    return url;
}

std::optional<Url> Url::parseLenient(std::string_view text) {
    std::string encoded;
    encoded.reserve(text.size());
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool goodEscape =
            c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]);
        if (goodEscape || (c != '%' && (isUnreserved(c) || isReserved(c)))) {
            encoded.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded.push_back('%');
            encoded.push_back(digits[byte >> 4]);
            encoded.push_back(digits[byte & 0x0F]);
        }
    }
    return parse(encoded);
}

Url Url::fromFilePath(std::string_view path) {
    std::filesystem::path p{std::string(path)};
    if (p.is_relative()) {
        std::error_code ignored;
        p = std::filesystem::absolute(p, ignored);
    }
    const std::string plain = p.string();
    std::string text = "file://";
    static constexpr char digits[] = "0123456789ABCDEF";
    for (char c : plain) {
        // Keep what a path may hold unescaped; escape the rest, including '%', '?' and '#'.
        if (isUnreserved(c) || c == '/' || c == '!' || c == '$' || c == '&' || c == '\'' ||
            c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' ||
            c == ':' || c == '@') {
            text.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            text.push_back('%');
            text.push_back(digits[byte >> 4]);
            text.push_back(digits[byte & 0x0F]);
        }
    }
    return *parse(text);
}

std::string Url::filePath() const {
    if (!isFile())
        return {};
    bool ok = false;
    std::string decoded = percentDecode(path_, ok);
    return ok ? decoded : std::string();
}

std::string Url::lastPathComponent() const {
    bool ok = false;
    std::string decoded = percentDecode(path_, ok);
    if (!ok)
        return {};
    while (decoded.size() > 1 && decoded.back() == '/')
        decoded.pop_back();
    const auto slash = decoded.rfind('/');
    return slash == std::string::npos ? decoded : decoded.substr(slash + 1);
}

std::string Url::origin() const {
    if (scheme_.empty() || host_.empty()) {
        return {};
    }
    const std::string host = text::canonicalHost(host_);
    std::string out = scheme_ + "://";
    out += host.find(':') == std::string::npos ? host : "[" + host + "]";
    const bool defaultPort = !port_ || (*port_ == 80 && (scheme_ == "http" || scheme_ == "ws")) ||
                             (*port_ == 443 && (scheme_ == "https" || scheme_ == "wss")) ||
                             (*port_ == 21 && scheme_ == "ftp");
    if (!defaultPort) {
        out += ":" + std::to_string(*port_);
    }
    return out;
}

}  // namespace tovin
