#include "TovinCore/Models/LocalModels.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin::LocalModels {

namespace fs = std::filesystem;

namespace {

LocalModel builtInRow(std::string id, std::string name, std::string repo, std::string file,
                      double size, std::int64_t memory, double active,
                      std::optional<std::int64_t> rank, std::optional<std::int64_t> context,
                      std::string note) {
    LocalModel model;
    model.id = std::move(id);
    model.name = std::move(name);
    model.repo = std::move(repo);
    model.size = size;
    model.memory = memory;
    model.note = std::move(note);
    model.format = LocalModel::Format::gguf;
    model.file = std::move(file);
    model.active = active;
    model.rank = rank;
    model.context = context;
    return model;
}

// Entries that were once in the table: kept only for people who already downloaded them.
bool isWithdrawn(std::string_view id) {
    return id == "gemma-4-e4b" || id == "qwen3.6-27b" || id == "glm-4.7-flash";
}

// The catalogue and the published entries, each behind its own lock.
struct CatalogueBox {
    std::mutex lock;
    std::optional<std::vector<LocalModel>> value;
};

CatalogueBox& cache() {
    static CatalogueBox box;
    return box;
}

CatalogueBox& known() {
    static CatalogueBox box;
    return box;
}

std::vector<LocalModel> cachedCatalogue() {
    static std::once_flag created;
    std::call_once(created, [] {
        // Read outside the lock; a reload that came first wins.
        auto loaded = load(listFile());
        std::lock_guard guard(cache().lock);
        if (!cache().value) {
            cache().value = std::move(loaded);
        }
    });
    std::lock_guard guard(cache().lock);
    return *cache().value;
}

void writeList(const fs::path& path, const Json& list) {
    try {
        files::createPrivateDirectories(path.parent_path());
        files::writeAtomically(path, dumpJson(list, JsonStyle{.pretty = true}));
    } catch (const std::exception&) {
    }
}

void writeModels(const fs::path& path, const std::vector<LocalModel>& models) {
    writeList(path, encodeJson(models));
}

std::vector<std::string> readOffered(const fs::path& file) {
    try {
        if (auto content = files::readFile(offeredFile(file))) {
            return decodeJsonText<std::vector<std::string>>(*content);
        }
    } catch (const std::exception&) {
    }
    return {};
}

// Written when the built-in rows differ from the ones `offered` (as read) lists: a start with the
// same rows (every start but the first of a version) writes nothing.
void writeOffered(const fs::path& file, const std::vector<std::string>& offered) {
    std::vector<std::string> ids;
    for (const auto& row : defaults()) {
        ids.push_back(row.id);
    }
    if (offered == ids) {
        return;
    }
    writeList(offeredFile(file), encodeJson(ids));
}

// `offered`: the built-in rows offered before, as read.
std::vector<LocalModel> mergeListFile(const fs::path& file,
                                      const std::vector<std::string>& offered) {
    std::optional<std::string> content;
    try {
        content = files::readFile(file);
    } catch (const std::exception& error) {
        // There is a file we cannot read: keep it for the person, use the built-in table.
        Trace::event("models.list.unreadable", Json{{"error", error.what()}});
        return defaults();
    }
    if (!content) {
        writeModels(file, defaults());
        return defaults();
    }

    std::vector<LocalModel> decoded;
    try {
        decoded = decodeJsonText<std::vector<LocalModel>>(*content);
    } catch (const std::exception& error) {
        // Left as it is for the person to mend.
        Trace::event("models.list.undecodable", Json{{"error", error.what()}});
        return defaults();
    }

    std::vector<LocalModel> listed;
    for (const auto& entry : decoded) {
        // The engine here reads GGUF builds only; another format's entry cannot run.
        if (!entry.isGGUF()) {
            continue;
        }
        // The repository becomes a folder name; ".." or "" would point outside the model's folder.
        if (!LocalModel::isValidRepository(entry.repo)) {
            Trace::event("models.repo.skipped", Json{{"repo", entry.repo}, {"from", "list"}});
            continue;
        }
        if (isWithdrawn(entry.id)) {
            if (!entry.isDownloaded()) {
                continue;
            }
            LocalModel kept = entry;
            kept.seesPictures = false;
            kept.note.clear();
            kept.rank.reset();
            listed.push_back(std::move(kept));
            continue;
        }
        listed.push_back(entry);
    }
    if (listed.empty()) {
        writeModels(file, defaults());
        return defaults();
    }

    std::set<std::string, std::less<>> listedIds;
    for (const auto& entry : listed) {
        listedIds.insert(entry.id);
    }
    std::set<std::string, std::less<>> builtInIds;
    std::vector<LocalModel> merged;
    for (const auto& row : defaults()) {
        builtInIds.insert(row.id);
        const bool wasOffered = std::find(offered.begin(), offered.end(), row.id) != offered.end();
        if (listedIds.contains(row.id) || !wasOffered) {
            merged.push_back(row);
        }
    }
    std::vector<LocalModel> extra;
    for (const auto& entry : listed) {
        if (!builtInIds.contains(entry.id)) {
            extra.push_back(entry);
        }
    }
    std::stable_sort(extra.begin(), extra.end(),
                     [](const LocalModel& a, const LocalModel& b) { return a.size < b.size; });
    merged.insert(merged.end(), extra.begin(), extra.end());

    // Compared with what the file holds, so that dropped entries leave the file too.
    if (merged != decoded) {
        writeModels(file, merged);
    }
    return merged;
}

// The entry with the largest key; the earlier one on a tie.
template <class Key>
const LocalModel* best(const std::vector<const LocalModel*>& entries, Key key) {
    const LocalModel* chosen = nullptr;
    for (const LocalModel* entry : entries) {
        if (chosen == nullptr || key(*chosen) < key(*entry)) {
            chosen = entry;
        }
    }
    return chosen;
}

const LocalModel* smallest(const std::vector<const LocalModel*>& entries) {
    const LocalModel* chosen = nullptr;
    for (const LocalModel* entry : entries) {
        if (chosen == nullptr || entry->size < chosen->size) {
            chosen = entry;
        }
    }
    return chosen;
}

// The memory tiers of computers, in GB.
constexpr std::int64_t kMemoryTiers[] = {8, 16, 24, 32, 36, 48, 64, 96, 128, 192, 256, 512};

}  // namespace

const std::vector<LocalModel>& defaults() {
    // GGUF builds of each family, one quantisation per row: Q4_K_M where it keeps the most per
    // gigabyte, the makers' own MXFP4 and ternary builds, and IQ4_XS for the two largest so that
    // they fit the memory of their row. A split model is named by its first part.
    static const std::vector<LocalModel> table = {
        builtInRow("qwen3.5-2b", "Qwen3.5 2B", "unsloth/Qwen3.5-2B-GGUF", "Qwen3.5-2B-Q4_K_M.gguf",
                   1.3, 8, 2.0, 1, 262144, "The lightest, for questions and short tasks"),
        builtInRow("qwen3.5-4b", "Qwen3.5 4B", "unsloth/Qwen3.5-4B-GGUF", "Qwen3.5-4B-Q4_K_M.gguf",
                   2.7, 8, 4.0, 4, 262144, "Quick and light, for questions and short notes"),
        builtInRow("granite-4.2-3b", "Granite 4.2 3B", "ibm-granite/granite-4.2-3b-GGUF",
                   "granite-4.2-3b-Q4_K_M.gguf", 2.0, 8, 3.0, 3, std::nullopt,
                   "IBM\u2019s small assistant: quick and steady with tools"),
        builtInRow("qwen3-4b-2507", "Qwen3 4B Instruct", "unsloth/Qwen3-4B-Instruct-2507-GGUF",
                   "Qwen3-4B-Instruct-2507-Q4_K_M.gguf", 2.5, 8, 4.0, 2, 262144,
                   "Small and sharp with tools; also tidies what you dictate"),
        builtInRow("qwen3.5-9b", "Qwen3.5 9B", "unsloth/Qwen3.5-9B-GGUF", "Qwen3.5-9B-Q4_K_M.gguf",
                   5.7, 16, 9.0, 5, 262144,
                   "Steadier on longer tasks; a good fit for 16 GB of memory"),
        builtInRow("bonsai-27b", "Bonsai 27B", "prism-ml/Ternary-Bonsai-27B-gguf",
                   "Ternary-Bonsai-27B-Q2_0.gguf", 7.6, 16, 27.0, 6, std::nullopt,
                   "A big assistant squeezed small by Prism; steadier on long tasks"),
        builtInRow("gpt-oss-20b", "gpt-oss 20B", "ggml-org/gpt-oss-20b-GGUF",
                   "gpt-oss-20b-mxfp4.gguf", 12.1, 24, 3.6, 7, 131072,
                   "OpenAI\u2019s open assistant; quick and good with tools"),
        builtInRow("gemma-4-26b", "Gemma 4 26B", "unsloth/gemma-4-26b-a4b-it-GGUF",
                   "gemma-4-26b-a4b-it-Q4_K_M.gguf", 16.2, 24, 4.0, std::nullopt, 262144,
                   "Google\u2019s mixture of experts: big knowledge, still quick"),
        builtInRow("qwen3.8-27b", "Qwen3.8 27B", "unsloth/Qwen3.8-27B-GGUF",
                   "Qwen3.8-27B-Q4_K_M.gguf", 16.5, 24, 27.0, 12, 262144,
                   "The most capable of its size; best on a computer with fast memory"),
        builtInRow("qwen3.6-35b", "Qwen3.6 35B", "unsloth/Qwen3.6-35B-A3B-GGUF",
                   "Qwen3.6-35B-A3B-Q4_K_M.gguf", 21.2, 32, 3.0, 11, 262144,
                   "Strong at multi-step tasks and still quick on any computer"),
        builtInRow("qwen3-next-80b", "Qwen3 Next 80B", "unsloth/Qwen3-Next-80B-A3B-Instruct-GGUF",
                   "Qwen3-Next-80B-A3B-Instruct-IQ4_XS.gguf", 43.0, 64, 3.0, 10, 262144,
                   "Big knowledge, quick replies; for 64 GB of memory"),
        builtInRow("gpt-oss-120b", "gpt-oss 120B", "ggml-org/gpt-oss-120b-GGUF",
                   "gpt-oss-120b-mxfp4-00001-of-00003.gguf", 63.4, 96, 5.1, 13, 131072,
                   "OpenAI\u2019s big open assistant; for 96 GB of memory"),
        builtInRow("qwen3.5-122b", "Qwen3.5 122B", "unsloth/Qwen3.5-122B-A10B-GGUF",
                   "IQ4_XS/Qwen3.5-122B-A10B-IQ4_XS-00001-of-00003.gguf", 65.9, 96, 10.0, 14,
                   262144, "The most capable Tovin runs; for 96 GB of memory and up"),
    };
    return table;
}

const std::vector<std::int64_t>& contextChoices() {
    static const std::vector<std::int64_t> choices = {4096,  8192,   16384, 32768,
                                                      65536, 131072, 262144};
    return choices;
}

fs::path listFile() {
    return LocalModel::folder() / "assistants.json";
}

fs::path offeredFile(const fs::path& file) {
    return file.parent_path() / ".offered.json";
}

std::vector<LocalModel> load(const fs::path& file, const UserDefaults& userDefaults) {
    if (file == listFile() && userDefaults.boolean("defaultAssistants")) {
        return defaults();
    }
    const std::vector<std::string> offered = readOffered(file);
    auto merged = mergeListFile(file, offered);
    writeOffered(file, offered);
    return merged;
}

std::vector<LocalModel> load(const fs::path& file) {
    return load(file, *UserDefaults::standard());
}

void reload() {
    auto loaded = load(listFile());
    std::lock_guard guard(cache().lock);
    cache().value = std::move(loaded);
}

void setKnown(std::vector<LocalModel> entries) {
    std::erase_if(entries, [](const LocalModel& entry) {
        if (LocalModel::isValidRepository(entry.repo)) {
            return false;
        }
        Trace::event("models.repo.skipped", Json{{"repo", entry.repo}, {"from", "published"}});
        return true;
    });
    std::lock_guard guard(known().lock);
    known().value = std::move(entries);
}

std::vector<LocalModel> all() {
    std::vector<LocalModel> result = cachedCatalogue();
    std::vector<LocalModel> published;
    {
        std::lock_guard guard(known().lock);
        if (known().value) {
            published = *known().value;
        }
    }
    std::set<std::string, std::less<>> repos;
    for (const auto& entry : result) {
        repos.insert(text::lowercased(entry.repo));
    }
    for (auto& entry : published) {
        if (!repos.contains(text::lowercased(entry.repo))) {
            result.push_back(std::move(entry));
        }
    }
    return result;
}

std::optional<LocalModel> named(std::string_view id) {
    for (auto& entry : all()) {
        if (entry.id == id) {
            return entry;
        }
    }
    return std::nullopt;
}

std::int64_t memory() {
    return ComputerHardware::current().memory;
}

double need(const LocalModel& model) {
    return model.size + 1.7;
}

AssistantFit fit(const LocalModel& model, const ComputerHardware& hardware) {
    const double needed = need(model);
    if (needed <= hardware.assistantBudget()) {
        double perWord = model.active ? *model.active * 0.56 : model.size;
        if (perWord <= 0.1) {
            perWord = 0.1;
        }
        const double wordsPerSecond = hardware.bandwidth * 0.6 / perWord;
        if (wordsPerSecond >= 12) {
            return AssistantFit(AssistantFit::Quick{wordsPerSecond});
        }
        return AssistantFit(AssistantFit::Slow{wordsPerSecond});
    }
    for (const std::int64_t tier : kMemoryTiers) {
        if (needed <= ComputerHardware::gpuShare(tier) - 0.5) {
            return AssistantFit(AssistantFit::TooBig{tier});
        }
    }
    return AssistantFit(AssistantFit::TooBig{512});
}

bool fits(const LocalModel& model, const ComputerHardware& hardware) {
    return fit(model, hardware).fits();
}

MemoryFit memory(const LocalModel& model, const ComputerHardware& hardware) {
    const double needed = need(model);
    const double budget = hardware.assistantBudget();
    if (budget < needed) {
        return MemoryFit::tooBig;
    }
    return needed <= budget * 0.8 ? MemoryFit::roomy : MemoryFit::tight;
}

std::int64_t suggestedContext(const LocalModel& model, const ComputerHardware& hardware) {
    const double spare = hardware.gpuMemory - 0.5 - model.size - 1.0;
    std::int64_t window = 65536;
    if (spare < 1.5) {
        window = 4096;
    } else if (spare < 3) {
        window = 8192;
    } else if (spare < 6) {
        window = 16384;
    } else if (spare < 12) {
        window = 32768;
    }
    return std::min(window, model.maxContext());
}

LocalModel recommended(const ComputerHardware& hardware, const std::vector<LocalModel>& list) {
    std::vector<const LocalModel*> ranked;
    std::vector<const LocalModel*> fitting;
    std::vector<const LocalModel*> quick;
    std::vector<const LocalModel*> roomy;
    for (const auto& entry : list) {
        if (!entry.rank) {
            continue;
        }
        ranked.push_back(&entry);
        const AssistantFit entryFit = fit(entry, hardware);
        if (!entryFit.fits()) {
            continue;
        }
        fitting.push_back(&entry);
        if (!entryFit.isQuick()) {
            continue;
        }
        quick.push_back(&entry);
        if (memory(entry, hardware) == MemoryFit::roomy) {
            roomy.push_back(&entry);
        }
    }
    const auto byRankAndBits = [](const LocalModel& m) { return std::pair(*m.rank, m.bits()); };
    if (!roomy.empty()) {
        return *best(roomy, byRankAndBits);
    }
    if (!quick.empty()) {
        return *best(quick, byRankAndBits);
    }
    if (!fitting.empty()) {
        return *smallest(fitting);
    }
    if (!ranked.empty()) {
        return *ranked.front();
    }
    return defaults().front();
}

std::vector<LocalModel> choices(const ComputerHardware& hardware,
                                const std::vector<LocalModel>& list,
                                const std::optional<std::string>& keeping) {
    // Families in the order they first appear.
    std::vector<std::string> order;
    std::vector<std::vector<const LocalModel*>> families;
    for (const auto& entry : list) {
        const std::string family = entry.family();
        auto at = std::find(order.begin(), order.end(), family);
        if (at == order.end()) {
            order.push_back(family);
            families.emplace_back();
            at = order.end() - 1;
        }
        families[static_cast<std::size_t>(at - order.begin())].push_back(&entry);
    }

    const auto byBits = [](const LocalModel& m) { return m.bits(); };
    std::vector<const LocalModel*> picked;
    for (const auto& members : families) {
        const LocalModel* choice = nullptr;
        if (keeping) {
            for (const LocalModel* entry : members) {
                if (entry->id == *keeping) {
                    choice = entry;
                    break;
                }
            }
        }
        if (choice == nullptr) {
            std::vector<const LocalModel*> downloaded;
            for (const LocalModel* entry : members) {
                if (entry->isDownloaded()) {
                    downloaded.push_back(entry);
                }
            }
            choice = best(downloaded, byBits);
        }
        std::vector<const LocalModel*> fitting;
        std::vector<const LocalModel*> fittingRoomy;
        for (const LocalModel* entry : members) {
            if (fits(*entry, hardware)) {
                fitting.push_back(entry);
                if (memory(*entry, hardware) == MemoryFit::roomy) {
                    fittingRoomy.push_back(entry);
                }
            }
        }
        if (choice == nullptr) {
            for (const LocalModel* entry : fitting) {
                if (entry->rank) {
                    choice = entry;
                    break;
                }
            }
        }
        if (choice == nullptr) {
            choice = best(fittingRoomy, byBits);
        }
        if (choice == nullptr) {
            choice = best(fitting, byBits);
        }
        if (choice == nullptr) {
            choice = smallest(members);
        }
        picked.push_back(choice);
    }

    const std::string recommendedId = recommended(hardware, list).id;
    const auto place = [&](const LocalModel& entry) {
        if (entry.id == recommendedId) {
            return 0;
        }
        const AssistantFit entryFit = fit(entry, hardware);
        if (entryFit.isQuick()) {
            return 1;
        }
        return entryFit.fits() ? 2 : 3;
    };
    std::vector<std::pair<int, const LocalModel*>> placed;
    for (const LocalModel* entry : picked) {
        placed.emplace_back(place(*entry), entry);
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LocalModel> result;
    for (const auto& [ignored, entry] : placed) {
        result.push_back(*entry);
    }
    return result;
}

LocalModel replacement(std::string_view id, const ComputerHardware& hardware,
                       const std::vector<LocalModel>& list) {
    for (const auto& entry : list) {
        if (entry.id == id) {
            return entry;
        }
    }
    const std::string family = LocalModel::family(id);
    for (auto& entry : choices(hardware, list)) {
        if (entry.family() == family) {
            return entry;
        }
    }
    return recommended(hardware, list);
}

}  // namespace tovin::LocalModels
