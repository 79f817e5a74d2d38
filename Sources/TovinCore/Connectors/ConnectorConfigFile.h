#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "TovinCore/Connectors/ConnectorConfig.h"

// The connector configuration file: a JSON array of ConnectorConfig objects, "Connectors.json" in
// Tovin's application-support folder, written pretty-printed with sorted keys and replaced in one
// step (0600).
//
// Reading is all or nothing: a file that does not parse, or whose array holds one element that
// does not decode, reads as no connectors at all. Because the next save would then replace the
// person's whole list with whatever is left, the unreadable bytes are first kept beside the file
// and traced as every store keeps what it cannot read ("Connectors.json.unreadable"; a later,
// different unreadable content goes to "Connectors.json.unreadable.2" and so on;
// UnreadableBackup.h), and a save never replaces a file it could neither read nor keep.
//
// Stateless; every call blocks on the file system. The hub serialises its own loads and saves.
namespace tovin::ConnectorConfigFile {

// Tovin/Connectors.json under the current application-support folder.
std::filesystem::path defaultPath();

// The configured connectors; empty when the file is missing or unreadable. Never throws.
std::vector<ConnectorConfig> load(const std::filesystem::path& path);

// Writes `connectors` in place of the file. Returns false, leaving the file as it is, when the
// current content could not be read or, being unreadable as a list, could not be kept first;
// any other failure to write is also false. Never throws.
bool save(const std::filesystem::path& path, const std::vector<ConnectorConfig>& connectors);

// The file's text for `connectors`, and the list back from a file's text (throws DecodingError).
std::string encode(const std::vector<ConnectorConfig>& connectors);
std::vector<ConnectorConfig> decode(std::string_view text);

}  // namespace tovin::ConnectorConfigFile
