#include "TovinCore/Activity/ActivityLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "TovinCore/Activity/TaskActivity.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

// Writes all of `bytes`, resuming after a partial write or a signal, until the system refuses.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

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
    std::error_code missing;
    if (!std::filesystem::exists(file_, missing)) {
        try {
            files::createPrivateDirectories(file_.parent_path());
        } catch (const std::exception&) {
            // Opening the file below fails then, and drops the entry.
        }
    }
    // O_APPEND puts every write at the end of the file as it is at that moment, so a reader (or a
    // stray second log) never sees our bytes land in the middle of another line.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    writeAll(fd, bytes);
    ::close(fd);
}

}  // namespace tovin
