#pragma once

#include <optional>
#include <string>

namespace tovin {

// How the connect card offers to connect an app a task asked for: a field for a key (with the
// page that says where to get one, when the app has such a page), a sign-in button, a button that
// allows the desktop access the app needs, or nothing (the app cannot be connected from the
// card). A plain value; the app connector decides it, the card shows it.
struct ConnectWay {
    enum class Kind { key, signIn, allow, unavailable };

    Kind kind = Kind::unavailable;
    std::optional<std::string> help;  // key only: a web address

    static ConnectWay key(std::optional<std::string> help) { return {Kind::key, std::move(help)}; }
    static ConnectWay signIn() { return {Kind::signIn, std::nullopt}; }
    static ConnectWay allow() { return {Kind::allow, std::nullopt}; }
    static ConnectWay unavailable() { return {Kind::unavailable, std::nullopt}; }

    friend bool operator==(const ConnectWay&, const ConnectWay&) = default;
};

}  // namespace tovin
