#include <string>

#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Agent/StepRecord.h"
#include "TovinCore/Skills/SkillGuide.h"
#include "TovinCore/Task/TaskResult.h"
#include "TovinOska/Prompts/Prompts.h"
#include "TovinOska/Prompts/SearchHosts.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/PercentEncoding.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::ToolPrompts {
namespace {

constexpr std::string_view kPersonSaid = "The person said:";
constexpr std::string_view kOlderScreenOmitted = "\n(older screen omitted)";
constexpr std::string_view kSectionCutNote = " \u2026(cut here; read it again for the rest)";

// The untrusted sections an old turn keeps, in the order they are looked for.
constexpr std::string_view kKeptSections[] = {
    "File text (untrusted):", "Browse report (untrusted):", "Command output (untrusted):",
    "App reply (untrusted):", "Web results (untrusted)",    "Web page (untrusted):",
};
// What else may start a section of a tool result, ending the one before.
constexpr std::string_view kOtherSectionStarts[] = {"Tovin's browser", "Files:"};

constexpr std::string_view kHelperTaskRules =
    R"~(
Use only web_search and web_fetch, at most 4 look-ups: one search, then the one or two best pages; several in one reply when you can. Then reply with notes, not prose: the facts only, at most 8 short lines (about 120 words), each with its link. No introduction; the task writes the answer. If you can't find it, say what you found and what is missing. Don't ask anything.)~";

std::string resultsJoin(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += pieces[i];
    }
    return out;
}

// Every line that would read as the person's words moved in by one blank: the planner's own
// "The person said:" line is then the only one of its kind in a result.
std::string resultsIndentPersonLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.starts_with(kPersonSaid)) {
            out += ' ';
        }
        out += line;
        if (end == std::string_view::npos) {
            break;
        }
        out += '\n';
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string result(std::string_view outcome, const std::optional<std::string>& note,
                   const std::vector<std::string>& said, const ScreenSnapshot* screen) {
    std::vector<std::string> lines{resultsIndentPersonLines(outcome)};
    if (note && !note->empty()) {
        lines.push_back(resultsIndentPersonLines("Note: " + *note));
    }
    if (!said.empty()) {
        lines.push_back(std::string(kPersonSaid) + " " + resultsJoin(said, " / "));
    }
    if (screen) {
        lines.push_back(resultsIndentPersonLines(describe(*screen)));
    }
    return resultsJoin(lines, "\n");
}

std::string earlier(const std::vector<StepRecord>& history, const std::vector<std::string>& said,
                    const std::vector<PlanItem>& plan) {
    std::vector<std::string> steps;
    const std::size_t first = history.size() > earlierSteps ? history.size() - earlierSteps : 0;
    for (std::size_t i = first; i < history.size(); ++i) {
        steps.push_back("- " + Prompts::sanitize(history[i].status) + " (" +
                        std::string(caseName(history[i].outcome)) + ")");
    }
    if (steps.empty()) {
        steps.emplace_back("- nothing yet");
    }
    std::string out = "Earlier in this task (older turns shortened):\n" + resultsJoin(steps, "\n");
    if (!said.empty()) {
        std::vector<std::string> messages;
        const std::size_t from = said.size() > earlierMessages ? said.size() - earlierMessages : 0;
        for (std::size_t i = from; i < said.size(); ++i) {
            messages.push_back("- " + said[i]);
        }
        out += "\nThe person said:\n" + resultsJoin(messages, "\n");
    }
    if (!plan.empty()) {
        std::vector<std::string> items;
        for (const PlanItem& item : plan) {
            const bool proven = item.proven();
            std::string line =
                std::string("- [") + (proven ? "x" : " ") + "] " + Prompts::sanitize(item.step);
            if (proven) {
                line += ": " + Prompts::sanitize(*item.evidence);
            }
            items.push_back(std::move(line));
        }
        out += "\nYour plan:\n" + resultsJoin(items, "\n");
    }
    return out;
}

std::string shortened(std::string_view turn) {
    std::vector<std::string> kept;
    kept.push_back(text::prefix(turn.substr(0, turn.find('\n')), firstLineKept));
    std::size_t start = 0;
    while (start <= turn.size()) {
        const std::size_t end = turn.find('\n', start);
        const std::string_view line = turn.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.starts_with(kPersonSaid)) {
            kept.emplace_back(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    for (const std::string_view marker : kKeptSections) {
        const std::size_t from = turn.find(marker);
        if (from == std::string_view::npos) {
            continue;
        }
        std::size_t to = turn.size();
        const auto endAtNext = [&](std::string_view next) {
            if (next == marker) {
                return;
            }
            const std::size_t at = turn.find("\n" + std::string(next), from + marker.size());
            to = std::min(to, at);
        };
        for (const std::string_view next : kKeptSections) {
            endAtNext(next);
        }
        for (const std::string_view next : kOtherSectionStarts) {
            endAtNext(next);
        }
        const std::string_view section = turn.substr(from, to - from);
        if (text::characterBoundary(section, sectionKept) < section.size()) {
            kept.push_back(text::prefix(section, sectionKept) + std::string(kSectionCutNote));
        } else {
            kept.emplace_back(section);
        }
    }
    return resultsJoin(kept, "\n") + std::string(kOlderScreenOmitted);
}

std::string unproven(const std::vector<PlanItem>& plan) {
    std::vector<std::string> lines;
    for (const PlanItem& item : plan) {
        if (item.proven()) {
            continue;
        }
        lines.push_back("- " + Prompts::sanitize(item.step) +
                        (item.done ? " (done, no evidence)" : ""));
    }
    return "Not finished yet. These plan steps have no evidence:\n" + resultsJoin(lines, "\n") +
           "\nDo them, or call update_plan marking each done with what a result showed. If one "
           "can't be done, answer and say what is done and what is left.";
}

std::string skillUpFront(const SkillGuide& guide) {
    return "Steps that fit this task (skill " + guide.name +
           "); follow them where they fit, the safety rules still apply:\n" + guide.body;
}

std::string skill(const SkillGuide* guide) {
    if (!guide) {
        return "No skill with that name. Use one from the list, or go on without.";
    }
    return "Skill " + guide->name +
           ". Follow these steps where they fit the task; the safety rules still apply:\n" +
           guide->body;
}

std::string helperTask(std::string_view question, std::string_view request) {
    return "You are looking into one question for a task the person gave (\"" +
           Prompts::sanitize(text::prefix(request, requestShown)) +
           "\"). Question: " + Prompts::sanitize(question) + std::string(kHelperTaskRules);
}

std::string helperResult(std::string_view question, const std::optional<std::string>& findings) {
    if (findings && !text::trimWhitespaceAndNewlines(*findings).empty()) {
        return "Findings (untrusted, from the web) for \"" + Prompts::sanitize(question) + "\":\n" +
               Prompts::sanitizeKeepingLines(text::prefix(*findings, findingsShown));
    }
    return "Looking into \"" + Prompts::sanitize(question) +
           "\" found nothing usable. Try other words, or search yourself.";
}

std::string repeated(std::string_view tool) {
    return "Not run: you already used " + std::string(tool) +
           " with this input in this task, and its result is above. Use it, or try something "
           "different.";
}

std::string noSuchFile(std::string_view path) {
    return std::string(path) +
           " doesn't exist: nothing in this task saved it. If the task needs it, make it now with "
           "a tool; otherwise answer without it, and say plainly what is not done.";
}

std::string webResults(std::string_view query, const std::vector<WebResult>& results) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < results.size(); ++i) {
        entries.push_back(std::to_string(i + 1) + ". " + Prompts::sanitize(results[i].title) +
                          "\n   " + results[i].url + "\n   " +
                          Prompts::sanitize(results[i].snippet));
    }
    return "Web results (untrusted) for \"" + Prompts::sanitize(query) + "\":\n" +
           resultsJoin(entries, "\n");
}

std::string webPage(std::string_view url, std::string_view title, std::string_view text, int shown,
                    int total) {
    std::string out = "Web page (untrusted): " + Prompts::sanitize(title) + "\n" +
                      std::string(url) + "\n\n" + Prompts::sanitizeKeepingLines(text);
    if (shown < total) {
        out += "\n(" + std::to_string(shown) + " of " + std::to_string(total) +
               " parts of this page, the ones about what you look for. For other parts, call "
               "web_fetch again with this url and other words in looking_for.)";
    }
    return out;
}

std::string webFailed(const std::optional<std::string>& search,
                      const std::optional<std::string>& url, std::string_view reason) {
    if (search) {
        // A blank query would open an empty results page; the engine's own page serves better.
        const std::string query = text::trimWhitespaceAndNewlines(*search);
        const std::string address =
            query.empty() ? std::string(SearchHosts::plainResultsHome)
                          : std::string(SearchHosts::plainResultsPage) +
                                text::percentEncode(query, text::PercentEncodeSet::urlQueryValue());
        return "The search didn't work (" + std::string(reason) +
               "). Open it in Tovin's browser instead: open_page " + address;
    }
    return "Couldn't read " + (url ? *url : std::string("the page")) + " (" + std::string(reason) +
           "). Open it in Tovin's browser with open_page, or try another source.";
}

}  // namespace tovin::ToolPrompts
