#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

class Clock;
class HttpClient;
class UserDefaults;
struct LocalModel;

// Why a model download could not go on. The app's download view words it for the person; the
// text here is for logs: "noSpace(needed: 10.5, free: 10.4)", "notFound", "cutShort" or
// "mismatch".
class ModelDownloadError : public Error {
  public:
    // cutShort: a file ended before its listed size (what came is kept for the next try);
    // mismatch: a whole file whose SHA-256 is not the hub's (it is removed).
    enum class Kind { noSpace, notFound, cutShort, mismatch };

    static ModelDownloadError noSpace(double needed, double free);
    static ModelDownloadError notFound();
    static ModelDownloadError cutShort();
    static ModelDownloadError mismatch();

    Kind kind() const { return kind_; }
    // noSpace only: GB still to fetch (with a margin) and GB free.
    double needed() const { return needed_; }
    double free() const { return free_; }

    friend bool operator==(const ModelDownloadError& a, const ModelDownloadError& b) {
        return a.kind_ == b.kind_ && a.needed_ == b.needed_ && a.free_ == b.free_;
    }

  private:
    ModelDownloadError(Kind kind, double needed, double free, const std::string& text);
    Kind kind_;
    double needed_ = 0;
    double free_ = 0;
};

// Local models on disk: fetching them from the model hub into the hub's cache layout under the
// assistants folder (see LocalModel), measuring them, and removing them together with the
// engine's saved starts for them.
//
// Stateless; every operation may run on any thread and blocks on the network or the disk. Two
// downloads of one model at once are not guarded against.
//
// A download resumes where it was cut: files already complete (by size) are skipped, and a file
// cut part way carries on from the bytes already in its ".<name>.part" file beside its
// destination (a hub that ignores the range sends it whole again). Each file is checked against
// the size and the SHA-256 the hub lists for it before it is renamed into place, so a short or
// altered file never counts as part of the model; nothing is held in memory and the final rename
// never crosses file systems. The ".downloading" marker stays in the model's folder until every
// file is in place. A disk that fills up is reported as noSpace with what is still needed.
namespace ModelDownloader {

// One file of a model as the hub lists it.
struct File {
    std::string name;       // path inside the repository, "/" between folders
    std::int64_t size = 0;  // bytes as listed; 0 when the listing gives none
    std::string sha256;     // as listed for files the hub stores in LFS; empty when not listed

    friend bool operator==(const File&, const File&) = default;
};

// Called with bytes done and bytes in total: at the start, after each file and at most every
// 0.4 s while a file comes in. Runs on the downloading thread.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// What a download reaches out to. Empty members take the production value.
struct Options {
    // The hub's address without a trailing "/"; by default the user default `hubKey`, else
    // `defaultHub`.
    std::optional<std::string> hub;
    // The HTTP client; by default `client()`.
    const HttpClient* session = nullptr;
    // Keeps the time for progress samples; by default the system clock.
    Clock* clock = nullptr;
    // GB free where models are kept; by default `freeSpace()` (of `folder` when it is given).
    std::function<double()> freeSpace;
    // Where the models live; by default LocalModel::folder().
    std::optional<std::filesystem::path> folder;
};

inline constexpr std::string_view hubKey = "tovin.models.hub";
inline constexpr std::string_view defaultHub = "https://huggingface.co";

// The hub's address from the user defaults (the standard ones when none are given).
std::string hub(const UserDefaults& defaults);
std::string hub();

// The client for the hub: follows redirects to https addresses or within the same origin (the
// hub serves large files from another host), never anywhere else.
const HttpClient& client();

// The hub's address of a listing and of one file, with each path segment percent-encoded so that
// "#", "?" or a space in a name cannot reach another file.
std::string listingAddress(std::string_view hub, std::string_view repository);
std::string fileAddress(std::string_view hub, std::string_view repository, std::string_view name);

// Whether a listed name may be joined into a model's folder: relative, no empty, "." or ".."
// segment, no backslash and no NUL.
bool isSafeName(std::string_view name);

// Which listed files a model needs: weights, configuration, chat templates and tokenizer files
// at the top level, and in "tokenizer…" and "encoder/" folders.
bool wanted(std::string_view name);

// The files of a listing body (JSON with "siblings"): those equal to `only` (or to a part of it,
// for a split GGUF file) when given, else the wanted ones, in listing order. An unreadable body
// lists nothing.
std::vector<File> filesIn(std::string_view listing, const std::optional<std::string>& only);

// Fetches the listing of `repository`. Throws ModelDownloadError notFound for a status other than
// 200; HttpError for a transport failure or a stop.
std::vector<File> files(std::string_view repository, const std::optional<std::string>& only,
                        const Options& options = {}, std::stop_token stop = {});

// Fetches every needed file of `model` that is not yet complete. Throws ModelDownloadError
// (notFound for an empty listing, a file that cannot be fetched or a name that cannot be stored
// inside the model's folder; noSpace before anything is written or when the disk fills up;
// cutShort and mismatch as above), HttpError for a transport failure, Cancelled or HttpError
// (cancelled) on a stop, FileError for the disk. After a failure the marker, the complete files
// and the part of a cut file stay.
void download(const LocalModel& model, const Progress& progress, const Options& options = {},
              std::stop_token stop = {});

// Removes the model's repository folder (or its folder outside the cache layout), then its saved
// starts. Throws FileError when the folder cannot be removed; saved starts are then left alone.
void remove(const LocalModel& model);

// GB of the files under the model's folder; 0 when it cannot be walked.
double sizeOnDisk(const LocalModel& model);

// GB available to the person on the disk of the models folder (or of `place`: the nearest
// folder at or above it that exists, a link followed); 0 when it cannot be read.
double freeSpace();
double freeSpace(const std::filesystem::path& place);

// The engine's saved starts that belong to the model in `folder`: those named after the folder's
// path, and those named after its repository. `cache` defaults to the engine's own cache folder.
std::vector<std::filesystem::path> savedStarts(
    const std::filesystem::path& folder,
    const std::optional<std::filesystem::path>& cache = std::nullopt);

// Whether `name` lies complete in `folder`: there, and of the listed size unless that is 0.
bool complete(const File& file, const std::filesystem::path& folder);

}  // namespace ModelDownloader

}  // namespace tovin
