#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Engine/AgentReply.h"
#include "TovinCore/Engine/ContextUsage.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinCore/Task/TaskResult.h"
#include "TovinCore/Task/TaskStep.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinOska/Plan/PlanParseError.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

constexpr std::string_view kReplyOpeners[] = {
    "i'll ",          "i\u2019ll ",  "i will ", "let me ",       "now i'll ",
    "now i\u2019ll ", "now i will ", "next, i", "i'm going to ", "i\u2019m going to ",
};
constexpr std::string_view kReplyCompletionWords[] = {
    "saved", "created", "wrote",  "made",        "built",    "finished",
    "done",  "here is", "here's", "here\u2019s", "is ready", "is in ~",
};
constexpr std::size_t kReplyAnnounceLimit = 499;
constexpr std::size_t kReplyRepeatedLength = 12;
constexpr int kReplyRepeatedTimes = 3;

bool replyOpens(std::string_view lowered) {
    return std::any_of(std::begin(kReplyOpeners), std::end(kReplyOpeners),
                       [&](std::string_view opener) { return lowered.starts_with(opener); });
}

bool replyNamesFinishedWork(std::string_view lowered) {
    return std::any_of(
        std::begin(kReplyCompletionWords), std::end(kReplyCompletionWords),
        [&](std::string_view word) { return lowered.find(word) != std::string_view::npos; });
}

// Pieces of `text` between any of `separators`, empty ones dropped.
std::vector<std::string_view> replyPieces(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// Lower case, only letters, numbers and spaces, no spaces at the ends.
std::string replyNormalised(std::string_view piece) {
    const std::string lowered = text::lowercased(piece);
    std::string kept;
    std::int32_t at = 0;
    const auto length = static_cast<std::int32_t>(lowered.size());
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(lowered.data()), at, length, c);
        if (c == U' ' || (c >= 0 && text::isLetterOrNumber(static_cast<char32_t>(c)))) {
            kept.append(lowered, static_cast<std::size_t>(start),
                        static_cast<std::size_t>(at - start));
        }
    }
    const std::size_t first = kept.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

TaskStep replyStep(std::string text, TaskStep::Sender sender, std::optional<std::string> icon,
                   std::optional<std::string> detail = std::nullopt) {
    TaskStep step;
    step.id = Uuid::random();
    step.text = std::move(text);
    step.status = TaskStep::Status::done;
    step.date = Date::now();
    step.sender = sender;
    step.icon = std::move(icon);
    step.detail = std::move(detail);
    return step;
}

}  // namespace

void ToolPlanner::narrate(const AgentReply& reply, bool spoken) {
    const Narration::Say say = Narration::sink();
    if (!say) {
        return;
    }
    if (reply.thinking && !reply.thinking->empty()) {
        std::string detail = *reply.thinking;
        if (text::characterBoundary(detail, thinkingShown) < detail.size()) {
            detail = text::prefix(detail, thinkingShown) + "\n\u2026";
        }
        say(TaskEvent::step(replyStep("Thought it through", TaskStep::Sender::assistant, "brain",
                                      std::move(detail))));
    }
    if (reply.webSearches == 1) {
        say(TaskEvent::step(
            replyStep("Searched the web", TaskStep::Sender::assistant, "magnifyingglass")));
    } else if (reply.webSearches >= 2) {
        say(TaskEvent::step(
            replyStep("Searched the web " + std::to_string(reply.webSearches) + " times",
                      TaskStep::Sender::assistant, "magnifyingglass")));
    }
    if (reply.pagesRead == 1) {
        say(TaskEvent::step(
            replyStep("Read a web page", TaskStep::Sender::assistant, "doc.text.magnifyingglass")));
    } else if (reply.pagesRead >= 2) {
        say(TaskEvent::step(replyStep("Read " + std::to_string(reply.pagesRead) + " web pages",
                                      TaskStep::Sender::assistant, "doc.text.magnifyingglass")));
    }
    if (reply.text && !reply.calls.empty() && !spoken) {
        say(TaskEvent::step(replyStep(*reply.text, TaskStep::Sender::message, std::nullopt)));
    }
}

bool ToolPlanner::announcesNextStep(std::string_view text) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    if (text::characterBoundary(trimmed, kReplyAnnounceLimit) < trimmed.size()) {
        return false;
    }
    if (trimmed.ends_with(':')) {
        return true;
    }
    const std::string lowered = text::lowercased(trimmed);
    std::vector<std::string> sentences;
    for (const std::string_view piece : replyPieces(lowered, ".!?\n")) {
        std::string sentence = text::trimWhitespace(piece);
        if (!sentence.empty()) {
            sentences.push_back(std::move(sentence));
        }
    }
    if (sentences.empty() || !replyOpens(sentences.back())) {
        return false;
    }
    return !replyNamesFinishedWork(lowered);
}

bool ToolPlanner::startsWithAPlan(std::string_view text) {
    const std::string lowered = text::lowercased(text::trimWhitespaceAndNewlines(text));
    return replyOpens(lowered) && !replyNamesFinishedWork(lowered);
}

bool ToolPlanner::repeatsItself(std::string_view text) {
    std::map<std::string, int, std::less<>> counts;
    for (const std::string_view piece : replyPieces(text, ".;\n")) {
        std::string sentence = replyNormalised(piece);
        if (text::characterCount(sentence) < kReplyRepeatedLength) {
            continue;
        }
        if (++counts[std::move(sentence)] >= kReplyRepeatedTimes) {
            return true;
        }
    }
    return false;
}

std::vector<PlanItem> ToolPlanner::plan(const ToolCall& call) {
    const nlohmann::json arguments = tryParseJson(call.arguments).value_or(nlohmann::json());
    if (!arguments.is_object()) {
        return {};
    }
    const auto steps = arguments.find("steps");
    if (steps == arguments.end() || !steps->is_array() ||
        !std::all_of(steps->begin(), steps->end(),
                     [](const nlohmann::json& entry) { return entry.is_object(); })) {
        return {};
    }
    std::vector<PlanItem> items;
    for (std::size_t i = 0; i < steps->size() && i < planSteps; ++i) {
        const nlohmann::json& entry = (*steps)[i];
        const auto step = entry.find("step");
        if (step == entry.end() || !step->is_string()) {
            continue;
        }
        PlanItem item;
        item.step = step->get<std::string>();
        if (const auto done = entry.find("done"); done != entry.end() && done->is_boolean()) {
            item.done = done->get<bool>();
        }
        if (const auto evidence = entry.find("evidence");
            evidence != entry.end() && evidence->is_string()) {
            item.evidence = text::prefix(evidence->get<std::string>(), evidenceKept);
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::string ToolPlanner::staleLook(const std::optional<std::string>& current) {
    std::string out = "This page changed since that look. Look again.";
    if (current) {
        return out + " Nothing ran. Use the numbers of the newest listing, look " + *current + ".";
    }
    return out + " Nothing ran. No page is open now.";
}

std::string ToolPlanner::reason(const std::exception& error) {
    const auto* parse = dynamic_cast<const PlanParseError*>(&error);
    if (!parse) {
        return "Those arguments don\u2019t fit the tool.";
    }
    const auto& payload = parse->payload();
    const auto textOf = [&]() -> std::string {
        const auto* text = std::get_if<std::string>(&payload);
        return text ? *text : std::string();
    };
    switch (parse->kind()) {
        case PlanParseError::Case::badElement: {
            const auto* index = std::get_if<std::int64_t>(&payload);
            return "There is no element " + std::to_string(index ? *index : 0) + " on screen.";
        }
        case PlanParseError::Case::badURL:
            return textOf() + " is not a web address.";
        case PlanParseError::Case::badLabel:
            return "Give the element's number from the newest listing, not its words.";
        case PlanParseError::Case::ambiguousLabel:
            return textOf();
        case PlanParseError::Case::notAControl:
            return PlanParser::notAControlSentence(textOf());
        case PlanParseError::Case::readPage:
            return "Use web_fetch or open_page for web pages; read_file is for files.";
        case PlanParseError::Case::staleLook: {
            const auto* current = std::get_if<std::optional<std::string>>(&payload);
            return staleLook(current ? *current : std::nullopt);
        }
        case PlanParseError::Case::unknownTool:
            return "There is no tool named " + textOf() +
                   ". Use only the tools you were given, by their exact names.";
        case PlanParseError::Case::noJSON:
        case PlanParseError::Case::unknownShape:
            break;
    }
    return "Those arguments don\u2019t fit the tool.";
}

std::string ToolPlanner::writingStatus(std::string_view tool, std::int64_t characters,
                                       const std::optional<std::string>& path) {
    const std::string tokens = ContextUsage::short_((characters + 2) / 3) + " tokens";
    if (path) {
        const std::vector<std::string> parts = text::split(*path, "/", false);
        if (!parts.empty()) {
            return "Writing " + parts.back() + " \u00B7 " + tokens;
        }
    }
    if (tool == "run_command") {
        return "Writing a command \u00B7 " + tokens;
    }
    return "Preparing the next step \u00B7 " + tokens;
}

}  // namespace tovin
