#include "TovinOska/Prompts/Oska.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinOska/Prompts/Prompts.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {
namespace {

constexpr std::string_view kOskaPlanSystem =
    R"~(You plan computer chores. Reply with one JSON object: {"plan":["step",...]} with 2 to 6 short steps. Only steps the task needs.)~";

constexpr std::array<std::string_view, 19> kOskaMemoryWords{
    "my",     "mine", "me",    "usual",  "again", "always", "mio", "mia", "miei", "mie",
    "solito", "mein", "meine", "meinen", "mon",   "ma",     "mes", "mi",  "mis"};

std::string oskaJoin(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += lines[i];
    }
    return out;
}

// An address with the values of its secret parameters ("password=…", "token=…") masked, in
// the query and in the fragment.
std::string oskaMaskedAddress(std::string_view address) {
    static constexpr std::array<std::string_view, 9> secretKeys{
        "password", "passwd", "pwd",          "pass",   "passcode",
        "secret",   "token",  "access_token", "api_key"};
    std::string masked;
    std::size_t i = 0;
    const std::size_t start = address.find_first_of("?#");
    if (start == std::string_view::npos) {
        return std::string(address);
    }
    masked.append(address.substr(0, start + 1));
    i = start + 1;
    while (i <= address.size()) {
        std::size_t end = address.find_first_of("&;#", i);
        if (end == std::string_view::npos) {
            end = address.size();
        }
        const std::string_view pair = address.substr(i, end - i);
        const std::size_t equals = pair.find('=');
        const std::string key = text::lowercased(pair.substr(0, equals));
        if (equals != std::string_view::npos &&
            std::find(secretKeys.begin(), secretKeys.end(), key) != secretKeys.end()) {
            masked.append(pair.substr(0, equals + 1));
            masked.append(TaskSecrets::mask);
        } else {
            masked.append(pair);
        }
        if (end < address.size()) {
            masked.push_back(address[end]);
        }
        i = end + 1;
    }
    return masked;
}

std::string_view oskaOutcomeWord(const StepRecord& step) {
    switch (step.outcome) {
        case StepOutcome::performed:
            return step.screenChanged ? "ok" : "no change";
        case StepOutcome::declined:
            return "declined";
        case StepOutcome::blocked:
            return "blocked";
        case StepOutcome::failed:
            return "failed";
        case StepOutcome::stopped:
            return "stopped";
    }
    return "failed";
}

}  // namespace

int Oska::tokens(std::string_view text) {
    return static_cast<int>((text.size() + 3) / 4);
}

std::string Oska::systemPrompt() {
    return Prompts::system(std::nullopt);
}

bool Oska::needsMemory(std::string_view request) {
    const std::string lower = text::lowercased(request);
    std::string word;
    const auto matches = [&word] {
        return std::find(kOskaMemoryWords.begin(), kOskaMemoryWords.end(), word) !=
               kOskaMemoryWords.end();
    };
    for (std::size_t at = 0; at < lower.size();) {
        const text::DecodedChar c = text::decodeUtf8(lower, at);
        if (c.valid && u_isalpha(static_cast<UChar32>(c.codePoint))) {
            word.append(lower, at, c.length);
        } else {
            if (matches()) {
                return true;
            }
            word.clear();
        }
        at += c.length;
    }
    return matches();
}

std::string Oska::history(const std::vector<StepRecord>& steps, int recent) {
    if (steps.empty()) {
        return {};
    }
    const std::size_t recentCount =
        std::min(steps.size(), static_cast<std::size_t>(std::max(recent, 0)));
    const std::size_t olderCount = steps.size() - recentCount;
    std::vector<std::string> lines;
    if (olderCount > 0) {
        std::vector<std::string> performed;
        for (std::size_t i = 0; i < olderCount; ++i) {
            if (steps[i].outcome == StepOutcome::performed) {
                performed.push_back(steps[i].status);
            }
        }
        lines.push_back("Earlier: " + (performed.empty() ? std::to_string(olderCount) + " steps"
                                                         : oskaJoin(performed, "; ")));
    }
    for (std::size_t i = olderCount; i < steps.size(); ++i) {
        lines.push_back("- " + steps[i].status + " (" + std::string(oskaOutcomeWord(steps[i])) +
                        ")");
    }
    return "Steps so far:\n" + oskaJoin(lines, "\n");
}

std::pair<std::string, bool> Oska::screen(const ScreenSnapshot& snapshot, int budget) {
    // The title and the address are page text like any other: the run's secrets never reach the
    // model through them (a sign-in that put the password in the address).
    std::vector<std::string> lines{"Screen: " +
                                   Prompts::sanitize(TaskSecrets::redact(snapshot.title))};
    if (snapshot.context.url) {
        lines.push_back("Address: " + Prompts::sanitize(TaskSecrets::redact(
                                          oskaMaskedAddress(snapshot.context.url->string()))));
    }
    int used = 20;
    for (const std::string& line : lines) {
        used += tokens(line);
    }
    bool cut = false;
    const auto& elements = snapshot.elements;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        std::string line = "[" + std::to_string(i) + "]" + (elements[i].isNew ? "*" : "") + " " +
                           elements[i].role + " \"" + Prompts::sanitize(elements[i].label) + "\"";
        if (!elements[i].detail.empty()) {
            line += " (" + Prompts::sanitize(elements[i].detail) + ")";
        }
        used += tokens(line);
        if (used > budget) {
            lines.push_back("\u2026 " + std::to_string(elements.size() - i) +
                            " more elements not shown. Scroll to see more.");
            cut = true;
            break;
        }
        lines.push_back(std::move(line));
    }
    return {"<screen untrusted>\n" + oskaJoin(lines, "\n") + "\n</screen>", cut};
}

ModelTier Oska::tier(const OskaInput& input, bool trimmed) {
    if (input.hint || trimmed || input.snapshot.context.formFields.size() > 2 ||
        input.snapshot.elements.size() > 60) {
        return ModelTier::large;
    }
    const auto& history = input.history;
    const std::size_t from = history.size() > 2 ? history.size() - 2 : 0;
    for (std::size_t i = from; i < history.size(); ++i) {
        if (history[i].outcome != StepOutcome::performed || !history[i].screenChanged) {
            return ModelTier::large;
        }
    }
    return ModelTier::small;
}

PackedPrompt Oska::pack(const OskaInput& input) const {
    PackedPrompt packed;
    const std::string system = Prompts::system(style);
    std::vector<std::string> parts{"Task: " + input.request};
    if (!input.constraints.empty()) {
        std::vector<std::string> rules;
        for (const std::string& rule : input.constraints) {
            rules.push_back("- " + rule);
        }
        parts.push_back("Rules from the person (always follow):\n" + oskaJoin(rules, "\n"));
    }
    if (input.pendingApproval) {
        parts.push_back("Waiting for the person to approve: " + input.pendingApproval->summary +
                        ". Do not repeat or work around it.");
    }
    if (!input.plan.empty()) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < input.plan.size(); ++i) {
            lines.push_back(std::string(input.plan[i].done ? "[x]" : "[ ]") + " " +
                            std::to_string(i + 1) + ". " + input.plan[i].step);
        }
        parts.push_back(
            "Plan (add \"done_step\": <number> to your reply when a step is finished):\n" +
            oskaJoin(lines, "\n"));
    }
    if (!input.notes.empty()) {
        const std::size_t from = input.notes.size() > 12 ? input.notes.size() - 12 : 0;
        std::vector<std::string> lines;
        for (std::size_t i = from; i < input.notes.size(); ++i) {
            lines.push_back("- " + input.notes[i]);
        }
        parts.push_back("Notes you took so far:\n" + oskaJoin(lines, "\n"));
    }
    if (input.hint) {
        parts.push_back("Note: " + *input.hint);
    }
    int used = tokens(system);
    for (const std::string& part : parts) {
        used += tokens(part);
    }
    std::optional<std::string> memoryPart;
    if (!input.memories.empty() && needsMemory(input.request)) {
        int memoryTokens = 0;
        std::vector<std::string> kept;
        for (const MemoryItem& memory : input.memories) {
            const int cost = tokens(memory.text);
            if (memoryTokens + cost > budget / 5) {
                packed.trimmed.emplace_back("memory");
                break;
            }
            memoryTokens += cost;
            kept.push_back(memory.text);
        }
        used += memoryTokens;
        if (!kept.empty()) {
            memoryPart = Prompts::memoryBlock(kept);
        }
    }
    const std::string steps = history(input.history, recentSteps);
    used += tokens(steps);
    auto [screenText, cut] = screen(input.snapshot, std::max(budget - used - 64, 200));
    if (cut) {
        packed.trimmed.emplace_back("screen");
    }
    if (memoryPart) {
        parts.push_back(*memoryPart);
    }
    if (!steps.empty()) {
        parts.push_back(steps);
    }
    parts.push_back(std::move(screenText));
    parts.emplace_back("Reply with one JSON object.");
    const std::string user = oskaJoin(parts, "\n\n");
    packed.tier = tier(input, !packed.trimmed.empty());
    packed.estimatedTokens = tokens(user) + tokens(system);
    packed.messages = {ChatTurn{ChatTurn::Role::system, system},
                       ChatTurn{ChatTurn::Role::user, user}};
    return packed;
}

std::vector<ChatTurn> Oska::planPrompt(std::string_view request,
                                       const std::vector<std::string>& constraints) {
    std::string user = "Task: " + std::string(request);
    if (!constraints.empty()) {
        std::vector<std::string> rules;
        for (const std::string& rule : constraints) {
            rules.push_back("- " + rule);
        }
        user += "\nRules:\n" + oskaJoin(rules, "\n");
    }
    return {ChatTurn{ChatTurn::Role::system, std::string(kOskaPlanSystem)},
            ChatTurn{ChatTurn::Role::user, std::move(user)}};
}

std::vector<std::string> Oska::parsePlan(std::string_view reply) {
    std::vector<std::string> steps;
    const std::optional<Json> object = PlanParser::firstJSONObject(reply);
    if (!object || !object->is_object()) {
        return steps;
    }
    const auto found = object->find("plan");
    if (found == object->end() || !found->is_array()) {
        return steps;
    }
    for (const Json& item : *found) {
        if (item.is_string() && !item.get_ref<const std::string&>().empty()) {
            steps.push_back(item.get<std::string>());
            if (steps.size() == 6) {
                break;
            }
        }
    }
    return steps;
}

}  // namespace tovin
