#include "TovinCore/Memory/MemoryScope.h"

#include <array>

#include "TovinCore/Actions/HashBuilder.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

constexpr std::string_view personKey = "person";
constexpr std::string_view taskKeyPrefix = "task:";
constexpr std::array<std::string_view, 2> memoryScopeCases{"person", "task"};

}  // namespace

std::optional<MemoryScope> MemoryScope::fromKey(std::string_view key) {
    if (key == personKey) {
        return person();
    }
    if (key.starts_with(taskKeyPrefix)) {
        if (auto id = Uuid::parse(key.substr(taskKeyPrefix.size()))) {
            return task(*id);
        }
    }
    return std::nullopt;
}

std::string MemoryScope::key() const {
    return task_ ? std::string(taskKeyPrefix) + task_->string() : std::string(personKey);
}

void Codec<MemoryScope>::encode(Json& out, const MemoryScope& value, const CodecOptions& options) {
    if (const auto& id = value.taskID()) {
        UnionWriter(out, "task", options).payload().required("_0", *id);
    } else {
        UnionWriter(out, "person", options);
    }
}

MemoryScope Codec<MemoryScope>::decode(const Json& in, const CodecOptions& options) {
    UnionReader reader(in, memoryScopeCases, options);
    if (reader.caseIndex() == 0) {
        return MemoryScope::person();
    }
    return MemoryScope::task(reader.payload().required<Uuid>("_0"));
}

}  // namespace tovin

std::size_t std::hash<tovin::MemoryScope>::operator()(
    const tovin::MemoryScope& scope) const noexcept {
    tovin::HashBuilder builder;
    if (const auto& id = scope.taskID()) {
        builder.add(1).add(std::hash<tovin::Uuid>{}(*id));
    } else {
        builder.add(0);
    }
    return builder.value();
}
