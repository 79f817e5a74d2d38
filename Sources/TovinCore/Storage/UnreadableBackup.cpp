#include "TovinCore/Storage/UnreadableBackup.h"

#include <nlohmann/json.hpp>

#include <exception>

#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Files/ProblemLog.h"

namespace tovin::unreadable {

std::string backupName(std::string_view name, int number) {
    std::string backup(name);
    backup += ".unreadable";
    if (number > 1) {
        backup += "." + std::to_string(number);
    }
    return backup;
}

std::string keep(std::string_view name,
                 const std::function<std::optional<bool>(const std::string&)>& holds,
                 const std::function<void(const std::string&)>& create) {
    std::string lastFailure = "every backup name holds other content";
    for (int number = 1; number <= mostBackups; ++number) {
        const std::string backup = backupName(name, number);
        try {
            if (const auto same = holds(backup)) {
                if (*same) {
                    return backup;  // this very content was kept before
                }
                continue;
            }
            create(backup);
            return backup;
        } catch (const std::exception& error) {
            // Taken meanwhile, or not readable: never touch it, try the next name.
            lastFailure = error.what();
        }
    }
    throw KeepFailure("No backup of “" + std::string(name) + "” could be made: " + lastFailure);
}

void trace(std::string_view what, std::string_view name, std::string_view reason,
           const std::optional<std::string>& keptAs,
           const std::optional<std::string>& backupFailure) {
    // Also in release builds, where the trace is off: the problem log a person can send.
    ProblemLog::write(
        "The stored " + std::string(what) + " \u201c" + std::string(name) +
        "\u201d could not be read (" + std::string(reason) + "); " +
        (keptAs ? "kept as " + *keptAs : "not kept aside: " + backupFailure.value_or("no reason")) +
        ".");
    const std::string kind = "storage." + std::string(what) + ".unreadable";
    Trace::event(kind, [&] {
        Json fields{{"name", name}, {"reason", reason}};
        if (keptAs) {
            fields["keptAs"] = *keptAs;
        }
        if (backupFailure) {
            fields["backupFailure"] = *backupFailure;
        }
        return fields;
    });
}

}  // namespace tovin::unreadable
