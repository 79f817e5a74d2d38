#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinDaemon/Tasks/TrajectoryEntry.h"
#include "TovinDaemon/Tasks/TrajectorySink.h"
#include "TovinPlatform/Core/Bytes.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// The step-by-step record of one run of a task, in root/T (T the task id's text):
//   steps.jsonl   one entry per line: compact JSON, keys sorted at every depth, dates as
//                 whole-second ISO-8601 UTC, absent fields left out;
//   NNNN.png      the step's picture, named by its step number ("%04d.png", or "%04d.jpg" for a
//                 JPEG);
//   audit.jsonl   the task's activity log, written beside it by ActivityLog.
// Files are 0600 and folders 0700. Text typed into fields that look like passwords, PINs or
// one-time codes, or into a field nobody can tell, is blanked before it is written, and every
// value the person gave the task's sign-in card is masked wherever it stands (TaskSecrets).
//
// Threads: any thread may call; one mutex per log keeps one step's picture and line together, so
// lines never interleave. One log belongs to one run of one task.
class TrajectoryLog : public TrajectorySink {
  public:
    // Where every task's trajectory lies: the folder that also holds the audit files.
    static std::filesystem::path defaultRoot();

    // Makes root/T with its missing parents and opens steps.jsonl for appending (creating it),
    // so that a log opened again for the same task adds after the lines already there. Throws
    // FileError.
    TrajectoryLog(const Uuid& taskID, const std::filesystem::path& root);
    ~TrajectoryLog() override;
    TrajectoryLog(const TrajectoryLog&) = delete;
    TrajectoryLog& operator=(const TrajectoryLog&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // Writes the screenshot, when given (replacing one of the same step), then the entry's line
    // with its action redacted. A failed picture write throws FileError before any line is
    // written; an entry JSON cannot hold throws EncodingError. After close() nothing is written.
    void append(TrajectoryEntry entry, const std::optional<Bytes>& screenshot = std::nullopt);
    // The same; with `secureTarget`, all text the action types or fills is blanked, whatever
    // its target looks like.
    void append(TrajectoryEntry entry, bool secureTarget,
                const std::optional<Bytes>& screenshot) override;
    // The entry's line at once, naming its picture; the picture's file when it is there (even
    // after close(): the line already names it). A picture that could not be taken leaves the
    // name without a file.
    void appendLater(TrajectoryEntry entry, bool secureTarget,
                     const std::shared_ptr<LookPicture>& picture) override;

    // The file name of step `step`'s picture in `format` ("jpeg" or "png").
    static std::string pictureName(std::int64_t step, std::string_view format);

    // Closes steps.jsonl; later appends write nothing. Throws FileError when closing fails.
    void close();

    // The action with secret text blanked: what a `type` or a `fill` puts into a field whose role
    // or label mentions "password", "secure", "pin" or "otp" (any case, anywhere in it; the role
    // "spin button" does not), or into a field with neither role nor label (the keyboard focus
    // included), and any text that reads as a payment card's number, becomes one "•" per
    // character, at most 8. Every other action comes back unchanged.
    static ComputerAction redacted(const ComputerAction& action, bool secureTarget = false);

  private:
    void writeLine(TrajectoryEntry& entry);

    std::filesystem::path folder_;
    Uuid task_;
    std::mutex mutex_;
    int descriptor_ = -1;  // steps.jsonl; -1 once closed
};

}  // namespace tovin
