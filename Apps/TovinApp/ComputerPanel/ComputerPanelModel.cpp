#include "TovinApp/ComputerPanel/ComputerPanelModel.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>

#include "TovinApp/ComputerPanel/TaskUse.h"
#include "TovinApp/Store/TaskTime.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Connectors/ConnectorName.h"
#include "TovinCore/Localization/BrowserWords.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Conversation/StepLine.h"

namespace tovin::ComputerPanelModel {
namespace {

bool isScreenIcon(const std::string& icon) {
    return icon == "safari" || icon == "cursorarrow.click" || icon == "arrow.down.circle" ||
           icon == "macwindow";
}

std::string trimmedLines(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) {
        ++begin;
    }
    while (end > begin && blank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

void replaceAll(std::string& text, std::string_view what) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
        text.erase(at, what.size());
    }
}

}  // namespace

Badge state(const std::optional<TovinTask>& task) {
    if (task && task->state == TaskState::needsYou) {
        return {"Needs you", Palette::needsYou()};
    }
    if (task && task->state == TaskState::running) {
        return {"Running", Palette::running()};
    }
    if (task && task->state == TaskState::done) {
        return {"Done", Palette::done()};
    }
    return {"Idle", Palette::idle()};
}

bool isActive(const std::optional<TovinTask>& task) {
    return task && (task->state == TaskState::needsYou || task->state == TaskState::running) &&
           usesScreen(*task);
}

bool hasFiles(const std::optional<TovinTask>& task) {
    return task && (!task->results.empty() || !task->attachments.empty());
}

bool inApp(const TovinTask& task) {
    for (auto step = task.steps.rbegin(); step != task.steps.rend(); ++step) {
        if (step->icon && isScreenIcon(*step->icon)) {
            return *step->icon == "macwindow";
        }
    }
    return false;
}

std::optional<ComputerTab> TabFollow::observe(bool active) {
    const bool turnedOn = active && last_ != true;
    last_ = active;
    return turnedOn ? std::optional(ComputerTab::browser) : std::nullopt;
}

std::string caption(const std::optional<TovinTask>& task, bool personChrome) {
    if (task && inApp(*task)) {
        return "Tovin works in the app’s window in the background.";
    }
    if (personChrome) {
        return BrowserWords::named("Tovin works in its own tabs in your Chrome.");
    }
    return "Tovin’s browser profile and files stay between tasks.";
}

ScreenButton screenButton(const std::optional<TovinTask>& task, const std::set<Uuid>& takenOver) {
    if (!isActive(task) || inApp(*task)) {
        return ScreenButton::none;
    }
    return takenOver.contains(task->id()) ? ScreenButton::handBack : ScreenButton::takeOver;
}

std::vector<CommandRun> commandSteps(const std::optional<TovinTask>& task) {
    std::vector<CommandRun> runs;
    if (!task) {
        return runs;
    }
    for (const TaskStep& step : task->steps) {
        if (step.icon != "terminal" || !step.detail) {
            continue;
        }
        const std::optional<StepLine::Command> command = StepLine::command(step.detail);
        if (!command) {
            continue;
        }
        std::vector<std::string_view> lines;
        std::string_view rest = *step.detail;
        for (;;) {
            const std::size_t feed = rest.find('\n');
            lines.push_back(rest.substr(0, feed));
            if (feed == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(feed + 1);
        }
        std::size_t first = 0;
        const auto dollar = std::find_if(lines.begin(), lines.end(), [](std::string_view line) {
            return line.starts_with("$ ");
        });
        first = dollar == lines.end() ? 1 : static_cast<std::size_t>(dollar - lines.begin()) + 1;
        std::string output;
        for (std::size_t i = first; i < lines.size(); ++i) {
            if (i > first) {
                output += '\n';
            }
            output += lines[i];
        }
        output = trimmedLines(output);
        if (output == "(no output)") {
            output.clear();
        }
        runs.push_back({step.id, command->command, std::move(output),
                        step.status == TaskStep::Status::failed});
    }
    return runs;
}

std::string verb(std::string_view tool) {
    static const std::map<std::string_view, std::string_view> table{
        {"open", "opened"},           {"click", "clicked"},
        {"type", "typed in"},         {"fill", "filled in"},
        {"choose", "chose"},          {"key", "pressed"},
        {"scroll", "scrolled"},       {"download", "downloaded"},
        {"wait", "waited"},           {"command", "ran"},
        {"browse", "browsed"},        {"take over", "took over"},
        {"hand back", "handed back"}, {"write file", "wrote"},
        {"rename file", "renamed"},   {"move file", "moved"},
        {"delete file", "deleted"},   {"read file", "read"},
        {"make file", "made"},        {"convert file", "converted"},
        {"list folder", "looked in"}, {"find files", "searched"},
        {"copy file", "copied"},      {"make folder", "made the folder"},
        {"make PDF", "made"},         {"move files", "moved"},
    };
    if (tool.starts_with("browse ")) {
        tool.remove_prefix(7);
    }
    const auto found = table.find(tool);
    return std::string(found != table.end() ? found->second : tool);
}

namespace {

// One row, with the looked-up words handed in: a long audit looks each word up once.
ActivityRow rowWith(const ActivityEntry& entry, const std::string& who, const std::string& what) {
    const bool person = entry.actor == ActivityEntry::Actor::person;
    std::string text = who;
    if (!text.empty() && !what.empty()) {
        text += ' ';
    }
    text += what;
    if (entry.target) {
        // The audit keeps a connector's stored id; the person reads its name.
        text += " “" + ConnectorName::fixed(*entry.target).value_or(*entry.target) + "”";
    }
    if (entry.host) {
        text += " · " + *entry.host;
    }
    std::string symbol;
    if (entry.outcome == "failed" || entry.outcome == "blocked") {
        symbol = "exclamationmark.circle";
    } else if (entry.outcome == "declined" || entry.outcome == "stopped") {
        symbol = "xmark.circle";
    } else {
        symbol = person ? "hand.point.up.left" : "checkmark.circle";
    }
    return ActivityRow(entry.date, std::move(text), std::move(symbol));
}

}  // namespace

ActivityRow row(const ActivityEntry& entry, const std::string& assistant) {
    const bool person = entry.actor == ActivityEntry::Actor::person;
    return rowWith(entry, person ? loc("You") : assistant, loc(verb(entry.tool)));
}

std::vector<ActivityRow> rows(const std::vector<ActivityEntry>& entries,
                              const std::string& assistant) {
    std::vector<ActivityRow> out;
    const std::size_t from = entries.size() > auditRows ? entries.size() - auditRows : 0;
    out.reserve(entries.size() - from);
    const std::string you = loc("You");
    std::map<std::string, std::string, std::less<>> verbs;
    for (std::size_t i = from; i < entries.size(); ++i) {
        const ActivityEntry& entry = entries[i];
        auto found = verbs.find(entry.tool);
        if (found == verbs.end()) {
            found = verbs.emplace(entry.tool, loc(verb(entry.tool))).first;
        }
        const bool person = entry.actor == ActivityEntry::Actor::person;
        out.push_back(rowWith(entry, person ? you : assistant, found->second));
    }
    return out;
}

std::vector<TaskStep> assistantSteps(const std::optional<TovinTask>& task) {
    std::vector<TaskStep> steps;
    if (task) {
        std::copy_if(
            task->steps.begin(), task->steps.end(), std::back_inserter(steps),
            [](const TaskStep& step) { return step.sender == TaskStep::Sender::assistant; });
    }
    return steps;
}

bool hasProgress(const std::optional<TovinTask>& task) {
    if (!task) {
        return false;
    }
    return (task->plan && !task->plan->empty()) || !assistantSteps(task).empty();
}

std::vector<ActivityRow> activityEntries(const std::vector<ActivityRow>& logged,
                                         const std::optional<TovinTask>& task) {
    if (!logged.empty()) {
        return logged;
    }
    const std::vector<TaskStep> steps = assistantSteps(task);
    const std::size_t from = steps.size() > stepRows ? steps.size() - stepRows : 0;
    std::vector<ActivityRow> out;
    for (std::size_t i = from; i < steps.size(); ++i) {
        out.emplace_back(steps[i].id, steps[i].date, steps[i].text,
                         steps[i].icon.value_or("checkmark.circle"));
    }
    return out;
}

std::string readKey(const std::optional<TovinTask>& task) {
    return task ? task->id().string() + "-" + std::to_string(task->steps.size()) : "-0";
}

std::vector<Url> folders(const std::optional<TovinTask>& task,
                         const std::optional<Project>& project) {
    std::vector<Url> out;
    if (!task) {
        return out;
    }
    if (task->folder) {
        out.push_back(*task->folder);
    }
    if (project && std::find(out.begin(), out.end(), project->folder) == out.end()) {
        out.push_back(project->folder);
    }
    return out;
}

bool startsOpen(const Url& folder, const std::optional<TovinTask>& task,
                const std::vector<Url>& folders) {
    if (task && task->folder) {
        return folder == *task->folder;
    }
    return !folders.empty() && folders.front() == folder;
}

std::vector<std::string> skillsUsed(const std::optional<TovinTask>& task) {
    std::vector<std::string> names;
    if (!task) {
        return names;
    }
    for (const TaskStep& step : task->steps) {
        if (step.icon != "wand.and.stars") {
            continue;
        }
        std::string name = step.text;
        replaceAll(name, "Using the skill “");
        replaceAll(name, "”");
        names.push_back(std::move(name));
    }
    return names;
}

std::optional<Url> ownFolder(const std::optional<Uuid>& task, const std::filesystem::path& tasks) {
    if (!task) {
        return std::nullopt;
    }
    const std::filesystem::path folder = PersonFiles::taskFolderPath(tasks, *task);
    std::error_code error;
    if (std::filesystem::exists(folder, error) && !error) {
        return Url::fromFilePath(folder.string());
    }
    return std::nullopt;
}

std::string seconds(double value) {
    if (!std::isfinite(value)) {
        return "0 s";
    }
    if (value < 60) {
        return fmt::format("{:.0f} s", value);
    }
    const auto whole = static_cast<long long>(std::trunc(value));
    return fmt::format("{} min {} s", whole / 60, whole % 60);
}

std::vector<UsageRow> usageRows(const TaskUsage& usage, std::string_view localeName) {
    const auto grouped = [&](std::int64_t count) {
        return TaskTime::number(static_cast<double>(count), 0, localeName);
    };
    std::vector<UsageRow> out;
    out.push_back({"Where", usage.onThisComputer ? "On this computer" : "Online", {}});
    out.push_back({"Replies", fmt::format("{} · {}", usage.replies, seconds(usage.seconds)), {}});
    if (usage.last) {
        if (const std::optional<double> speed = usage.last->writeSpeed()) {
            std::string value = loc("%.0f per second");
            if (const std::size_t at = value.find("%.0f"); at != std::string::npos) {
                value.replace(at, 4, fmt::format("{:.0f}", *speed));
            }
            out.push_back({"Speed", std::move(value),
                           "How fast the last reply was written, in the assistant’s own text "
                           "pieces"});
        }
    }
    std::string read = grouped(usage.read);
    if (usage.reused >= 1) {
        read += " (" + grouped(usage.reused) + " kept from before)";
    }
    out.push_back({"Read", std::move(read),
                   "Text the assistant read, in its own pieces. Kept from before: read once and "
                   "not again"});
    out.push_back({"Wrote", grouped(usage.wrote), {}});
    std::string cost;
    if (usage.onThisComputer) {
        cost = loc("Free");
    } else if (!usage.cost) {
        cost = loc("Not reported");
    } else {
        cost = fmt::format("${:.4f}", *usage.cost);
    }
    out.push_back({"Cost", std::move(cost), {}});
    return out;
}

std::vector<std::string> detailLines(const TovinTask& task, const text::DateText& dates) {
    std::vector<std::string> out;
    if (!task.log) {
        return out;
    }
    const std::vector<LogLine>& log = *task.log;
    const std::size_t from = log.size() > auditRows ? log.size() - auditRows : 0;
    for (std::size_t i = from; i < log.size(); ++i) {
        out.push_back(dates.mediumTime(log[i].date) + "  " + log[i].text);
    }
    return out;
}

std::string copyAllText(const TovinTask& task, const text::DateText& dates) {
    std::string out;
    if (!task.log) {
        return out;
    }
    for (const LogLine& line : *task.log) {
        if (!out.empty()) {
            out += '\n';
        }
        out += dates.numericDate(line.date) + ", " + dates.mediumTime(line.date) + "  " + line.text;
    }
    return out;
}

}  // namespace tovin::ComputerPanelModel
