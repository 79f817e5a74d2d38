#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// What a store does with content it cannot read before anything may replace it: the content is
// kept aside under a backup name, never over an earlier backup that holds something else, and the
// failure goes to the trace. The database's documents and the app's JSON files share this rule and
// its names: "<name>.unreadable", then "<name>.unreadable.2", ".3"… up to `mostBackups`.
//
// Stateless; the caller serialises the store's reads and writes around a call.
namespace tovin::unreadable {

inline constexpr int mostBackups = 20;

// The backup name with this number (1 for the first).
std::string backupName(std::string_view name, int number);

// Keeps the unreadable content of `name` under the first backup name that holds it already or is
// free, and returns that name. `holds(backup)` answers none for a free name, else whether it holds
// this very content; `create(backup)` writes the content there and throws when it cannot (a name
// taken meanwhile is skipped). Throws KeepFailure when every name is taken by other content or
// cannot be written.
std::string keep(std::string_view name,
                 const std::function<std::optional<bool>(const std::string& backup)>& holds,
                 const std::function<void(const std::string& backup)>& create);

class KeepFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Writes the trace event of one unreadable store ("storage.document.unreadable" for `what`
// "document", "storage.file.unreadable" for "file"): its name, why it did not read, and where it
// was kept or why it could not be.
void trace(std::string_view what, std::string_view name, std::string_view reason,
           const std::optional<std::string>& keptAs,
           const std::optional<std::string>& backupFailure);

}  // namespace tovin::unreadable
