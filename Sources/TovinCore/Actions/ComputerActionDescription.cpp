// The diagnostic line of an action. Traces outlive tasks and travel further than the person
// expects (bug reports, exports), so nothing the agent types — passwords above all — may appear
// in them: typed text and possibly secret field values show only their length.
#include <fmt/format.h>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

// Free texts that are shown (commands, connector arguments, search words) are cut here, so one
// action cannot flood a trace line.
constexpr std::size_t kShownLength = 200;

std::string quotedText(std::string_view value) {
    const std::string cut = text::prefix(value, kShownLength);
    std::string out = quotedLiteral(cut);
    if (cut.size() < value.size()) {
        out.insert(out.size() - 1, "\u2026");
    }
    return out;
}

std::string lengthOf(std::string_view value) {
    const std::size_t count = text::characterCount(value);
    return fmt::format("{} character{}", count, count == 1 ? "" : "s");
}

std::string describeTarget(const ActionTarget& target) {
    std::vector<std::string> parts;
    if (target.role) {
        parts.push_back(*target.role);
    }
    if (target.label) {
        parts.push_back(quotedText(*target.label));
    }
    if (target.x || target.y) {
        parts.push_back(fmt::format("at {},{}", target.x ? fmt::format("{}", *target.x) : "?",
                                    target.y ? fmt::format("{}", *target.y) : "?"));
    }
    if (target.ref) {
        parts.push_back("ref " + quotedText(*target.ref));
    }
    return fmt::format("[{}]", fmt::join(parts, " "));
}

bool roleNamesSecret(std::string_view role) {
    return text::containsCaseInsensitive(role, "secure") ||
           text::containsCaseInsensitive(role, "password");
}

// Whether a filled value might be secret. Only a field known to be plain is shown: a target whose
// label the page's fields list, none of them secure. An unknown field is treated as secure.
bool mayBeSecret(const ActionTarget& target, const ActionContext* context) {
    if (target.role && roleNamesSecret(*target.role)) {
        return true;
    }
    if (context == nullptr || !target.label) {
        return true;
    }
    const std::string label = text::trimWhitespaceAndNewlines(*target.label);
    bool listed = false;
    for (const auto& field : context->formFields) {
        if (text::caseInsensitiveEquals(text::trimWhitespaceAndNewlines(field.label), label)) {
            if (field.isSecure) {
                return true;
            }
            listed = true;
        }
    }
    return !listed;
}

std::string describeOperation(const FileOperation& operation) {
    using Op = FileOperation;
    const std::string body = std::visit(
        [](const auto& op) -> std::string {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, Op::Write>) {
                return fmt::format("{} ({})", quotedText(op.path), lengthOf(op.text));
            } else if constexpr (std::is_same_v<T, Op::Rename> || std::is_same_v<T, Op::Move> ||
                                 std::is_same_v<T, Op::Copy>) {
                return fmt::format("{} to {}", quotedText(op.from), quotedText(op.to));
            } else if constexpr (std::is_same_v<T, Op::Delete> || std::is_same_v<T, Op::Read> ||
                                 std::is_same_v<T, Op::MakeFolder>) {
                return quotedText(op.path);
            } else if constexpr (std::is_same_v<T, Op::ReadPart>) {
                return fmt::format(
                    "{} from {}{}", quotedText(op.path), op.from,
                    op.lookingFor ? " looking for " + quotedText(*op.lookingFor) : "");
            } else if constexpr (std::is_same_v<T, Op::MakeDocument>) {
                return fmt::format("{} ({} of Markdown)", quotedText(op.path),
                                   lengthOf(op.markdown));
            } else if constexpr (std::is_same_v<T, Op::MakeSheet>) {
                return fmt::format("{} ({} rows{})", quotedText(op.path), op.rows.size(),
                                   op.append ? ", appended" : "");
            } else if constexpr (std::is_same_v<T, Op::Convert>) {
                return fmt::format("{} to {}", quotedText(op.path), quotedText(op.to));
            } else if constexpr (std::is_same_v<T, Op::List>) {
                return quotedText(op.folder);
            } else if constexpr (std::is_same_v<T, Op::MergePDFs>) {
                std::vector<std::string> paths;
                for (const auto& path : op.paths) {
                    paths.push_back(quotedText(path));
                }
                return fmt::format("{} to {}", fmt::join(paths, ", "), quotedText(op.to));
            } else if constexpr (std::is_same_v<T, Op::MoveMany>) {
                std::vector<std::string> moves;
                for (const auto& move : op.moves) {
                    moves.push_back(
                        fmt::format("{} to {}", quotedText(move.from), quotedText(move.to)));
                }
                return fmt::format("{}", fmt::join(moves, ", "));
            } else if constexpr (std::is_same_v<T, Op::ExtractPages>) {
                return fmt::format("{} pages {} to {}", quotedText(op.path),
                                   fmt::join(op.pages, ","), quotedText(op.to));
            } else {
                static_assert(std::is_same_v<T, Op::Find>);
                return fmt::format("{} for {}", quotedText(op.folder), quotedText(op.text));
            }
        },
        operation.value());
    return fmt::format("{} {}", operation.caseName(), body);
}

}  // namespace

std::string ComputerAction::description(const ActionContext& context) const {
    return describeIn(&context);
}

std::string ComputerAction::description() const {
    return describeIn(nullptr);
}

std::string ComputerAction::describeIn(const ActionContext* context) const {
    const std::string body = std::visit(
        [context](const auto& a) -> std::string {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Open>) {
                return quotedText(a.url.string());
            } else if constexpr (std::is_same_v<T, Click>) {
                return describeTarget(a.target);
            } else if constexpr (std::is_same_v<T, Type>) {
                // A closing line feed is the Return key, not typed text.
                const bool pressesReturn = !a.text.empty() && a.text.back() == '\n';
                const std::string_view typed =
                    std::string_view(a.text).substr(0, a.text.size() - (pressesReturn ? 1 : 0));
                return fmt::format("{}{}{}", lengthOf(typed),
                                   a.into ? " into " + describeTarget(*a.into) : "",
                                   pressesReturn ? " then Return" : "");
            } else if constexpr (std::is_same_v<T, Download>) {
                return fmt::format("{} into {}", describeTarget(a.target), quotedText(a.folder));
            } else if constexpr (std::is_same_v<T, Fill>) {
                std::vector<std::string> values;
                for (const auto& value : a.values) {
                    values.push_back(fmt::format("{} = {}", describeTarget(value.target),
                                                 mayBeSecret(value.target, context)
                                                     ? lengthOf(value.text)
                                                     : quotedText(value.text)));
                }
                return fmt::format("{}", fmt::join(values, ", "));
            } else if constexpr (std::is_same_v<T, Key>) {
                return quotedText(a.name);
            } else if constexpr (std::is_same_v<T, Select>) {
                return fmt::format("{} in {}", quotedText(a.option), describeTarget(a.target));
            } else if constexpr (std::is_same_v<T, Scroll>) {
                return fmt::format("dx {} dy {}", a.dx, a.dy);
            } else if constexpr (std::is_same_v<T, File>) {
                return describeOperation(a.operation);
            } else if constexpr (std::is_same_v<T, Wait>) {
                return fmt::format("{} s", a.seconds);
            } else if constexpr (std::is_same_v<T, Connector>) {
                // Connector arguments carry logins and keys as plainly as any other value.
                return fmt::format("{} {} {}{}", quotedText(a.call.connector),
                                   quotedText(a.call.tool),
                                   quotedText(Trace::redact(a.call.arguments)),
                                   a.call.readOnly ? " (read-only)" : "");
            } else if constexpr (std::is_same_v<T, Command>) {
                return fmt::format("{}{}", quotedText(a.run.command),
                                   a.run.network ? " (network)" : "");
            } else {
                static_assert(std::is_same_v<T, Browse>);
                return fmt::format(
                    "{}{}", quotedText(a.goal.goal),
                    a.goal.start ? " from " + quotedText(a.goal.start->string()) : "");
            }
        },
        value_);
    return fmt::format("{} {}", caseName(), body);
}

}  // namespace tovin
