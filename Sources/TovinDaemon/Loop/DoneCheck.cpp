#include "TovinDaemon/Loop/DoneCheck.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "TovinDaemon/Connectors/AppCatalog.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::DoneCheck {

namespace {

// A request is the person's text: searches that run too long find nothing rather than throw.
text::RegexOptions requestSearch(bool caseInsensitive) {
    text::RegexOptions options;
    options.caseInsensitive = caseInsensitive;
    options.limits.onLimit = text::RegexLimits::OnLimit::noMatch;
    return options;
}

bool isBuiltInApp(std::string_view name) {
    return std::find(std::begin(builtInAppNames), std::end(builtInAppNames), name) !=
           std::end(builtInAppNames);
}

void collectValues(const Json& value, std::string& out) {
    const auto add = [&](const std::string& piece) {
        if (!out.empty()) {
            out += ' ';
        }
        out += piece;
    };
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            collectValues(member, out);
        }
    } else if (value.is_array()) {
        for (const Json& member : value) {
            collectValues(member, out);
        }
    } else if (value.is_string()) {
        add(value.get<std::string>());
    } else if (!value.is_null()) {
        add(value.dump());
    }
}

bool usedIn(std::string_view step, std::string_view app) {
    const std::string lower = text::lowercased(app);
    std::string joined = lower;
    std::erase(joined, ' ');
    return step.find(lower) != std::string_view::npos ||
           step.find(joined) != std::string_view::npos;
}

}  // namespace

std::vector<std::string> catalogAppNames() {
    std::vector<std::string> names;
    for (const CatalogApp& app : AppCatalog::all()) {
        names.push_back(app.name);
    }
    return names;
}

std::vector<std::string> namedApps(std::string_view request,
                                   const std::vector<std::string>& appNames) {
    std::set<std::string> candidates(appNames.begin(), appNames.end());
    candidates.insert(std::begin(builtInAppNames), std::end(builtInAppNames));
    std::vector<std::string> named;
    for (const std::string& name : candidates) {
        if (name.empty()) {
            continue;
        }
        const std::string pattern = "\\b(?i:in|on|into|open|use|using|with|from|to|my)\\s+" +
                                    text::Regex::escape(name) + "\\b";
        const text::Regex regex(pattern, requestSearch(!isBuiltInApp(name)));
        if (regex.matches(request)) {
            named.push_back(name);
        }
    }
    return named;  // a std::set iterates in ascending order
}

bool asksForFile(std::string_view request) {
    static const text::Regex making(
        "\\b(create|make|save|export|generate|produce|draw|build|write)\\b[^.!?]*"
        "\\b(file|spreadsheet|sheet|document|doc|pdf|csv|xlsx|docx|pptx|presentation|slides?|"
        "chart|image|png|jpe?g|report|page|website|map)s?\\b",
        requestSearch(true));
    const std::string trimmed = text::trimWhitespaceAndNewlines(request);
    if (trimmed.ends_with("?")) {
        return false;
    }
    return making.matches(trimmed);
}

std::string rendering(const ComputerAction& action) {
    std::string out(action.caseName());
    if (const auto* file = action.as<ComputerAction::File>()) {
        out += ' ';
        out += file->operation.caseName();
    }
    std::string values;
    collectValues(encodeJson(action), values);
    if (!values.empty()) {
        out += ' ' + values;
    }
    return out;
}

std::optional<Gap> gap(std::string_view request, const std::vector<ComputerAction>& steps,
                       const std::vector<std::string>& files,
                       const std::vector<std::string>& appNames) {
    std::vector<std::string> stepTexts;
    stepTexts.reserve(steps.size());
    for (const ComputerAction& step : steps) {
        stepTexts.push_back(text::lowercased(rendering(step)));
    }
    const std::vector<std::string> named = namedApps(request, appNames);
    if (!named.empty()) {
        for (const std::string& name : named) {
            const bool used =
                std::any_of(stepTexts.begin(), stepTexts.end(),
                            [&](const std::string& step) { return usedIn(step, name); });
            if (!used) {
                return AppUnused{name};
            }
        }
        return std::nullopt;
    }
    if (files.empty() && asksForFile(request)) {
        return NoFile{};
    }
    return std::nullopt;
}

std::string hint(const Gap& gap) {
    if (const auto* app = std::get_if<AppUnused>(&gap)) {
        return "Not finished: the request names " + app->name + ", but nothing was done in " +
               app->name +
               " yet. Do that part now with the app's tools (find_app_tools; connect_app when it "
               "isn't connected), or say plainly that you couldn't and why.";
    }
    return "Not finished: the request asks for a file, and no file was made in this task. Make it "
           "now (make_file or write_file in ~/Shared/Task), or say plainly that you couldn't and "
           "why.";
}

std::string notice(const Gap& gap) {
    if (const auto* app = std::get_if<AppUnused>(&gap)) {
        return "Not done: nothing was done in " + app->name + " in this task.";
    }
    return "Not done: no file was made in this task.";
}

}  // namespace tovin::DoneCheck
