#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace tovin {

// A URL kept in its text form, with its parts found once on parsing (RFC 3986). Only valid
// reference text parses: no spaces, no bare non-ASCII, no broken percent escapes. A file URL is
// "file://" followed by the percent-encoded path.
class Url {
  public:
    Url() = default;

    static std::optional<Url> parse(std::string_view text);
    // Like parse, but first percent-encodes spaces, non-ASCII bytes and other characters that may
    // not stand in a URL (what a person or a page writes is often such text).
    static std::optional<Url> parseLenient(std::string_view text);
    // A file URL for an absolute path; a relative path is made absolute against the current folder.
    static Url fromFilePath(std::string_view path);

    const std::string& string() const { return text_; }
    bool isEmpty() const { return text_.empty(); }
    bool isAbsolute() const { return !scheme_.empty(); }
    // The scheme in lower case ("https"), empty for a relative reference.
    const std::string& scheme() const { return scheme_; }
    bool isFile() const { return scheme_ == "file"; }
    bool hasAuthority() const { return hasAuthority_; }
    // The host as written, without brackets around an IPv6 literal; empty when there is none.
    const std::string& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    const std::string& path() const { return path_; }  // percent-encoded, as written
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    // The decoded path of a file URL (empty when the URL is not a file URL or does not decode).
    std::string filePath() const;
    // The last component of the decoded path.
    std::string lastPathComponent() const;
    // Where a browser says the page comes from: the scheme, "://", the host in the form a browser
    // connects to (text::canonicalHost; an IPv6 literal in brackets) and ":" with the port unless
    // it is the scheme's default ("https://portal.example.com", "http://127.0.0.1:8766"). Empty
    // without a scheme or a host.
    std::string origin() const;

    friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }
    friend auto operator<=>(const Url& a, const Url& b) { return a.text_ <=> b.text_; }

  private:
    std::string text_;
    std::string scheme_;
    bool hasAuthority_ = false;
    std::string host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace tovin
