#pragma once

#include <filesystem>
#include <mutex>

#include "TovinCore/Activity/ActivityEntry.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// Appends a task's activity entries to its audit file, root/T/audit.jsonl (see TaskActivity).
// Each line is the entry as compact JSON with sorted keys, "/" written as "\/" and ISO-8601 dates
// in whole seconds, then a line feed:
//
//     {"actor":"assistant","date":"2025-03-09T10:11:12Z","outcome":"done","tool":"click"}
//
// The file is made on the first entry (its folder 0700 and the file 0600) and only ever grows.
// What the person typed into the task's sign-in card is masked in every line (TaskSecrets).
// No file stays open between entries.
//
// Threads: `add` may be called from any thread; calls on one log run one at a time, so its lines
// never interleave. The task runner keeps one log per task: two logs for the same file are not
// guarded against each other, beyond what appending at the end of the file gives.
class ActivityLog {
  public:
    // Touches no file.
    ActivityLog(const Uuid& taskID, const std::filesystem::path& root);
    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Appends the entry's line. Never fails: an entry that cannot be encoded or written is dropped.
    void add(const ActivityEntry& entry);

  private:
    const std::filesystem::path file_;
    const Uuid task_;  // whose sign-in values are masked (TaskSecrets)
    // Serialises the writes of this log. Held across the write on purpose: keeping one entry's
    // bytes together in the file is its whole job, and nothing else is ever done under it.
    std::mutex writing_;
};

}  // namespace tovin
