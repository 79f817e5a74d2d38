#include "TovinPlatform/Files/ProblemLog.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::ProblemLog {
namespace {

std::mutex& problemLogMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::filesystem::path file() {
    return AppPaths::current().logs() / fileName;
}

void write(std::string_view line) {
    try {
        std::string text = Date::now().iso8601() + " ";
        for (const char c : line) {
            text += c == '\n' || c == '\r' ? ' ' : c;
        }
        text += '\n';
        const std::filesystem::path log = file();
        std::lock_guard lock(problemLogMutex());
        struct stat status {};
        if (::stat(log.c_str(), &status) == 0 &&
            static_cast<std::uintmax_t>(status.st_size) + text.size() > mostBytes) {
            const std::string older = log.string() + ".1";
            std::rename(log.c_str(), older.c_str());
        }
        files::appendToFile(log, text, 0600);
    } catch (...) {
        // A log that cannot be written must never be a failure of its own.
    }
}

}  // namespace tovin::ProblemLog
