#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

struct LocalModel;

// The models the installed engine package knows how to serve, read from its "aliases.json" and
// "model_sizes.json": each model's short name, hub repository, the parsers it needs, its kind and
// download size, and the small draft model that can speed it up. The engine's command line looks
// models up here; `publish` adds the suitable text models to the local model catalogue.
//
// A plain immutable value. `installed()` reads the package once per run (only a successful read
// is kept) behind a lock that is never held while files are read; any thread. Nothing here throws:
// missing or malformed files give no catalogue, unknown sizes or skipped entries.
struct VelmoCatalog {
    struct Entry {
        std::string alias;  // the package's short name; the entry's identity
        std::string repo;   // "owner/name" on the model hub
        std::optional<std::string> toolParser;
        std::optional<std::string> reasoningParser;
        std::string modality = "text";
        bool experimental = false;
        bool mixtureOfExperts = false;
        bool hybrid = false;
        std::optional<double> size;        // GB of download
        std::optional<std::string> draft;  // repository of the draft model for speculative decoding
        bool draftByDefault = false;       // the package turns the draft on by default

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::vector<Entry> entries;  // smallest first, unknown sizes last, then by alias

    friend bool operator==(const VelmoCatalog&, const VelmoCatalog&) = default;

    // The catalogue of the package installed in the engine runtime, if it can be read.
    static std::optional<VelmoCatalog> installed();
    // <runtime>/venv/lib/python3.N/site-packages/velmo_mlx, of the newest Python there.
    static std::optional<std::filesystem::path> packageFolder(const std::filesystem::path& runtime);
    static std::optional<VelmoCatalog> load(const std::filesystem::path& folder);
    static std::vector<Entry> parse(const Json& aliases, const Json& sizes);

    // The first entry whose repository equals `repo`, ignoring letter case.
    std::optional<Entry> entry(std::string_view repo) const;
    // The draft model of `repo`'s entry as a local model; with `byDefault`, only when the package
    // turns it on by default.
    std::optional<LocalModel> draft(std::string_view repo, bool byDefault) const;
    // The entries fit to serve as the chat assistant.
    std::vector<Entry> assistants() const;

    // The local-model catalogue entry that stands for `entry`.
    static LocalModel model(const Entry& entry);
    // Replaces the local models published from the installed package (none without one).
    static void publish();
};

}  // namespace tovin
