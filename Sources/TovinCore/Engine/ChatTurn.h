#pragma once

#include <array>
#include <string>
#include <string_view>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One message of a plain chat (the conversation an InferenceEngine completes).
struct ChatTurn {
    enum class Role { system, user, assistant };

    Role role = Role::user;
    std::string content;

    friend bool operator==(const ChatTurn&, const ChatTurn&) = default;
};

template <>
struct EnumCases<ChatTurn::Role> {
    static constexpr std::array<std::string_view, 3> names{"system", "user", "assistant"};
};

template <>
struct Codec<ChatTurn> {
    static void encode(Json& out, const ChatTurn& value, const CodecOptions& options);
    static ChatTurn decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
