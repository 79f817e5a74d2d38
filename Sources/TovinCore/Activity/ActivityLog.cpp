#include "TovinCore/Activity/ActivityLog.h"

#include <string>
#include <system_error>

#include "TovinCore/Activity/TaskActivity.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

// The entry's line, line feed included, with what the person typed into the task's sign-in card
// masked; throws EncodingError when it cannot be written as JSON.
std::string line(const ActivityEntry& entry, const Uuid& task) {
    Json written = encodeJson(entry, CodecOptions{.dates = DateForm::iso8601});
    TaskSecrets::redact(written, task);
    std::string text = dumpJson(written, JsonStyle{.escapeSlashes = true});
    text.push_back('\n');
    return text;
}

}  // namespace

ActivityLog::ActivityLog(const Uuid& taskID, const std::filesystem::path& root)
    : file_(TaskActivity::file(taskID, root)), task_(taskID) {}

void ActivityLog::add(const ActivityEntry& entry) {
    std::string bytes;
    try {
        bytes = line(entry, task_);
    } catch (const std::exception&) {
        return;
    }

    std::lock_guard lock(writing_);
    try {
        files::appendToFile(file_, bytes);
    } catch (const std::exception&) {
        // An entry that cannot be written is dropped; the task goes on.
    }
}

}  // namespace tovin
