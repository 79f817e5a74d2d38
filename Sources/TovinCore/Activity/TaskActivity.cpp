#include "TovinCore/Activity/TaskActivity.h"

#include <optional>
#include <string>

#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::TaskActivity {

std::filesystem::path defaultRoot() {
    return AppPaths::current().applicationSupport() / "Trajectories";
}

std::filesystem::path file(const Uuid& taskID, const std::filesystem::path& root) {
    return root / taskID.string() / fileName;
}

std::vector<ActivityEntry> read(const Uuid& taskID, const std::filesystem::path& root) {
    std::optional<std::string> bytes;
    try {
        bytes = files::readFile(file(taskID, root));
    } catch (const Error&) {
        return {};
    }
    if (!bytes) {
        return {};
    }
    const CodecOptions options{.dates = DateForm::iso8601};
    std::vector<ActivityEntry> entries;
    std::string_view rest = *bytes;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) {
            continue;
        }
        try {
            entries.push_back(decodeJsonText<ActivityEntry>(line, options));
        } catch (const std::exception&) {
            // A broken or half-written line; the others still count.
        }
    }
    return entries;
}

}  // namespace tovin::TaskActivity
