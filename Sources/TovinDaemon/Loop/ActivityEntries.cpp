#include "TovinDaemon/Loop/ActivityEntries.h"

#include <fmt/format.h>

#include "TovinDaemon/Gates/Gatekeeper.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::ActivityEntries {

namespace {

using Op = FileOperation;

constexpr std::size_t kActivityTargetLimit = 60;

struct ToolAndTarget {
    std::string tool;
    std::optional<std::string> target;
};

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) {
        return std::string(path);
    }
    return std::string(path.substr(slash + 1));
}

std::optional<std::string> hostOf(const std::optional<Url>& url) {
    if (!url || url->host().empty()) {
        return std::nullopt;
    }
    return url->host();
}

std::optional<std::string> firstWord(std::string_view line) {
    std::size_t begin = line.size();
    for (std::size_t offset = 0; offset < line.size();) {
        const text::DecodedChar decoded = text::decodeUtf8(line, offset);
        const bool blank = decoded.valid && text::isWhitespaceOrNewline(decoded.codePoint);
        if (!blank && begin == line.size()) {
            begin = offset;
        } else if (blank && begin != line.size()) {
            return std::string(line.substr(begin, offset - begin));
        }
        offset += decoded.length;
    }
    if (begin == line.size()) {
        return std::nullopt;
    }
    return std::string(line.substr(begin));
}

ToolAndTarget fileToolAndTarget(const FileOperation& operation) {
    return std::visit(
        [](const auto& op) -> ToolAndTarget {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, Op::Write>) {
                return {"write file", lastPathComponent(op.path)};
            } else if constexpr (std::is_same_v<T, Op::Rename>) {
                return {"rename file", lastPathComponent(op.from)};
            } else if constexpr (std::is_same_v<T, Op::Move>) {
                return {"move file", lastPathComponent(op.from)};
            } else if constexpr (std::is_same_v<T, Op::Delete>) {
                return {"delete file", lastPathComponent(op.path)};
            } else if constexpr (std::is_same_v<T, Op::Read> || std::is_same_v<T, Op::ReadPart>) {
                return {"read file", lastPathComponent(op.path)};
            } else if constexpr (std::is_same_v<T, Op::MakeDocument> ||
                                 std::is_same_v<T, Op::MakeSheet>) {
                return {"make file", lastPathComponent(op.path)};
            } else if constexpr (std::is_same_v<T, Op::Convert>) {
                return {"convert file", lastPathComponent(op.path)};
            } else if constexpr (std::is_same_v<T, Op::List>) {
                return {"list folder", lastPathComponent(op.folder)};
            } else if constexpr (std::is_same_v<T, Op::Copy>) {
                return {"copy file", lastPathComponent(op.from)};
            } else if constexpr (std::is_same_v<T, Op::MakeFolder>) {
                return {"make folder", lastPathComponent(op.path)};
            } else if constexpr (std::is_same_v<T, Op::MergePDFs> ||
                                 std::is_same_v<T, Op::ExtractPages>) {
                return {"make PDF", lastPathComponent(op.to)};
            } else if constexpr (std::is_same_v<T, Op::MoveMany>) {
                if (op.moves.size() == 1) {
                    return {"move files", lastPathComponent(op.moves.front().from)};
                }
                return {"move files", fmt::format("{} files", op.moves.size())};
            } else {  // find
                return {"find files", lastPathComponent(op.folder)};
            }
        },
        operation.value());
}

ToolAndTarget toolAndTarget(const ComputerAction& action) {
    using A = ComputerAction;
    return std::visit(
        [](const auto& act) -> ToolAndTarget {
            using T = std::decay_t<decltype(act)>;
            if constexpr (std::is_same_v<T, A::Open>) {
                return {"open", hostOf(act.url)};
            } else if constexpr (std::is_same_v<T, A::Click>) {
                return {"click", act.target.label};
            } else if constexpr (std::is_same_v<T, A::Type>) {
                // Never the typed text: only the field it went into.
                return {"type", act.into ? act.into->label : std::nullopt};
            } else if constexpr (std::is_same_v<T, A::Download>) {
                return {"download", act.target.label};
            } else if constexpr (std::is_same_v<T, A::Fill>) {
                std::vector<std::string> labels;
                for (const FieldValue& value : act.values) {
                    if (value.target.label) {
                        labels.push_back(*value.target.label);
                    }
                }
                return {"fill", fmt::format("{}", fmt::join(labels, ", "))};
            } else if constexpr (std::is_same_v<T, A::Key>) {
                return {"key", act.name};
            } else if constexpr (std::is_same_v<T, A::Select>) {
                return {"choose", act.target.label};
            } else if constexpr (std::is_same_v<T, A::Scroll>) {
                return {"scroll", std::nullopt};
            } else if constexpr (std::is_same_v<T, A::File>) {
                return fileToolAndTarget(act.operation);
            } else if constexpr (std::is_same_v<T, A::Wait>) {
                return {"wait", std::nullopt};
            } else if constexpr (std::is_same_v<T, A::Connector>) {
                return {act.call.tool, act.call.connector};
            } else if constexpr (std::is_same_v<T, A::Command>) {
                return {"command", firstWord(act.run.command)};
            } else {  // browse
                return {"browse", hostOf(act.goal.start)};
            }
        },
        action.value());
}

}  // namespace

ActivityEntry of(const ComputerAction& action, StepOutcome outcome,
                 const std::optional<std::string>& host, ActivityEntry::Actor actor) {
    ToolAndTarget made = toolAndTarget(action);
    std::optional<std::string> target;
    if (made.target) {
        std::string shortTarget = Gatekeeper::shortLabel(*made.target, kActivityTargetLimit);
        if (!shortTarget.empty()) {
            target = std::move(shortTarget);
        }
    }
    return ActivityEntry{
        Date::now(), actor, std::move(made.tool), std::move(target), std::string(word(outcome)),
        host};
}

std::string_view word(StepOutcome outcome) {
    switch (outcome) {
        case StepOutcome::performed:
            return "done";
        case StepOutcome::declined:
            return "declined";
        case StepOutcome::blocked:
            return "blocked";
        case StepOutcome::failed:
            return "failed";
        case StepOutcome::stopped:
            return "stopped";
    }
    return "done";
}

}  // namespace tovin::ActivityEntries
