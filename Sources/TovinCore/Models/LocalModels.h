#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Models/AssistantFit.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Models/LocalModel.h"

namespace tovin {

class UserDefaults;

// The catalogue of local models, and the rules that weigh an entry against a computer.
//
// The catalogue in force (`all`) is the list file "assistants.json" in the assistants folder,
// which the person may edit, merged with the built-in table of GGUF builds (entries of another
// format are dropped: the engine here cannot run them), followed by the entries published at run
// time (`setKnown`). The list file is read once, at the first
// use, and again on `reload`; the two lists are kept behind one lock each, never held across file
// work. Any thread. Nothing here throws: unreadable files fall back to the built-in table.
//
// The fit rules are pure functions of the entry and the hardware (`ComputerHardware::current()` as
// a rule); only `choices` looks at the disk (whether entries are downloaded).
namespace LocalModels {

// The built-in table, in its order (its first row is the recommendation's last fall-back).
const std::vector<LocalModel>& defaults();
// The small model that tidies dictated text.
inline constexpr std::string_view dictationHelper = "qwen3-4b-2507";
// The context windows offered in the local models view.
const std::vector<std::int64_t>& contextChoices();

// <assistants folder>/assistants.json
std::filesystem::path listFile();
// The file beside `file` that lists the built-in ids already offered: ".offered.json".
std::filesystem::path offeredFile(const std::filesystem::path& file);

// The catalogue read from a list file and merged with the built-in table; rewrites the file when
// the merge changed it, and always records the built-in ids as offered. With the user default
// "defaultAssistants" set, the list file is left alone and the built-in table is the catalogue.
std::vector<LocalModel> load(const std::filesystem::path& file, const UserDefaults& defaults);
std::vector<LocalModel> load(const std::filesystem::path& file);  // the standard user defaults

// Reads the list file again.
void reload();
// Replaces the entries published at run time.
void setKnown(std::vector<LocalModel> entries);
// The catalogue in force: the list, then the published entries of repositories not in it.
std::vector<LocalModel> all();
// The first entry of `all` with exactly this id.
std::optional<LocalModel> named(std::string_view id);

// ---- Fit ----

// This computer's memory in GB.
std::int64_t memory();
// GB a model needs: its size + 1.7.
double need(const LocalModel& model);
AssistantFit fit(const LocalModel& model, const ComputerHardware& hardware);
bool fits(const LocalModel& model, const ComputerHardware& hardware);
MemoryFit memory(const LocalModel& model, const ComputerHardware& hardware);
// The window to run a model with when the person chose none.
std::int64_t suggestedContext(const LocalModel& model, const ComputerHardware& hardware);
// The one model to recommend (always one).
LocalModel recommended(const ComputerHardware& hardware, const std::vector<LocalModel>& list);
// One entry per family, the recommendation first, then quick, slow and too big ones. `keeping`
// is picked for its family whatever the rules say.
std::vector<LocalModel> choices(const ComputerHardware& hardware,
                                const std::vector<LocalModel>& list,
                                const std::optional<std::string>& keeping = std::nullopt);
// The chosen model, or what replaces it when the catalogue no longer has it (always one).
LocalModel replacement(std::string_view id, const ComputerHardware& hardware,
                       const std::vector<LocalModel>& list);

}  // namespace LocalModels

}  // namespace tovin
