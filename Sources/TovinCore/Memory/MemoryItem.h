#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One remembered entry as the rest of the system sees it: a fact about the person, or the short
// record of an earlier task or conversation. The memory service lists and recalls them, the memory
// window shows and deletes them, and recall hands them to the planners. A plain value.
//
// JSON: {"id", "text", "source", "updated"}, all four required on reading; "updated" is a date in
// the options' form.
struct MemoryItem {
    // Who an entry came from; the person is the only source there is.
    enum class Source { you };

    Uuid id;
    std::string text;
    Source source = Source::you;
    Date updated;

    // True when the entry records a conversation or a task rather than a fact: recall leaves such
    // entries out of what it gives the planners.
    bool isConversation() const;

    // The source has one value only, so it takes no part.
    friend bool operator==(const MemoryItem& a, const MemoryItem& b) {
        return a.id == b.id && a.text == b.text && a.updated == b.updated;
    }
};

template <>
struct EnumCases<MemoryItem::Source> {
    static constexpr std::array<std::string_view, 1> names{"you"};
};

template <>
struct Codec<MemoryItem> {
    static void encode(Json& out, const MemoryItem& value, const CodecOptions& options);
    static MemoryItem decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
