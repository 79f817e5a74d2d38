#include "TovinInfer/Models/VelmoCatalog.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>

#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Updates/AppVersion.h"
#include "TovinInfer/Managed/MLXRuntime.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {

namespace fs = std::filesystem;

namespace {

struct CatalogCache {
    std::mutex lock;
    std::optional<VelmoCatalog> value;
};

CatalogCache& catalogCache() {
    static CatalogCache cache;
    return cache;
}

std::optional<Json> readCatalogJson(const fs::path& path) {
    try {
        const auto content = files::readFile(path);
        if (!content) {
            return std::nullopt;
        }
        std::optional<Json> parsed = tryParseJson(*content);
        if (!parsed || !parsed->is_object()) {
            return std::nullopt;
        }
        return parsed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> catalogString(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

bool catalogFlag(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

}  // namespace

std::optional<VelmoCatalog> VelmoCatalog::installed() {
    {
        std::lock_guard guard(catalogCache().lock);
        if (catalogCache().value) {
            return catalogCache().value;
        }
    }
    const auto folder = packageFolder(MLXRuntime::folder());
    if (!folder) {
        return std::nullopt;
    }
    auto loaded = load(*folder);
    if (!loaded) {
        return std::nullopt;
    }
    std::lock_guard guard(catalogCache().lock);
    catalogCache().value = loaded;
    return loaded;
}

std::optional<fs::path> VelmoCatalog::packageFolder(const fs::path& runtime) {
    const fs::path lib = runtime / "venv" / "lib";
    std::vector<std::string> names;
    std::error_code code;
    fs::directory_iterator listing(lib, code);
    if (!code) {
        for (auto it = fs::begin(listing); it != fs::end(listing); it.increment(code)) {
            if (code) {
                break;
            }
            std::string name = it->path().filename().string();
            if (name.starts_with("python3")) {
                names.push_back(std::move(name));
            }
        }
    }
    if (names.empty()) {
        return std::nullopt;
    }
    // By version, not by text: after an upgrade python3.12 must win over a stale python3.9.
    const auto newest = std::max_element(names.begin(), names.end(),
                                         [](const std::string& a, const std::string& b) {
                                             const AppVersion va(std::string_view(a).substr(6));
                                             const AppVersion vb(std::string_view(b).substr(6));
                                             if (va < vb || vb < va) {
                                                 return va < vb;
                                             }
                                             return a < b;
                                         });
    return lib / *newest / "site-packages" / "velmo_mlx";
}

std::optional<VelmoCatalog> VelmoCatalog::load(const fs::path& folder) {
    const auto aliases = readCatalogJson(folder / "aliases.json");
    if (!aliases) {
        return std::nullopt;
    }
    Json sizes = Json::object();
    if (const auto file = readCatalogJson(folder / "model_sizes.json")) {
        if (const auto it = file->find("sizes"); it != file->end() && it->is_object()) {
            sizes = *it;
        }
    }
    return VelmoCatalog{parse(*aliases, sizes)};
}

std::vector<VelmoCatalog::Entry> VelmoCatalog::parse(const Json& aliases, const Json& sizes) {
    std::vector<Entry> entries;
    if (!aliases.is_object()) {
        return entries;
    }
    for (const auto& [alias, value] : aliases.items()) {
        if (!value.is_object()) {
            continue;
        }
        const auto repo = catalogString(value, "hf_path");
        if (!repo) {
            continue;
        }
        Entry entry;
        entry.alias = alias;
        entry.repo = *repo;
        entry.toolParser = catalogString(value, "tool_call_parser");
        entry.reasoningParser = catalogString(value, "reasoning_parser");
        entry.modality = catalogString(value, "modality").value_or("text");
        entry.experimental = catalogFlag(value, "experimental");
        entry.mixtureOfExperts = catalogFlag(value, "is_moe");
        entry.hybrid = catalogFlag(value, "is_hybrid");
        if (sizes.is_object()) {
            if (const auto it = sizes.find(*repo); it != sizes.end() && it->is_number()) {
                entry.size = it->get<double>() / 1e9;
            }
        }
        entry.draft = catalogString(value, "mtp_draft_model");
        if (!entry.draft) {
            entry.draft = catalogString(value, "native_mtp_draft_model");
        }
        entry.draftByDefault = catalogFlag(value, "mtp_default_enabled");
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.size != b.size) {
            if (!a.size || !b.size) {
                return a.size.has_value();
            }
            return *a.size < *b.size;
        }
        return a.alias < b.alias;
    });
    return entries;
}

std::optional<VelmoCatalog::Entry> VelmoCatalog::entry(std::string_view repo) const {
    const std::string wanted = text::lowercased(repo);
    for (const Entry& candidate : entries) {
        if (text::lowercased(candidate.repo) == wanted) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<LocalModel> VelmoCatalog::draft(std::string_view repo, bool byDefault) const {
    const auto found = entry(repo);
    if (!found || !found->draft || (byDefault && !found->draftByDefault)) {
        return std::nullopt;
    }
    LocalModel model;
    model.id = "draft:" + *found->draft;
    model.name = *found->draft;
    model.repo = *found->draft;
    model.size = 0.5;
    model.memory = 8;
    return model;
}

std::vector<VelmoCatalog::Entry> VelmoCatalog::assistants() const {
    std::vector<std::string> drafts;
    for (const Entry& candidate : entries) {
        if (candidate.draft) {
            drafts.push_back(text::lowercased(*candidate.draft));
        }
    }
    std::vector<Entry> result;
    for (const Entry& candidate : entries) {
        const std::string repo = text::lowercased(candidate.repo);
        if (candidate.toolParser && candidate.modality == "text" && !candidate.experimental &&
            candidate.size && *candidate.size > 0.3 &&
            std::find(drafts.begin(), drafts.end(), repo) == drafts.end() &&
            repo.find("-assistant") == std::string::npos) {
            result.push_back(candidate);
        }
    }
    return result;
}

LocalModel VelmoCatalog::model(const Entry& entry) {
    std::string base;
    for (std::size_t start = 0; start <= entry.repo.size();) {
        const std::size_t end = std::min(entry.repo.find('/', start), entry.repo.size());
        if (end > start) {
            base = entry.repo.substr(start, end - start);
        }
        start = end + 1;
    }
    if (base.empty()) {
        base = entry.alias;
    }
    base = replacedAll(replacedAll(base, "-MLX", ""), "-mlx", "");
    std::string name = replacedAll(LocalModel::family(base), "-", " ");
    if (text::lowercased(entry.repo).find("4bit") == std::string::npos) {
        for (std::size_t i = 0; i + 3 < entry.repo.size(); ++i) {
            const char c = entry.repo[i];
            if (c >= '0' && c <= '9' && entry.repo.compare(i + 1, 3, "bit") == 0) {
                name += std::string(" \u00B7 ") + c + "-bit";
                break;
            }
        }
    }
    const double size = entry.size ? std::round(*entry.size * 10) / 10 : 0;
    std::int64_t memory = 512;
    for (const std::int64_t candidate : {8, 16, 24, 32, 48, 64, 96, 128, 192, 256, 512}) {
        if (size + 1.7 <= ComputerHardware("", candidate).assistantBudget()) {
            memory = candidate;
            break;
        }
    }
    LocalModel model;
    model.id = entry.alias;
    model.name = name;
    model.repo = entry.repo;
    model.size = size;
    model.memory = memory;
    return model;
}

void VelmoCatalog::publish() {
    std::vector<LocalModel> models;
    if (const auto catalog = installed()) {
        for (const Entry& entry : catalog->assistants()) {
            models.push_back(model(entry));
        }
    }
    LocalModels::setKnown(std::move(models));
}

}  // namespace tovin
