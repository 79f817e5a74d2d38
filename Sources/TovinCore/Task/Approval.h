#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One risky action that waits for the person's yes.
struct Approval {
    enum class Kind { send, buy, delete_, post, submitPersonalData, internet, useChrome, change };

    Uuid id;
    Kind kind = Kind::send;
    std::string summary;               // one line saying what will happen
    std::vector<std::string> details;  // further lines; a "to:" line names where the action goes

    // The recipient or target named by the first "to:" line of the details that has something
    // after the prefix.
    std::optional<std::string> destination() const;

    static constexpr std::array<Kind, 8> allKinds{
        Kind::send,     Kind::buy,       Kind::delete_, Kind::post, Kind::submitPersonalData,
        Kind::internet, Kind::useChrome, Kind::change};
    static std::string_view settingsLabel(Kind kind);
    // Whether the person may answer once for all (a standing approval).
    static bool allowsAlways(Kind kind);

    friend bool operator==(const Approval&, const Approval&) = default;
};

template <>
struct EnumCases<Approval::Kind> {
    // `delete` is a keyword in C++; the case is stored by its name all the same.
    static constexpr std::array<std::string_view, 8> names{
        "send", "buy", "delete", "post", "submitPersonalData", "internet", "useChrome", "change"};
};

template <>
struct Codec<Approval> {
    static void encode(Json& out, const Approval& value, const CodecOptions& options);
    static Approval decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
