#include "TovinApp/ComputerPanel/StepSummary.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

namespace tovin::StepSummary {
namespace {

struct Rule {
    std::initializer_list<std::string_view> symbols;
    std::string_view one;
    std::string_view many;  // the count goes before the rest
    std::string_view icon;
};

constexpr std::string_view kCount = "%d";

const std::array<Rule, 6>& rules() {
    static const std::array<Rule, 6> table{{
        {{"doc.text"}, "Read 1 file", "Read %d files", "doc.text"},
        {{"magnifyingglass"}, "Looked 1 time", "Looked %d times", "magnifyingglass"},
        {{"doc.badge.plus", "tablecells"}, "Made 1 file", "Made %d files", "doc.badge.plus"},
        {{"folder", "trash"}, "Changed 1 file", "Changed %d files", "folder"},
        {{"terminal"}, "Ran 1 command", "Ran %d commands", "terminal"},
        {{"safari", "cursorarrow.click", "arrow.down.circle"},
         "1 step in the browser",
         "%d steps in the browser",
         "safari"},
    }};
    return table;
}

std::string counted(std::string_view sentence, long count) {
    std::string text(sentence);
    const std::size_t at = text.find(kCount);
    text.replace(at, kCount.size(), std::to_string(count));
    return text;
}

}  // namespace

std::vector<Line> lines(const std::vector<TaskStep>& steps) {
    std::vector<Line> out;
    for (const Rule& rule : rules()) {
        const long count = std::count_if(steps.begin(), steps.end(), [&](const TaskStep& step) {
            return step.status == TaskStep::Status::done && step.icon &&
                   std::find(rule.symbols.begin(), rule.symbols.end(), *step.icon) !=
                       rule.symbols.end();
        });
        if (count == 1) {
            out.push_back({std::string(rule.one), std::string(rule.icon)});
        } else if (count > 1) {
            out.push_back({counted(rule.many, count), std::string(rule.icon)});
        }
    }
    const long failed = std::count_if(steps.begin(), steps.end(), [](const TaskStep& step) {
        return step.status == TaskStep::Status::failed;
    });
    if (failed == 1) {
        out.push_back({"1 step didn’t work", "exclamationmark.circle"});
    } else if (failed > 1) {
        out.push_back({std::to_string(failed) + " steps didn’t work", "exclamationmark.circle"});
    }
    return out;
}

}  // namespace tovin::StepSummary
