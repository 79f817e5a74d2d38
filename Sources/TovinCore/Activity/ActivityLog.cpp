#include "TovinCore/Activity/ActivityLog.h"

#include <string>
#include <system_error>

#include "TovinCore/Activity/TaskActivity.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

// The entry's line, line feed included; throws EncodingError when it cannot be written as JSON.
std::string line(const ActivityEntry& entry) {
    std::string text = encodeJsonText(entry, CodecOptions{.dates = DateForm::iso8601},
                                      JsonStyle{.escapeSlashes = true});
    text.push_back('\n');
    return text;
}

}  // namespace

ActivityLog::ActivityLog(const Uuid& taskID, const std::filesystem::path& root)
    : file_(TaskActivity::file(taskID, root)) {}

void ActivityLog::add(const ActivityEntry& entry) {
    std::string bytes;
    try {
        bytes = line(entry);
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
