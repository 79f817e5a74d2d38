#include "TovinPlatform/Defaults/FileUserDefaults.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/DefaultsCodec.h"
#include "TovinPlatform/Defaults/UserDefaultsError.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {

namespace fs = std::filesystem;
using nlohmann::json;

struct FileUserDefaults::State {
    explicit State(fs::path path) : file(std::move(path)) {}

    const fs::path file;

    // Filled once, inside `loaded`; read-only afterwards.
    std::once_flag loaded;
    std::optional<std::error_code> unreadable;  // why the file must never be overwritten

    std::mutex mutex;
    json values = json::object();  // guarded by mutex
    std::uint64_t generation = 0;  // number of changes made; guarded by mutex
    std::uint64_t persisted = 0;   // the generation the file holds; guarded by mutex

    // Held across a whole write so that writes reach the disk one at a time, each carrying the
    // newest state. Taken before `mutex`, never after it.
    std::mutex writeMutex;
};

namespace {

std::string utcStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Keeps the content of a file that could not be parsed next to it, under a name that is never
// taken twice, so whatever the person had there can still be recovered by hand.
void keepBackup(const fs::path& file, const std::string& content) {
    const std::string stem = file.filename().string() + ".bad-" + utcStamp();
    for (int attempt = 1;; ++attempt) {
        const std::string name = attempt == 1 ? stem : fmt::format("{}-{}", stem, attempt);
        try {
            files::createFile(file.parent_path() / name, content, 0600);
            return;
        } catch (const FileError& error) {
            if (error.code() != std::errc::file_exists || attempt >= 100) {
                throw;
            }
        }
    }
}

}  // namespace

FileUserDefaults::FileUserDefaults()
    : FileUserDefaults(AppPaths::current().config() / fileName, json::object()) {}

FileUserDefaults::FileUserDefaults(fs::path file)
    : FileUserDefaults(std::move(file), json::object()) {}

FileUserDefaults::FileUserDefaults(fs::path file, const json& arguments)
    : UserDefaults(arguments), state_(std::make_unique<State>(std::move(file))) {}

FileUserDefaults::~FileUserDefaults() = default;

const fs::path& FileUserDefaults::file() const {
    return state_->file;
}

void FileUserDefaults::loadOnce() const {
    std::call_once(state_->loaded, [this] {
        State& state = *state_;
        std::optional<std::string> content;
        try {
            content = files::readFile(state.file);
        } catch (const FileError& error) {
            state.unreadable = error.code();
            return;
        }
        if (!content) {
            return;
        }
        try {
            json values = defaults_codec::decode(*content);
            std::lock_guard lock(state.mutex);
            state.values = std::move(values);
            return;
        } catch (const UserDefaultsError&) {
            // Not ours to repair: keep it aside and start afresh.
        }
        try {
            keepBackup(state.file, *content);
        } catch (const FileError& error) {
            // Without a backup, overwriting would destroy the only copy.
            state.unreadable = error.code();
        }
    });
}

std::optional<json> FileUserDefaults::load(const std::string& key) const {
    loadOnce();
    std::lock_guard lock(state_->mutex);
    if (const auto found = state_->values.find(key); found != state_->values.end()) {
        return *found;
    }
    return std::nullopt;
}

UserDefaults::StoreResult FileUserDefaults::store(const std::string& key, const json* value) {
    loadOnce();
    StoreResult result;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state_->mutex);
        json& values = state_->values;
        const auto found = values.find(key);
        if (value == nullptr) {
            result.changed = found != values.end();
            if (result.changed) {
                values.erase(found);
            }
        } else {
            result.changed = found == values.end() || !defaults_codec::sameValue(*found, *value);
            if (result.changed) {
                values[key] = *value;
            }
        }
        if (result.changed) {
            ++state_->generation;
        } else if (state_->persisted == state_->generation) {
            return result;
        }
        // Unchanged but an earlier write failed: try again, so the caller learns the outcome.
        generation = state_->generation;
    }
    try {
        writeThrough(generation);
    } catch (...) {
        result.failure = std::current_exception();
    }
    return result;
}

void FileUserDefaults::writeThrough(std::uint64_t generation) {
    State& state = *state_;
    std::lock_guard writing(state.writeMutex);
    json snapshot;
    std::uint64_t snapshotGeneration = 0;
    {
        std::lock_guard lock(state.mutex);
        if (state.persisted >= generation) {
            return;  // a later writer already put this change on disk
        }
        snapshot = state.values;
        snapshotGeneration = state.generation;
    }
    if (state.unreadable) {
        throw FileError(fmt::format("Your preferences can’t be saved: “{}” couldn’t be read ({}), "
                                    "so Tovin leaves it as it is.",
                                    state.file.string(), state.unreadable->message()),
                        state.file, *state.unreadable);
    }
    const std::string text = defaults_codec::encode(snapshot);
    files::createPrivateDirectories(state.file.parent_path());
    files::writeAtomically(state.file, text, 0600);
    std::lock_guard lock(state.mutex);
    state.persisted = snapshotGeneration;
}

}  // namespace tovin
