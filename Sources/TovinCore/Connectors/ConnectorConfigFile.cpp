#include "TovinCore/Connectors/ConnectorConfigFile.h"

#include <optional>
#include <string>
#include <system_error>

#include "TovinCore/Storage/UnreadableBackup.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::ConnectorConfigFile {

namespace {

bool holdsNothing(std::string_view bytes) {
    return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::optional<std::string> whyUnreadable(std::string_view bytes) {
    try {
        decode(bytes);
        return std::nullopt;
    } catch (const DecodingError& error) {
        return error.what();
    }
}

// Keeps `bytes` beside the file as every store keeps what it cannot read, and traces it. False
// when nothing could be kept.
bool keepUnreadable(const std::filesystem::path& path, std::string_view bytes,
                    const std::string& reason) {
    if (holdsNothing(bytes)) {
        return true;
    }
    // Backups of earlier versions were numbered "-2", "-3"…; they stay where they are, and the
    // same damage found again is not copied a second time.
    for (int number = 2; number <= unreadable::mostBackups; ++number) {
        try {
            if (files::readFile(path.string() + ".unreadable-" + std::to_string(number)) == bytes) {
                unreadable::trace("file", path.string(), reason,
                                  path.string() + ".unreadable-" + std::to_string(number),
                                  std::nullopt);
                return true;
            }
        } catch (const FileError&) {
        }
    }
    try {
        const std::string kept = unreadable::keep(
            path.string(),
            [&](const std::string& backup) -> std::optional<bool> {
                const auto existing = files::readFile(backup);
                if (!existing) {
                    return std::nullopt;
                }
                return *existing == bytes;
            },
            [&](const std::string& backup) { files::createFile(backup, bytes); });
        unreadable::trace("file", path.string(), reason, kept, std::nullopt);
        return true;
    } catch (const unreadable::KeepFailure& error) {
        unreadable::trace("file", path.string(), reason, std::nullopt, error.what());
        return false;
    }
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
    } catch (const DecodingError& error) {
        keepUnreadable(path, *bytes, error.what());
        return {};
    }
}

bool save(const std::filesystem::path& path, const std::vector<ConnectorConfig>& connectors) {
    try {
        const auto current = files::readFile(path);
        if (current) {
            const auto reason = whyUnreadable(*current);
            if (reason && !keepUnreadable(path, *current, *reason)) {
                return false;
            }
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
