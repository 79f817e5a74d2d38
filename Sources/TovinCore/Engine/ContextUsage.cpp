#include "TovinCore/Engine/ContextUsage.h"

#include "TovinPlatform/Text/NumberLocale.h"

#include <algorithm>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

std::int64_t ContextUsage::operator[](Part part) const {
    switch (part) {
        case Part::instructions:
            return instructions;
        case Part::skills:
            return skills;
        case Part::tools:
            return tools;
        case Part::apps:
            return apps;
        case Part::memory:
            return memory;
        case Part::conversation:
            return conversation;
    }
    return 0;
}

std::int64_t ContextUsage::used() const {
    return instructions + skills + tools + apps + memory + conversation;
}

std::optional<double> ContextUsage::fraction() const {
    if (!limit) {
        return std::nullopt;
    }
    const double window = static_cast<double>(std::max<std::int64_t>(*limit, 1));
    return std::min(1.0, static_cast<double>(used()) / window);
}

std::int64_t ContextUsage::units(std::int64_t characters) {
    return (characters + 2) / 3;
}

std::int64_t ContextUsage::words(std::int64_t tokens) {
    return tokens * 3 / 4;
}

std::string ContextUsage::short_(std::int64_t tokens) {
    return short_(tokens, text::numberLocaleName());
}

std::string ContextUsage::short_(std::int64_t tokens, std::string_view localeName) {
    if (tokens <= 999) {
        return std::to_string(tokens);
    }
    if (tokens >= 10000) {
        // Halves away from zero, without the overflow of adding 500 first.
        return std::to_string(tokens / 1000 + (tokens % 1000 >= 500 ? 1 : 0)) + "K";
    }
    // At most one decimal, rounded half to even as a number formatter does, worked out on the
    // integer so that binary fractions cannot change the text; then written whole by the locale,
    // whose digits may not be ASCII ones.
    std::int64_t tenths = tokens / 100;
    const std::int64_t rest = tokens % 100;
    if (rest > 50 || (rest == 50 && tenths % 2 == 1)) {
        ++tenths;
    }
    return text::formatNumber(static_cast<double>(tenths) / 10.0, 1, localeName) + "K";
}

std::string ContextUsage::tokens(std::int64_t count) {
    return formatText(loc("%@ tokens"), {short_(count)});
}

void Codec<ContextUsage>::encode(Json& out, const ContextUsage& value,
                                 const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("instructions", value.instructions);
    w.required("skills", value.skills);
    w.required("tools", value.tools);
    w.required("apps", value.apps);
    w.required("memory", value.memory);
    w.required("conversation", value.conversation);
    w.optional("limit", value.limit);
}

ContextUsage Codec<ContextUsage>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return ContextUsage{
        .instructions = r.required<std::int64_t>("instructions"),
        .skills = r.required<std::int64_t>("skills"),
        .tools = r.required<std::int64_t>("tools"),
        .apps = r.required<std::int64_t>("apps"),
        .memory = r.required<std::int64_t>("memory"),
        .conversation = r.required<std::int64_t>("conversation"),
        .limit = r.optional<std::int64_t>("limit"),
    };
}

}  // namespace tovin
