#include "TovinDaemon/Tasks/TrajectoryLog.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "TovinCore/Activity/TaskActivity.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CardNumber.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStepsFileName = "steps.jsonl";
constexpr std::size_t kMostBullets = 8;

FileError trajectoryFileError(const std::string& what, const fs::path& path, int code) {
    const std::error_code error(code, std::generic_category());
    return FileError(what + " " + path.string() + ": " + error.message(), path, error);
}

// A field nobody can tell (the keyboard focus, or a target with neither role nor label) may be
// a password field as well as any other, so it is treated as one. A spin button's role holds
// "pin" but names a number field, not a PIN.
bool looksSecure(const std::optional<ActionTarget>& target) {
    if (!target || (!target->role && !target->label)) {
        return true;
    }
    for (const auto* text : {&target->role, &target->label}) {
        if (!*text) {
            continue;
        }
        const std::string lower = text::lowercased(**text);
        if (text == &target->role && lower == "spin button") {
            continue;
        }
        for (const std::string_view word : {"password", "secure", "pin", "otp"}) {
            if (lower.find(word) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

std::string bullets(std::string_view text) {
    const std::size_t count = std::min(text::characterCount(text), kMostBullets);
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += "\u2022";
    }
    return result;
}

void writeAllTrajectory(int descriptor, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw trajectoryFileError("Could not write", path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

fs::path TrajectoryLog::defaultRoot() {
    return TaskActivity::defaultRoot();
}

TrajectoryLog::TrajectoryLog(const Uuid& taskID, const fs::path& root)
    : folder_(root / taskID.string()), task_(taskID) {
    files::createPrivateDirectories(folder_);
    const fs::path steps = folder_ / kStepsFileName;
    descriptor_ = ::open(steps.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor_ < 0) {
        throw trajectoryFileError("Could not open", steps, errno);
    }
}

TrajectoryLog::~TrajectoryLog() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void TrajectoryLog::append(TrajectoryEntry entry, const std::optional<Bytes>& screenshot) {
    append(std::move(entry), false, screenshot);
}

void TrajectoryLog::append(TrajectoryEntry entry, bool secureTarget,
                           const std::optional<Bytes>& screenshot) {
    if (entry.action) {
        entry.action = redacted(*entry.action, secureTarget);
    }
    std::lock_guard lock(mutex_);
    if (descriptor_ < 0) {
        return;
    }
    if (screenshot) {
        const bool jpeg =
            screenshot->size() >= 2 && (*screenshot)[0] == 0xFF && (*screenshot)[1] == 0xD8;
        std::string name = pictureName(entry.step, jpeg ? "jpeg" : "png");
        files::writeAtomically(folder_ / name,
                               std::string_view(reinterpret_cast<const char*>(screenshot->data()),
                                                screenshot->size()));
        entry.screenshot = std::move(name);
    }
    writeLine(entry);
}

void TrajectoryLog::appendLater(TrajectoryEntry entry, bool secureTarget,
                                const std::shared_ptr<LookPicture>& picture) {
    if (!picture) {
        append(std::move(entry), secureTarget, std::nullopt);
        return;
    }
    // Mostly there already: the step's action took longer than the picture.
    if (const auto taken = picture->taken()) {
        append(std::move(entry), secureTarget, *taken);
        return;
    }
    if (entry.action) {
        entry.action = redacted(*entry.action, secureTarget);
    }
    const std::string name = pictureName(entry.step, picture->format());
    {
        std::lock_guard lock(mutex_);
        if (descriptor_ < 0) {
            return;
        }
        entry.screenshot = name;
        writeLine(entry);
    }
    picture->take([path = folder_ / name](const std::optional<Bytes>& bytes) {
        if (!bytes) {
            return;
        }
        try {
            files::writeAtomically(
                path,
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        } catch (const std::exception&) {
            // The trajectory is a record for later; a picture it could not keep ends nothing.
        }
    });
}

std::string TrajectoryLog::pictureName(std::int64_t step, std::string_view format) {
    return fmt::format("{:04d}.{}", step, format == "jpeg" ? "jpg" : "png");
}

void TrajectoryLog::writeLine(TrajectoryEntry& entry) {
    Json written = encodeJson(entry, CodecOptions{.dates = DateForm::iso8601});
    // What the person typed into a sign-in card, in the page's address or anywhere else.
    TaskSecrets::redact(written, task_);
    std::string line = dumpJson(written, JsonStyle{.escapeSlashes = true});
    line.push_back('\n');
    writeAllTrajectory(descriptor_, line, folder_ / kStepsFileName);
}

void TrajectoryLog::close() {
    std::lock_guard lock(mutex_);
    if (descriptor_ < 0) {
        return;
    }
    const int descriptor = std::exchange(descriptor_, -1);
    if (::close(descriptor) != 0) {
        throw trajectoryFileError("Could not close", folder_ / kStepsFileName, errno);
    }
}

ComputerAction TrajectoryLog::redacted(const ComputerAction& action, bool secureTarget) {
    if (const auto* type = action.as<ComputerAction::Type>()) {
        if (!secureTarget && !looksSecure(type->into) && !text::isCardNumber(type->text)) {
            return action;
        }
        return ComputerAction::Type{bullets(type->text), type->into};
    }
    if (const auto* fill = action.as<ComputerAction::Fill>()) {
        ComputerAction::Fill blanked = *fill;
        for (auto& value : blanked.values) {
            if (secureTarget || looksSecure(value.target) || text::isCardNumber(value.text)) {
                value.text = bullets(value.text);
            }
        }
        return blanked;
    }
    return action;
}

}  // namespace tovin
