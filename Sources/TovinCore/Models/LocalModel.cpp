#include "TovinCore/Models/LocalModel.h"

#include <set>
#include <system_error>

#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRevision = "tovin";
constexpr std::int64_t kFallbackContext = 32768;

std::string hubFolderName(std::string_view repository) {
    std::string name = "models--";
    for (const char c : repository) {
        if (c == '/') {
            name += "--";
        } else {
            name += c;
        }
    }
    return name;
}

std::string olderFolderName(std::string_view repository) {
    return hubFolderName(repository).substr(8);
}

bool isRepositoryPart(std::string_view part) {
    if (part.empty() || part.find_first_not_of('.') == std::string_view::npos) {
        return false;
    }
    for (const char c : part) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool pathExists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// A file's text when it can be read and is valid UTF-8.
std::optional<std::string> readText(const fs::path& path) {
    try {
        auto content = files::readFile(path);
        if (content && text::isValidUtf8(*content)) {
            return content;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<std::int64_t> integerMember(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return it->get<std::int64_t>();
}

}  // namespace

fs::path LocalModel::folder() {
    return AppPaths::current().applicationSupport() / "Assistants";
}

fs::path LocalModel::storage(std::string_view repository, const fs::path& folder) {
    return folder / hubFolderName(repository) / "snapshots" / kRevision;
}

std::optional<std::string> LocalModel::repoOf(const fs::path& snapshot) {
    std::vector<std::string> parts;
    for (const auto& part : snapshot.lexically_normal()) {
        if (!part.empty()) {
            parts.push_back(part.string());
        }
    }
    if (parts.size() <= 2 || parts[parts.size() - 2] != "snapshots" ||
        !parts[parts.size() - 3].starts_with("models--")) {
        return std::nullopt;
    }
    std::string name = parts[parts.size() - 3].substr(8);
    if (const std::size_t dashes = name.find("--"); dashes != std::string::npos) {
        name.replace(dashes, 2, "/");
    }
    return name;
}

bool LocalModel::isValidRepository(std::string_view repository) {
    const std::size_t slash = repository.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    return isRepositoryPart(repository.substr(0, slash)) &&
           isRepositoryPart(repository.substr(slash + 1));
}

void LocalModel::prepareStorage(std::string_view repository, const fs::path& folder) {
    if (!isValidRepository(repository)) {
        Trace::event("models.repo.skipped",
                     Json{{"repo", std::string(repository)}, {"from", "prepare"}});
        return;
    }
    const fs::path root = folder / hubFolderName(repository);
    try {
        files::createPrivateDirectories(root / "refs");
    } catch (const std::exception&) {
    }
    try {
        files::writeAtomically(root / "refs" / "main", kRevision);
    } catch (const std::exception&) {
    }
}

void LocalModel::migrateStorage(const std::vector<std::string>& repositories,
                                const fs::path& folder) {
    const std::set<std::string> distinct(repositories.begin(), repositories.end());
    for (const auto& repository : distinct) {
        // A name like "..", "." or "" would make the old place the assistants folder's parent or
        // the folder itself.
        if (!isValidRepository(repository)) {
            Trace::event("models.repo.skipped", Json{{"repo", repository}, {"from", "migrate"}});
            continue;
        }
        const fs::path old = folder / olderFolderName(repository);
        const fs::path now = storage(repository, folder);
        if (!pathExists(old) || pathExists(now)) {
            continue;
        }
        try {
            files::createPrivateDirectories(now.parent_path());
        } catch (const std::exception&) {
        }
        std::error_code failed;
        fs::rename(old, now, failed);
        if (!failed) {
            prepareStorage(repository, folder);
        }
    }
}

std::string LocalModel::family(std::string_view id) {
    static const text::Regex suffix(
        "-(q\\d|gguf|\\d+(\\.\\d+)?bit|\\d+(\\.\\d+)?bpw|bf16|fp16|mxfp4|nvfp4|dwq|ud|optiq|qat|"
        "mixed)$");
    std::string rest(id);
    try {
        while (auto match = suffix.firstMatch(rest)) {
            rest.erase(match->begin(), match->end() - match->begin());
        }
    } catch (const text::RegexError&) {
        // An id that makes the pattern give up keeps what is left.
    }
    return rest;
}

fs::path LocalModel::location() const {
    return storage(repo, folder());
}

bool LocalModel::isDownloaded() const {
    const fs::path place = location();
    return pathExists(place / "config.json") && !pathExists(place / partialMarker);
}

double LocalModel::bits() const {
    const std::string name = text::lowercased(file ? *file : repo);
    static constexpr std::pair<std::string_view, double> markers[] = {
        {"q4_k", 4.5}, {"q3_k", 3.5}, {"mxfp4", 4}, {"4bit", 4},
        {"2bit", 2},   {"q8", 8},     {"8bit", 8},
    };
    for (const auto& [marker, value] : markers) {
        if (name.find(marker) != std::string::npos) {
            return value;
        }
    }
    return 4;
}

bool LocalModel::canThink() const {
    if (!isDownloaded()) {
        return true;
    }
    const fs::path place = location();
    for (const char* name : {"chat_template.jinja", "tokenizer_config.json"}) {
        if (auto content = readText(place / name)) {
            return content->find("enable_thinking") != std::string::npos ||
                   content->find("<think>") != std::string::npos ||
                   content->find("reasoning") != std::string::npos;
        }
    }
    return false;
}

std::int64_t LocalModel::maxContext() const {
    if (context) {
        return *context;
    }
    const auto content = readText(location() / "config.json");
    if (!content) {
        return kFallbackContext;
    }
    Json config;
    try {
        config = parseJson(*content);
    } catch (const std::exception&) {
        return kFallbackContext;
    }
    if (!config.is_object()) {
        return kFallbackContext;
    }
    const auto textConfig = config.find("text_config");
    if (textConfig != config.end() && textConfig->is_object()) {
        if (auto value = integerMember(*textConfig, "max_position_embeddings")) {
            return *value;
        }
    }
    return integerMember(config, "max_position_embeddings").value_or(kFallbackContext);
}

void Codec<LocalModel>::encode(Json& out, const LocalModel& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("id", value.id);
    w.required("name", value.name);
    w.required("repo", value.repo);
    w.required("size", value.size);
    w.required("memory", value.memory);
    w.required("seesPictures", value.seesPictures);
    w.required("note", value.note);
    w.optional("format", value.format);
    w.optional("file", value.file);
    w.optional("active", value.active);
    w.optional("rank", value.rank);
    w.optional("context", value.context);
}

LocalModel Codec<LocalModel>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    LocalModel model;
    model.id = r.required<std::string>("id");
    model.name = r.required<std::string>("name");
    model.repo = r.required<std::string>("repo");
    model.size = r.required<double>("size");
    model.memory = r.required<std::int64_t>("memory");
    model.seesPictures = r.required<bool>("seesPictures");
    model.note = r.required<std::string>("note");
    model.format = r.optional<LocalModel::Format>("format");
    model.file = r.optional<std::string>("file");
    model.active = r.optional<double>("active");
    model.rank = r.optional<std::int64_t>("rank");
    model.context = r.optional<std::int64_t>("context");
    return model;
}

}  // namespace tovin
