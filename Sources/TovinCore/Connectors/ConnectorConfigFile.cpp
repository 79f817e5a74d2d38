#include "TovinCore/Connectors/ConnectorConfigFile.h"

#include <optional>
#include <string>
#include <system_error>

#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::ConnectorConfigFile {

namespace {

// Enough for every real mishap; beyond it the oldest copies are what matters.
constexpr int kMaxBackups = 20;

std::filesystem::path backupPath(const std::filesystem::path& path, int number) {
    std::filesystem::path backup = path;
    backup += number == 1 ? ".unreadable" : ".unreadable-" + std::to_string(number);
    return backup;
}

bool holdsNothing(std::string_view bytes) {
    return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool decodes(std::string_view bytes) {
    try {
        decode(bytes);
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

// Keeps `bytes` in the first backup that already holds them or is still free; an earlier backup
// with other content is never replaced. False when nothing could be kept.
bool keepUnreadable(const std::filesystem::path& path, std::string_view bytes) {
    if (holdsNothing(bytes)) {
        return true;
    }
    for (int number = 1; number <= kMaxBackups; ++number) {
        const auto backup = backupPath(path, number);
        try {
            const auto existing = files::readFile(backup);
            if (existing) {
                if (*existing == bytes) {
                    return true;
                }
                continue;
            }
            files::createFile(backup, bytes);
            return true;
        } catch (const FileError&) {
            // Taken meanwhile, or not readable: never touch it, try the next name.
        }
    }
    return false;
}

}  // namespace

std::filesystem::path defaultPath() {
    return AppPaths::current().applicationSupport() / "Connectors.json";
}

std::string encode(const std::vector<ConnectorConfig>& connectors) {
    // nlohmann's objects keep their keys sorted; slashes are escaped as Foundation's encoder does.
    return dumpJson(encodeJson(connectors), JsonStyle{.pretty = true, .escapeSlashes = true});
}

std::vector<ConnectorConfig> decode(std::string_view text) {
    return decodeJsonText<std::vector<ConnectorConfig>>(text);
}

std::vector<ConnectorConfig> load(const std::filesystem::path& path) {
    std::optional<std::string> bytes;
    try {
        bytes = files::readFile(path);
    } catch (const FileError&) {
        return {};
    }
    if (!bytes) {
        return {};
    }
    try {
        return decode(*bytes);
    } catch (const DecodingError&) {
        keepUnreadable(path, *bytes);
        return {};
    }
}

bool save(const std::filesystem::path& path, const std::vector<ConnectorConfig>& connectors) {
    try {
        const auto current = files::readFile(path);
        if (current && !decodes(*current) && !keepUnreadable(path, *current)) {
            return false;
        }
        const std::string text = encode(connectors);
        files::createPrivateDirectories(path.parent_path());
        files::writeAtomically(path, text);
        return true;
    } catch (const Error&) {
        // FileError from the file system, EncodingError cannot happen for these records.
        return false;
    }
}

}  // namespace tovin::ConnectorConfigFile
