#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class UserDefaults;

// Which assistant (its family) each task was started or first followed up with, kept whole in
// the user defaults so that a reply after the person switched assistants can start a new task.
// Entries are never removed.
//
// Threads: the main thread only.
class TaskAssistants {
  public:
    static constexpr std::string_view defaultsKey = "tovin.taskAssistants";

    // Reads the stored map; one that is not an object of strings is ignored (the map starts
    // empty and the next record replaces it).
    explicit TaskAssistants(std::shared_ptr<UserDefaults> defaults);

    // Sets the task's family and writes the whole map back.
    void record(const std::string& family, const Uuid& task);
    std::optional<std::string> assistant(const Uuid& task) const;

  private:
    void put(const std::string& key, const std::string& family);

    std::shared_ptr<UserDefaults> defaults_;
    // The map as held: one per task, the task's id and the place of its family among the few
    // families, in the order of the ids; a day of many tasks costs a small pair each.
    std::vector<std::string> families_;
    std::vector<std::pair<Uuid, std::uint32_t>> byTask_;
    // Stored keys that are not an id as the app writes one, kept to be written back as read.
    std::map<std::string, std::string> others_;
};

}  // namespace tovin
