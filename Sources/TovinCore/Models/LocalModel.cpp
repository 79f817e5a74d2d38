#include "TovinCore/Models/LocalModel.h"

#include <algorithm>
#include <fstream>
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

fs::path LocalModel::modelFile() const {
    const fs::path place = location();
    if (!isGGUF() || !file || file->empty()) {
        return place;
    }
    const fs::path relative(parts(*file).front());
    if (relative.is_absolute()) {
        return place;
    }
    for (const fs::path& segment : relative) {
        if (segment == ".." || segment == "." || segment.empty()) {
            return place;
        }
    }
    return place / relative;
}

std::vector<std::string> LocalModel::parts(std::string_view file) {
    // "<stem>-00001-of-00003.gguf": llama.cpp's split files, numbered from 1 with five digits.
    static constexpr std::string_view first = "-00001-of-";
    const std::size_t at = file.rfind(first);
    const std::size_t countAt = at + first.size();
    if (at == std::string_view::npos || !file.ends_with(".gguf") ||
        file.size() != countAt + 5 + 5) {
        return {std::string(file)};
    }
    int count = 0;
    for (const char c : file.substr(countAt, 5)) {
        if (c < '0' || c > '9') {
            return {std::string(file)};
        }
        count = count * 10 + (c - '0');
    }
    std::vector<std::string> names;
    for (int part = 1; part <= count; ++part) {
        std::string name(file);
        const std::string number = std::to_string(part);
        name.replace(at + 1, 5, std::string(5 - number.size(), '0') + number);
        names.push_back(std::move(name));
    }
    return names;
}

std::optional<std::string> LocalModel::chatTemplate(const fs::path& gguf) {
    // The key is stored as its length (8 bytes, little-endian), its bytes, the type 8 (a string,
    // 4 bytes), then the string's length and bytes. Only that one field is read, within bounds.
    static constexpr std::string_view key = "tokenizer.chat_template";
    static constexpr std::size_t window = 64 << 20;
    static constexpr std::uint64_t longest = 16 << 20;
    std::ifstream in(gguf, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string head(window, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    if (!head.starts_with("GGUF")) {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, int bytes) {
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            value =
                (value << 8) | static_cast<unsigned char>(head[at + static_cast<std::size_t>(i)]);
        }
        return value;
    };
    std::string marker(8, '\0');
    marker[0] = static_cast<char>(key.size());
    marker += key;
    const std::size_t found = head.find(marker);
    if (found == std::string::npos) {
        return std::nullopt;
    }
    std::size_t at = found + marker.size();
    if (head.size() < at + 12 || number(at, 4) != 8) {
        return std::nullopt;
    }
    const std::uint64_t length = number(at + 4, 8);
    at += 12;
    if (length > longest) {
        return std::nullopt;
    }
    std::string text;
    if (head.size() >= at + length) {
        text = head.substr(at, static_cast<std::size_t>(length));
    } else {
        text.assign(static_cast<std::size_t>(length), '\0');
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        in.read(text.data(), static_cast<std::streamsize>(length));
        if (in.gcount() != static_cast<std::streamsize>(length)) {
            return std::nullopt;
        }
    }
    if (!text::isValidUtf8(text)) {
        return std::nullopt;
    }
    return text;
}

bool LocalModel::isDownloaded() const {
    const fs::path place = location();
    if (pathExists(place / partialMarker)) {
        return false;
    }
    if (isGGUF() && file) {
        for (const std::string& part : parts(*file)) {
            if (!pathExists(place / part)) {
                return false;
            }
        }
        return true;
    }
    return pathExists(place / "config.json");
}

double LocalModel::bits() const {
    const std::string name = text::lowercased(file ? *file : repo);
    static constexpr std::pair<std::string_view, double> markers[] = {
        {"q4_k", 4.5}, {"q3_k", 3.5}, {"iq4_xs", 4.25}, {"mxfp4", 4}, {"4bit", 4},
        {"2bit", 2},   {"q2_0", 2},   {"q8", 8},        {"8bit", 8},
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
    if (isGGUF() && file) {
        const auto words = chatTemplate(place / parts(*file).front());
        return words && (words->find("enable_thinking") != std::string::npos ||
                         words->find("<think>") != std::string::npos ||
                         words->find("reasoning") != std::string::npos);
    }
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
