#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One entry of the catalogue of models that Tovin's own engine runs on this computer, with where
// its files live: the model hub's cache layout under the assistants folder,
//   <assistants>/models--<owner>--<name>/refs/main        "tovin"
//   <assistants>/models--<owner>--<name>/snapshots/tovin  the model's files (`location`)
// with ".downloading" in the snapshot folder while a download is unfinished.
//
// The engine here runs GGUF builds (`format` gguf, with the model in `file`); entries of another
// format are kept as data only.
//
// A plain value. The file checks (isDownloaded, canThink, maxContext) look at the disk afresh on
// every call, from any thread, and never fail.
struct LocalModel {
    enum class Format { mlx, gguf };

    std::string id;    // short and stable ("qwen3.5-9b"); the settings keep the chosen model by it
    std::string name;  // for display ("Qwen3.5 9B")
    std::string repo;  // on the model hub, "owner/name"
    double size = 0;   // GB of files
    std::int64_t memory = 0;  // GB of memory of the computers the entry is meant for
    bool seesPictures = false;
    std::string note;                // one line shown with the entry
    std::optional<Format> format{};  // absent counts as mlx
    std::optional<std::string>
        file{};                      // the one file that holds the model, for single-file formats
    std::optional<double> active{};  // billions of parameters used per generated token
    std::optional<std::int64_t> rank{};     // the higher, the more the recommendation prefers it
    std::optional<std::int64_t> context{};  // largest window in tokens; absent: read from the files

    friend bool operator==(const LocalModel&, const LocalModel&) = default;

    // The file that marks an unfinished download.
    static constexpr std::string_view partialMarker = ".downloading";

    // The assistants folder: "Assistants" in the app's data folder.
    static std::filesystem::path folder();
    // <folder>/models--<repository with "/" as "--">/snapshots/tovin
    static std::filesystem::path storage(std::string_view repository,
                                         const std::filesystem::path& folder);
    // The repository of a snapshot folder (".../models--owner--name/snapshots/tovin" gives
    // "owner/name"), or nothing for any other folder.
    static std::optional<std::string> repoOf(const std::filesystem::path& snapshot);
    // Whether a repository name is safe to use as a folder name: "owner/name" made of letters,
    // digits, ".", "_" and "-", neither part empty or only dots.
    static bool isValidRepository(std::string_view repository);

    // Makes the repository folder's "refs/main" before a download. Errors are ignored; an invalid
    // repository name is skipped.
    static void prepareStorage(std::string_view repository, const std::filesystem::path& folder);
    // Moves model folders of the older layout (<folder>/owner--name) into the hub's layout.
    // Errors are ignored; invalid repository names are skipped and traced.
    static void migrateStorage(const std::vector<std::string>& repositories,
                               const std::filesystem::path& folder);

    // The variants of one model share a family: the id without its quantisation suffixes
    // ("gpt-oss-20b-mxfp4-q8" → "gpt-oss-20b").
    static std::string family(std::string_view id);

    // The files of a single-file model: `file` itself, or every part of a split one
    // ("m-00001-of-00003.gguf" gives its three parts).
    static std::vector<std::string> parts(std::string_view file);
    // The chat template a GGUF file carries in its metadata (looked for in its first 64 MiB);
    // none when the file has none or cannot be read.
    static std::optional<std::string> chatTemplate(const std::filesystem::path& gguf);

    std::filesystem::path location() const;  // storage(repo, folder())
    // What the engine loads: for a GGUF build with a file, that file in `location` (the first
    // part of a split one, in its folder of the repository when it has one); else `location`
    // itself. A file that would climb out of `location` counts as none.
    std::filesystem::path modelFile() const;
    // A GGUF build: its file (every part of it) there; otherwise config.json. Never while the
    // download marker is there.
    bool isDownloaded() const;
    bool isGGUF() const { return format == Format::gguf; }
    std::string family() const { return family(id); }
    double bits() const;  // bits per weight, by the markers in the file or repository name
    bool canThink() const;
    std::int64_t maxContext() const;
};

template <>
struct EnumCases<LocalModel::Format> {
    static constexpr std::array<std::string_view, 2> names{"mlx", "gguf"};
};

template <>
struct Codec<LocalModel> {
    static void encode(Json& out, const LocalModel& value, const CodecOptions& options);
    static LocalModel decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
