#include "TovinOska/Prompts/SpecialistPrompts.h"

#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::SpecialistPrompts {

const ToolNames& fileTools() {
    static const ToolNames names{"read_file",   "write_file",   "make_file",   "move_files",
                                 "delete_file", "convert_file", "list_folder", "make_folder",
                                 "find_files",  "pdf_pages"};
    return names;
}

const ToolNames& browserTools() {
    static const ToolNames names = [] {
        ToolNames out = ToolPrompts::stepBrowserTools();
        out.insert("browse");
        return out;
    }();
    return names;
}

std::vector<std::string> rules(std::string_view name, std::string_view role,
                               const std::vector<std::string>& instructions,
                               const std::vector<std::string>& off) {
    const std::string who = text::trimWhitespaceAndNewlines(name);
    const std::string what = text::trimWhitespaceAndNewlines(role);
    std::vector<std::string> lines;
    if (!who.empty()) {
        lines.push_back("In this task you work as " + who +
                        (what.empty() ? "" : ", the person's " + text::lowercased(what)) + ".");
    }
    lines.insert(lines.end(), instructions.begin(), instructions.end());
    if (!off.empty()) {
        std::string labels;
        for (const std::string& label : off) {
            labels += (labels.empty() ? "" : ", ") + label;
        }
        lines.push_back("The person turned off " + labels + " for " +
                        (who.empty() ? std::string("this task") : who) +
                        ". If the task needs it, say so and ask them to turn it on.");
    }
    return lines;
}

ToolNames hidden(bool browser, bool files) {
    ToolNames out;
    if (!browser) {
        out.insert(browserTools().begin(), browserTools().end());
    }
    if (!files) {
        out.insert(fileTools().begin(), fileTools().end());
    }
    return out;
}

std::string notAllowed(std::string_view tool) {
    return std::string(tool) +
           " is turned off for this task. Do it another way, or tell the person what needs to be "
           "turned on.";
}

}  // namespace tovin::SpecialistPrompts
