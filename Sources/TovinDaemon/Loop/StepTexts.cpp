#include "TovinDaemon/Loop/StepTexts.h"

#include <fmt/format.h>

#include <filesystem>

#include "TovinComputer/Driver/DriverError.h"
#include "TovinCore/Actions/SiteName.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinDaemon/Connectors/DesktopAppControl.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::StepTexts {

namespace {

using Op = FileOperation;

constexpr std::size_t kProgramLimit = 30;
constexpr std::size_t kQuotedErrorLength = 160;

// The last component of a path, a trailing "/" ignored.
std::string lastComponentOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) {
        return std::string(path);
    }
    return std::string(path.substr(slash + 1));
}

std::vector<std::string> blankSeparatedWords(std::string_view text) {
    return text::split(text, " ", /*keepEmpty=*/false);
}

std::optional<std::string> fileTitle(const FileOperation& operation) {
    return std::visit(
        [](const auto& op) -> std::optional<std::string> {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, Op::Write> || std::is_same_v<T, Op::MakeDocument> ||
                          std::is_same_v<T, Op::MakeSheet>) {
                return "Made " + lastComponentOf(op.path);
            } else if constexpr (std::is_same_v<T, Op::Delete>) {
                return "Deleted " + lastComponentOf(op.path);
            } else if constexpr (std::is_same_v<T, Op::Read> || std::is_same_v<T, Op::ReadPart>) {
                return "Read " + lastComponentOf(op.path);
            } else if constexpr (std::is_same_v<T, Op::List> || std::is_same_v<T, Op::Find>) {
                return "Looked in " + lastComponentOf(op.folder);
            } else {
                return "Worked on files";
            }
        },
        operation.value());
}

std::string_view fileIcon(const FileOperation& operation) {
    return std::visit(
        [](const auto& op) -> std::string_view {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, Op::Write> || std::is_same_v<T, Op::MakeDocument> ||
                          std::is_same_v<T, Op::Convert>) {
                return "doc.badge.plus";
            } else if constexpr (std::is_same_v<T, Op::Read> || std::is_same_v<T, Op::ReadPart>) {
                return "doc.text";
            } else if constexpr (std::is_same_v<T, Op::MakeSheet>) {
                return "tablecells";
            } else if constexpr (std::is_same_v<T, Op::Delete>) {
                return "trash";
            } else if constexpr (std::is_same_v<T, Op::List> || std::is_same_v<T, Op::Find>) {
                return "magnifyingglass";
            } else {
                return "folder";
            }
        },
        operation.value());
}

bool holds(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

std::string title(std::string_view status, const ComputerAction& action,
                  std::string_view pageTitle) {
    if (const auto* command = action.as<ComputerAction::Command>()) {
        return "Ran " + program(command->run.command);
    }
    const auto* open = action.as<ComputerAction::Open>();
    // The planner's own default says nothing the page's name does not say better.
    const bool defaultStatus = open != nullptr && status == PlanParser::defaultStatus(action);
    if (!defaultStatus &&
        blankSeparatedWords(text::trimWhitespaceAndNewlines(status)).size() >= 2) {
        return std::string(status);
    }
    if (open != nullptr) {
        return "Opened " + SiteName::of(open->url, pageTitle).value_or("a page");
    }
    if (const auto* file = action.as<ComputerAction::File>()) {
        return *fileTitle(file->operation);
    }
    return status.empty() ? std::string("Worked on it") : std::string(status);
}

std::string stepText(std::string_view title, StepOutcome outcome,
                     const std::optional<std::string>& reason) {
    switch (outcome) {
        case StepOutcome::declined:
            return "Skipped, you said no: " + std::string(title);
        case StepOutcome::blocked:
            return "Blocked by your settings: " +
                   (reason && !reason->empty() ? *reason : std::string(title));
        case StepOutcome::performed:
        case StepOutcome::failed:
        case StepOutcome::stopped:
            break;
    }
    return std::string(title);
}

std::string icon(const ComputerAction& action) {
    using A = ComputerAction;
    return std::visit(
        [](const auto& act) -> std::string {
            using T = std::decay_t<decltype(act)>;
            if constexpr (std::is_same_v<T, A::Open> || std::is_same_v<T, A::Browse>) {
                return "safari";
            } else if constexpr (std::is_same_v<T, A::Download>) {
                return "arrow.down.circle";
            } else if constexpr (std::is_same_v<T, A::Command>) {
                return "terminal";
            } else if constexpr (std::is_same_v<T, A::Connector>) {
                return DesktopAppControl::windowTools().contains(act.call.tool)
                           ? "macwindow"
                           : "puzzlepiece.extension";
            } else if constexpr (std::is_same_v<T, A::File>) {
                return std::string(fileIcon(act.operation));
            } else {
                return "cursorarrow.click";
            }
        },
        action.value());
}

std::string shortened(std::string_view text, std::size_t limit) {
    std::string first;
    for (const std::string& line : text::splitLines(text)) {
        if (!line.empty()) {
            first = text::trimWhitespace(line);
            break;
        }
    }
    if (text::characterCount(first) <= limit) {
        return first;
    }
    return text::prefix(first, limit == 0 ? 0 : limit - 1) + "\u2026";
}

std::string program(std::string_view command) {
    // The first piece between white space, the whole command when it has none.
    std::size_t begin = command.size();
    std::size_t end = command.size();
    for (std::size_t offset = 0; offset < command.size();) {
        const text::DecodedChar decoded = text::decodeUtf8(command, offset);
        const bool blank = decoded.valid && text::isWhitespaceOrNewline(decoded.codePoint);
        if (!blank && begin == command.size()) {
            begin = offset;
        } else if (blank && begin != command.size()) {
            end = offset;
            break;
        }
        offset += decoded.length;
    }
    std::string_view first = begin == command.size() ? command : command.substr(begin, end - begin);
    if (const auto slash = first.rfind('/'); slash != std::string_view::npos) {
        first = first.substr(slash + 1);
    }
    return shortened(first, kProgramLimit);
}

std::string recheckHint(std::string_view summary) {
    constexpr std::size_t head = 1500;
    constexpr std::size_t tail = 500;
    std::string quoted;
    // No more bytes than that many characters: short enough without counting.
    const std::size_t count = summary.size() <= head + tail ? 0 : text::characterCount(summary);
    if (count <= head + tail) {
        quoted = summary;
    } else {
        quoted = fmt::format("{}\n[… {} characters left out …]\n{}", text::prefix(summary, head),
                             count - head - tail, text::dropFirst(summary, count - tail));
    }
    return "You said: " + quoted +
           " Check the screen and the files list. If every part of the task is really done, "
           "reply done again. Otherwise do the next missing step.";
}

std::string unreachable(const std::exception& error) {
    if (const auto* problem = dynamic_cast<const AssistantProblem*>(&error)) {
        return problem->message();
    }
    if (const auto* inference = dynamic_cast<const InferenceError*>(&error)) {
        if (const auto* http = inference->as<InferenceError::Http>()) {
            switch (http->status) {
                case 401:
                case 403:
                    return "OpenRouter refused the key. Check it in Settings \u203A Assistant.";
                case 402:
                    return fmt::format(
                        "OpenRouter is out of credit. Add credit at {}, or choose an assistant on "
                        "this computer in Settings \u203A Assistant.",
                        routerCreditAddress);
                case 404:
                    return "OpenRouter doesn\u2019t know the assistant chosen. Pick another in "
                           "Settings \u203A Assistant.";
                case 429:
                    return "The online assistant is busy. Try again in a minute.";
                default:
                    return fmt::format(
                        "The online assistant didn\u2019t answer (error {}). Try again.",
                        http->status);
            }
        }
    }
    return "Couldn\u2019t reach the assistant. Check the connection and try again.";
}

// A full disk, named with the file that did not fit: trying again cannot help until there is
// room, and the person is the one who can make it.
std::optional<std::string> noSpaceHint(const std::exception& error) {
    std::optional<std::filesystem::path> file;
    if (const auto* failure = dynamic_cast<const FileError*>(&error);
        failure != nullptr && files::isNoSpace(failure->code())) {
        file = failure->path();
    } else if (const auto* system = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
               system != nullptr && files::isNoSpace(system->code())) {
        file = system->path1();
    }
    if (!file) {
        return std::nullopt;
    }
    return fmt::format("There isn’t enough space on {} to save {}.", files::volumeName(*file),
                       file->filename().string());
}

std::string failureHint(const ComputerAction& action, const std::exception& error) {
    if (std::optional<std::string> full = noSpaceHint(error)) {
        return *full;
    }
    if (const auto* computer = dynamic_cast<const ComputerError*>(&error);
        computer != nullptr && computer->is<ComputerError::PageChanged>()) {
        return "This page changed since that look. Look again.";
    }
    // The page itself says why the action did not take: that is the hint.
    if (const auto* computer = dynamic_cast<const ComputerError*>(&error);
        computer != nullptr && computer->is<ComputerError::NotDone>()) {
        return std::get<ComputerError::NotDone>(computer->value()).text;
    }
    // A typing the computer could not carry out says why in its own sentence.
    if (const auto* driver = dynamic_cast<const DriverError*>(&error);
        driver != nullptr &&
        (action.as<ComputerAction::Type>() || action.as<ComputerAction::Fill>())) {
        std::string sentence = text::prefix(
            driver->kind() == DriverError::Kind::refused ? driver->message() : driver->code(),
            kQuotedErrorLength);
        if (!sentence.empty()) {
            if (!sentence.ends_with('.') && !sentence.ends_with('!') && !sentence.ends_with('?')) {
                sentence += '.';
            }
            return "That didn\u2019t work: " + sentence + " Try another way.";
        }
    }
    if (action.as<ComputerAction::File>() == nullptr) {
        return "That didn\u2019t work. Try another way.";
    }
    const std::string_view text = error.what();
    if (holds(text, "already exists")) {
        return "That file already exists. Use a new name.";
    }
    if (holds(text, "outsideSharedFolder") || holds(text, "outside shared folder")) {
        return "That path is outside this task's folders. Use ~/Shared/Task/<name> (the task's "
               "own folder) or a folder under ~/Shared from the files list.";
    }
    if (holds(text, "No such file") || holds(text, "not found")) {
        return "That file isn\u2019t there. Check the file list.";
    }
    if (holds(text, "LibreOffice")) {
        return "Making this kind of file needs LibreOffice, which isn\u2019t on this computer. "
               "Make it "
               "with run_command and Python (python-pptx, python-docx and openpyxl are ready), or "
               "make a .docx or .pdf instead.";
    }
    return fmt::format("That didn\u2019t work ({}). Try another way.",
                       text::prefix(text, kQuotedErrorLength));
}

}  // namespace tovin::StepTexts
