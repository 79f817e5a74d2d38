#include "TovinPlatform/Defaults/FileUserDefaults.h"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/DefaultsCodec.h"
#include "TovinPlatform/Defaults/UserDefaultsError.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Files/StoreNotices.h"
#include "TovinPlatform/Paths/AbbreviatingHome.h"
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

// The notice of a file set aside, naming the copy and where it is.
void noticeSetAside(const fs::path& aside, std::string_view why) {
    StoreNotices::post(StoreNotices::Notice{
        .id = std::string(StoreNotices::preferences),
        .text = fmt::format("Tovin couldn’t read your preferences ({}), so it kept them as “{}” in "
                            "{} and started with fresh ones.",
                            why, aside.filename().string(),
                            abbreviatingHome(aside.parent_path().string())),
        .place = aside,
    });
}

// What the person reads when a change can't be written; said once, until a write works again.
void noticeUnsaved(const std::string& problem) {
    StoreNotices::post(StoreNotices::Notice{
        .id = std::string(StoreNotices::unsavedPreferences),
        .text = fmt::format("Tovin can’t save your preferences: {}. What you change now lasts "
                            "until Tovin quits.",
                            problem),
    });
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
            content = files::readFile(state.file, mostBytes);
        } catch (const FileError& error) {
            const std::error_code code = error.code();
            // A folder, a device or a file far larger than any Tovin writes was never ours: it
            // moves aside whole, unread, and the defaults start afresh.
            if (code == std::errc::is_a_directory || code == std::errc::invalid_argument ||
                code == std::errc::file_too_large) {
                try {
                    const fs::path aside = files::moveAside(state.file);
                    noticeSetAside(aside, code == std::errc::file_too_large ? "it was far too large"
                                          : code == std::errc::is_a_directory
                                              ? "a folder is in its place"
                                              : "something other than a file is in its place");
                    return;
                } catch (const FileError& moved) {
                    state.unreadable = moved.code();
                    return;
                }
            }
            state.unreadable = code;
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
            noticeSetAside(files::copyAside(state.file, *content), "it isn’t valid");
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
        StoreNotices::clear(StoreNotices::unsavedPreferences);
    } catch (const FileError& error) {
        noticeUnsaved(state_->unreadable
                          ? fmt::format("“{}” couldn’t be read ({}), so Tovin leaves it as it is",
                                        abbreviatingHome(state_->file.string()),
                                        state_->unreadable->message())
                          : files::writeProblem(error));
        result.failure = std::current_exception();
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
