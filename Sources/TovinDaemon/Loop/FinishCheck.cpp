#include "TovinDaemon/Loop/FinishCheck.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "TovinDaemon/Gates/Vocabulary.h"
#include "TovinDaemon/Loop/StepResults.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/PercentEncoding.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::FinishCheck {

namespace {

// A label as two steps may both name one control: case and surrounding blanks aside.
std::string finishLabel(const std::optional<std::string>& label) {
    return label ? text::lowercased(text::trimWhitespaceAndNewlines(*label)) : std::string();
}

// One control as two steps may both name it: by its label when it has one, else by all it says
// of itself but its reference.
std::string finishTargetKey(const ActionTarget& target) {
    if (target.label) {
        return "l" + finishLabel(target.label);
    }
    ActionTarget bare = target;
    bare.ref.reset();
    return "x" + encodeJson(bare).dump();
}

// What a step typed, as the field holds it afterwards: without the line feed that pressed Return.
std::string finishTyped(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// A field shown with `shown` holds `typed`; a value the look cut short ends in "…".
bool finishHolds(const std::string& shown, const std::string& typed) {
    constexpr std::string_view ellipsis = "\u2026";
    if (shown == typed) {
        return true;
    }
    if (shown.size() > ellipsis.size() && shown.ends_with(ellipsis)) {
        return typed.starts_with(shown.substr(0, shown.size() - ellipsis.size()));
    }
    return false;
}

// The field labelled as `target` shows `typed` now.
bool finishShows(const Now& now, const std::optional<ActionTarget>& target,
                 const std::string& typed) {
    if (!target || !target->label || typed.empty()) {
        return false;
    }
    const std::string wanted = finishLabel(target->label);
    for (const auto& [label, value] : now.fields) {
        if (finishLabel(label) == wanted && finishHolds(value, typed)) {
            return true;
        }
    }
    return false;
}

std::string finishAddress(const Url& url) {
    std::string address = url.string();
    while (address.size() > 1 && address.back() == '/') {
        address.pop_back();
    }
    return address;
}

// A press of Return: the key, or a typing that ends with a line break.
bool finishPressesReturn(const ComputerAction& action) {
    if (const auto* key = action.as<ComputerAction::Key>()) {
        return Vocabulary::isSubmitKey(key->name);
    }
    const auto* type = action.as<ComputerAction::Type>();
    return type != nullptr && !type->text.empty() &&
           (type->text.back() == '\n' || type->text.back() == '\r');
}

// The words of a text, lower case: its runs of letters and digits (any letter beyond ASCII).
std::vector<std::string> finishWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text::lowercased(text) + " ") {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || byte >= 0x80) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    return words;
}

// The words a page shows of itself: its title's, and its address's path and query, decoded.
std::vector<std::string> finishPageWords(const std::optional<Url>& url, const std::string& title) {
    std::string text = title;
    if (url) {
        std::string place = url->path();
        if (url->query()) {
            place += " " + *url->query();
        }
        text += " " + text::percentDecode(place, true).value_or(place);
    }
    std::vector<std::string> words = finishWords(text);
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

// What the performed steps of a run did, each thing by the latest step that did it, so that
// whether a step after a given one did it is one look-up.
class FinishReach {
  public:
    explicit FinishReach(const std::vector<Acted>& steps) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const Acted& step = steps[k];
            if (step.outcome != StepOutcome::performed) {
                continue;
            }
            latestAction_[step.action] = k;
            if (step.approved) {
                note("k" + std::string(caseName(*step.approved)), k);
            }
            if (step.action) {
                noteAction(*step.action, step, k);
            }
            if (step.changed && (step.reached || !step.reachedTitle.empty())) {
                if (step.reached) {
                    note("a" + finishAddress(*step.reached), k);
                }
                for (std::string& word : finishPageWords(step.reached, step.reachedTitle)) {
                    pagesWithWord_[word].push_back(pageWords_.size());
                }
                pageWords_.push_back(
                    PageWords{k, finishPageWords(step.reached, step.reachedTitle)});
            }
        }
    }

    // Whether a step after `after` did `key`.
    bool since(const std::string& key, std::size_t after) const {
        const auto found = latest_.find(key);
        return found != latest_.end() && found->second > after;
    }

    // Whether a step after `after` did this very action (none: a sign-in).
    bool didSince(const std::optional<ComputerAction>& action, std::size_t after) const {
        const auto found = latestAction_.find(action);
        return found != latestAction_.end() && found->second > after;
    }

    // Whether a step after `after` left a page whose title or address holds every word of `label`.
    bool pageNamed(const std::string& label, std::size_t after) const {
        std::vector<std::string> wanted = finishWords(label);
        if (wanted.empty()) {
            return false;
        }
        // Candidates come from the word fewest pages hold.
        const std::vector<std::size_t>* fewest = nullptr;
        for (const std::string& word : wanted) {
            const auto found = pagesWithWord_.find(word);
            if (found == pagesWithWord_.end()) {
                return false;
            }
            if (fewest == nullptr || found->second.size() < fewest->size()) {
                fewest = &found->second;
            }
        }
        for (const std::size_t at : *fewest) {
            const PageWords& page = pageWords_[at];
            if (page.step <= after) {
                continue;
            }
            if (std::all_of(wanted.begin(), wanted.end(), [&](const std::string& word) {
                    return std::binary_search(page.words.begin(), page.words.end(), word);
                })) {
                return true;
            }
        }
        return false;
    }

  private:
    struct PageWords {
        std::size_t step;
        std::vector<std::string> words;  // sorted
    };

    void note(const std::string& key, std::size_t k) { latest_[key] = k; }

    void noteAction(const ComputerAction& action, const Acted& step, std::size_t k) {
        if (const auto* click = action.as<ComputerAction::Click>()) {
            note("c" + finishTargetKey(click->target), k);
            if (step.changed && !step.page.empty() && step.role == "push button") {
                note("b" + step.page, k);
            }
        } else if (const auto* download = action.as<ComputerAction::Download>()) {
            note("d" + finishTargetKey(download->target), k);
        } else if (const auto* type = action.as<ComputerAction::Type>()) {
            if (type->into) {
                note(typedKey(*type->into, type->text), k);
            }
        } else if (const auto* fill = action.as<ComputerAction::Fill>()) {
            for (const FieldValue& value : fill->values) {
                note(typedKey(value.target, value.text), k);
            }
        } else if (const auto* select = action.as<ComputerAction::Select>()) {
            note(selectKey(*select), k);
        } else if (const auto* open = action.as<ComputerAction::Open>()) {
            note("o" + finishAddress(open->url), k);
        } else if (action.as<ComputerAction::File>() != nullptr) {
            if (const std::optional<std::string> made = StepResults::output(action)) {
                note("f" + *made, k);
            }
        }
        if (step.changed && !step.page.empty() && finishPressesReturn(action)) {
            note("r" + step.page, k);
        }
    }

  public:
    static std::string typedKey(const ActionTarget& into, std::string_view text) {
        return "v" + finishTargetKey(into) + '\x1f' + finishTyped(text);
    }
    static std::string selectKey(const ComputerAction::Select& select) {
        return "s" + finishTargetKey(select.target) + '\x1f' + finishLabel(select.option);
    }

  private:
    std::unordered_map<std::string, std::size_t> latest_;
    std::unordered_map<std::optional<ComputerAction>, std::size_t> latestAction_;
    std::unordered_map<std::string, std::vector<std::size_t>> pagesWithWord_;  // ascending
    std::vector<PageWords> pageWords_;
};

// Whether what the computer shows now is what the failed `failed` was for.
bool finishShown(const ComputerAction& failed, const Now& now) {
    if (const auto* type = failed.as<ComputerAction::Type>()) {
        return finishShows(now, type->into, finishTyped(type->text));
    }
    if (const auto* select = failed.as<ComputerAction::Select>()) {
        return finishShows(now, select->target, select->option);
    }
    if (const auto* open = failed.as<ComputerAction::Open>()) {
        return now.url && finishAddress(*now.url) == finishAddress(open->url);
    }
    if (failed.as<ComputerAction::File>() != nullptr && now.exists) {
        const std::optional<std::string> made = StepResults::output(failed);
        return made && now.exists(*made);
    }
    return false;
}

enum class MadeGood { no, sameWay, anotherWay };

// Whether a later step, or the screen now, reached what the failed step `i` was for.
MadeGood finishMadeGood(const std::vector<Acted>& steps, std::size_t i, const FinishReach& reach,
                        const Now& now) {
    const Acted& step = steps[i];
    if (!step.action) {
        return MadeGood::no;
    }
    const ComputerAction& action = *step.action;
    // A fill is made good field by field: each value typed again since or shown now.
    if (const auto* fill = action.as<ComputerAction::Fill>()) {
        const bool all =
            std::all_of(fill->values.begin(), fill->values.end(), [&](const FieldValue& value) {
                return finishShows(now, value.target, finishTyped(value.text)) ||
                       reach.since(FinishReach::typedKey(value.target, value.text), i);
            });
        return all ? MadeGood::sameWay : MadeGood::no;
    }
    if (finishShown(action, now) || reach.didSince(step.action, i)) {
        return MadeGood::sameWay;
    }
    if (const auto* click = action.as<ComputerAction::Click>()) {
        const std::string target = finishTargetKey(click->target);
        if (reach.since("c" + target, i) || reach.since("d" + target, i)) {
            return MadeGood::sameWay;
        }
        // A button's form sent with Return from a field of its page.
        if (step.role == "push button" && !step.page.empty() && reach.since("r" + step.page, i)) {
            return MadeGood::anotherWay;
        }
        // A link's page reached by its address, or by its words.
        if ((step.role == "link" || step.role.empty()) && click->target.label &&
            reach.pageNamed(*click->target.label, i)) {
            return MadeGood::anotherWay;
        }
        return MadeGood::no;
    }
    if (const auto* download = action.as<ComputerAction::Download>()) {
        return reach.since("d" + finishTargetKey(download->target), i) ? MadeGood::sameWay
                                                                       : MadeGood::no;
    }
    if (const auto* type = action.as<ComputerAction::Type>()) {
        if (type->into && reach.since(FinishReach::typedKey(*type->into, type->text), i)) {
            return MadeGood::sameWay;
        }
    }
    if (const auto* select = action.as<ComputerAction::Select>()) {
        return reach.since(FinishReach::selectKey(*select), i) ? MadeGood::sameWay : MadeGood::no;
    }
    if (const auto* open = action.as<ComputerAction::Open>()) {
        const std::string address = finishAddress(open->url);
        if (reach.since("o" + address, i)) {
            return MadeGood::sameWay;
        }
        return reach.since("a" + address, i) ? MadeGood::anotherWay : MadeGood::no;
    }
    if (action.as<ComputerAction::File>() != nullptr) {
        const std::optional<std::string> made = StepResults::output(action);
        return made && reach.since("f" + *made, i) ? MadeGood::sameWay : MadeGood::no;
    }
    // Return's form sent with a button of its page.
    if (finishPressesReturn(action) && !step.page.empty() && reach.since("b" + step.page, i)) {
        return MadeGood::anotherWay;
    }
    return MadeGood::no;
}

// Whether the person's no to step `i` stands: neither its kind approved since (when it was not
// before), nor a later step of its kind approved, nor the step itself done since.
bool finishRefusalStands(const std::vector<Acted>& steps, std::size_t i,
                         const std::set<Approval::Kind>& approved, const FinishReach& reach) {
    const Acted& refused = steps[i];
    if (refused.declined) {
        if (!refused.approvedBefore && approved.contains(*refused.declined)) {
            return false;
        }
        if (reach.since("k" + std::string(caseName(*refused.declined)), i)) {
            return false;
        }
    }
    return !reach.didSince(refused.action, i);
}

// "“title”" with typographic quotes.
std::string finishQuoted(const std::string& title) {
    return "\u201C" + title + "\u201D";
}

std::string finishReason(const std::optional<std::string>& reason) {
    std::string text = reason ? text::trimWhitespaceAndNewlines(*reason) : std::string();
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

constexpr std::size_t kFinishNotedSteps = 3;

}  // namespace

Now Now::of(const ScreenSnapshot& snapshot, std::function<bool(const std::string&)> exists) {
    Now now;
    now.url = snapshot.context.url;
    now.exists = std::move(exists);
    for (const ScreenElement& element : snapshot.elements) {
        if (!element.ref || element.role == "password text") {
            continue;
        }
        if (std::optional<std::string> value = shownValue(element.detail)) {
            now.fields.emplace(element.label, std::move(*value));
        }
    }
    return now;
}

std::string pageOf(const std::optional<Url>& url) {
    if (!url) {
        return {};
    }
    return url->origin() + url->path();
}

std::optional<std::string> shownValue(const std::string& detail) {
    constexpr std::string_view opening = "value \"";
    if (detail == "empty" || detail.starts_with("empty;") || detail.starts_with("no choice")) {
        return std::string();
    }
    if (!detail.starts_with(opening)) {
        return std::nullopt;
    }
    const std::string rest = detail.substr(opening.size());
    const std::size_t more = rest.find("\"; ");
    if (more != std::string::npos) {
        return rest.substr(0, more);
    }
    if (!rest.empty() && rest.back() == '"') {
        return rest.substr(0, rest.size() - 1);
    }
    return std::nullopt;
}

bool acts(const ComputerAction& action) {
    if (action.as<ComputerAction::Scroll>() || action.as<ComputerAction::Wait>()) {
        return false;
    }
    if (const auto* file = action.as<ComputerAction::File>()) {
        const FileOperation& operation = file->operation;
        return !(operation.as<FileOperation::Read>() || operation.as<FileOperation::ReadPart>() ||
                 operation.as<FileOperation::List>() || operation.as<FileOperation::Find>());
    }
    return true;
}

Verdict judge(const std::vector<Acted>& steps, const std::set<Approval::Kind>& approved,
              const Now& now) {
    const FinishReach reach(steps);
    Verdict verdict;
    // A refusal stands until the refused step is done after all, or its kind is approved since.
    for (std::size_t i = steps.size(); i-- > 0;) {
        if (steps[i].outcome == StepOutcome::declined &&
            finishRefusalStands(steps, i, approved, reach)) {
            verdict.unfinished = steps[i];
            break;
        }
    }
    // A failed step is made good by whatever reached what it was for; a refused one is done
    // without when nothing did.
    std::optional<std::size_t> latestFailed;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Acted& step = steps[i];
        if (step.outcome != StepOutcome::failed && step.outcome != StepOutcome::blocked) {
            continue;
        }
        const MadeGood made = finishMadeGood(steps, i, reach, now);
        if (made == MadeGood::anotherWay) {
            verdict.anotherWay.push_back(step);
        } else if (made == MadeGood::no && step.outcome == StepOutcome::blocked) {
            verdict.without.push_back(step);
        } else if (made == MadeGood::no) {
            latestFailed = i;
        }
    }
    if (!verdict.unfinished && latestFailed) {
        verdict.unfinished = steps[*latestFailed];
    }
    return verdict;
}

std::optional<Acted> unfinished(const std::vector<Acted>& steps,
                                const std::set<Approval::Kind>& approved, const Now& now) {
    return judge(steps, approved, now).unfinished;
}

std::set<Approval::Kind> declinedKinds(const std::vector<Acted>& steps,
                                       const std::set<Approval::Kind>& approved) {
    const FinishReach reach(steps);
    std::set<Approval::Kind> kinds;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].outcome == StepOutcome::declined && steps[i].declined &&
            finishRefusalStands(steps, i, approved, reach)) {
            kinds.insert(*steps[i].declined);
        }
    }
    return kinds;
}

std::string hint(const Acted& step) {
    if (step.outcome == StepOutcome::declined) {
        return "The person said no to \"" + step.title +
               "\", so it was not done, and nothing since did it. Don't say it was done. If the "
               "task can go on without it, do that now; otherwise reply done and say plainly "
               "what is left for the person.";
    }
    std::string text = "Your step \"" + step.title + "\" didn't work";
    if (step.reason && !step.reason->empty()) {
        text += " (" + *step.reason + ")";
    }
    return text +
           ", and nothing after it did what it was for. Do it now, another way if needed; if it "
           "can't be done, reply done and say plainly what is left for the person.";
}

std::string notice(const Acted& step) {
    if (step.outcome == StepOutcome::declined) {
        return "Not done: you said no to " + finishQuoted(step.title) +
               ", so it didn\u2019t happen. Check before relying on the answer below.";
    }
    return "Not done: the step " + finishQuoted(step.title) +
           " didn\u2019t work, and nothing after it did what it was for. Check before relying on "
           "the answer below.";
}

std::optional<std::string> note(const Verdict& verdict) {
    std::vector<std::string> lines;
    for (const Acted& step : verdict.anotherWay) {
        lines.push_back("Done another way: " + finishQuoted(step.title) +
                        (step.outcome == StepOutcome::blocked ? " was blocked by your settings"
                                                              : " didn\u2019t work") +
                        ", and a later step did what it was for.");
    }
    for (const Acted& step : verdict.without) {
        const std::string reason = finishReason(step.reason);
        lines.push_back("Done without " + finishQuoted(step.title) + ": blocked by your settings" +
                        (reason.empty() ? "" : " (" + reason + ")") + ".");
    }
    if (lines.empty()) {
        return std::nullopt;
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < kFinishNotedSteps; ++i) {
        text += (text.empty() ? "" : " ") + lines[i];
    }
    if (lines.size() > kFinishNotedSteps) {
        const std::size_t more = lines.size() - kFinishNotedSteps;
        text += " And " + std::to_string(more) + (more == 1 ? " more step." : " more steps.");
    }
    return text;
}

}  // namespace tovin::FinishCheck
