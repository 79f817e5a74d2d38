#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// Whose memory an entry belongs to: the person's, or one task's. The vector stores keep a scope
// as its key text ("person", or "task:" and the task id in upper case) and filter entries by it.
// A plain value.
//
// JSON: {"person": {}} or {"task": {"_0": "<id>"}}; an object with neither or both keys fails.
class MemoryScope {
  public:
    static MemoryScope person() { return MemoryScope(std::nullopt); }
    static MemoryScope task(Uuid id) { return MemoryScope(id); }

    // The scope a key text names; nothing for any other text. Exact: "Person" and "TASK:…" are
    // not keys, though the identifier after "task:" may be written in either case.
    static std::optional<MemoryScope> fromKey(std::string_view key);

    bool isPerson() const { return !task_; }
    // The task of a task scope; nothing for the person's.
    const std::optional<Uuid>& taskID() const { return task_; }

    std::string key() const;

    friend bool operator==(const MemoryScope&, const MemoryScope&) = default;

  private:
    explicit MemoryScope(std::optional<Uuid> task) : task_(task) {}

    std::optional<Uuid> task_;
};

template <>
struct Codec<MemoryScope> {
    static void encode(Json& out, const MemoryScope& value, const CodecOptions& options);
    static MemoryScope decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin

template <>
struct std::hash<tovin::MemoryScope> {
    std::size_t operator()(const tovin::MemoryScope& scope) const noexcept;
};
