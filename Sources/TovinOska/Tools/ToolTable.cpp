#include <nlohmann/json.hpp>

#include "TovinCore/Connectors/ConnectorToolTable.h"
#include "TovinCore/Engine/ToolFit.h"
#include "TovinOska/Prompts/Prompts.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin::ToolPrompts {
namespace {

// The schema text of a tool whose arguments end with its status line: the given properties, then
// "status", and the required names followed by "status".
std::string object(std::string_view properties, const std::vector<std::string_view>& required) {
    std::string out = R"~({"type":"object","properties":{)~";
    out.append(properties).append(R"~(,"status":{"type":"string"}},"required":[)~");
    for (const std::string_view name : required) {
        out.append("\"").append(name).append("\",");
    }
    return out + R"~("status"]})~";
}

constexpr std::string_view kToolPathProperty =
    R"~("path":{"type":"string","description":"~/Shared/<folder>/<name>"})~";

std::string toolPath(std::string_view more = {}) {
    return std::string(kToolPathProperty) + std::string(more);
}

}  // namespace

const std::vector<ToolSpec>& tools() {
    static const std::vector<ToolSpec> table{
        {"open_page", "Open a web page in Tovin's own browser. Starts the browser if it is closed.",
         object(R"~("url":{"type":"string","description":"https URL"})~", {"url"})},
        {"click", "Click a link or button in Tovin's browser.",
         object(R"~("element":{"type":"integer"},"look":{"type":"string"})~", {"element", "look"})},
        {"type_text",
         R"~(Type into a field in Tovin's browser. End the text with \n to press Return.)~",
         object(
             R"~("element":{"type":"integer"},"look":{"type":"string"},"text":{"type":"string"})~",
             {"element", "look", "text"})},
        {"fill_form", "Fill several fields at once. Never submits; submitting is its own click.",
         object(
             R"~("fields":{"type":"object","description":"Element number to value, e.g. {\"4\":\"Rome\"}","additionalProperties":{"type":"string"}},"look":{"type":"string"})~",
             {"fields", "look"})},
        {"select_option", "Choose a dropdown list's option by its text.",
         object(
             R"~("element":{"type":"integer"},"look":{"type":"string"},"option":{"type":"string"})~",
             {"element", "look", "option"})},
        {"press_key", "Press a key where the page's focus is (Escape closes a popup).",
         object(
             R"~("key":{"type":"string","enum":["Return","Tab","Escape","Up","Down","Left","Right","Space","Backspace","PageUp","PageDown","Home","End"]})~",
             {"key"})},
        {"scroll", "Scroll the page.",
         object(
             R"~("direction":{"type":"string","enum":["up","down"]},"amount":{"type":"integer","minimum":1,"maximum":5,"description":"Pages"})~",
             {"direction"})},
        {"download", "Click a download link or button and save the file in a shared folder.",
         object(
             R"~("element":{"type":"integer"},"look":{"type":"string"},"folder":{"type":"string","description":"~/Shared/<folder>"})~",
             {"element", "look", "folder"})},
        {"read_file",
         "Read a document (text, PDF, Office) in ~/Shared or ~/Downloads. Long ones come in parts: "
         "go on with from, or get the parts about looking_for.",
         object(toolPath(R"~(,"from":{"type":"integer"},"looking_for":{"type":"string"})~"),
                {"path"})},
        {"write_file",
         "Write a text file in ~/Shared: Markdown, HTML, CSS, JavaScript, JSON, CSV or code. Write "
         "the whole file in one call; an existing file goes to the Trash first.",
         object(toolPath(R"~(,"text":{"type":"string"})~"), {"path", "text"})},
        {"make_file",
         "Make a file in ~/Shared: rows (first row the headings) for .xlsx, .ods or .csv; Markdown "
         "text for .docx, .pptx, .pdf, .odt or .md.",
         object(
             toolPath(
                 R"~(,"rows":{"type":"array","items":{"type":"array","items":{"type":"string"}}},"text":{"type":"string"},"append":{"type":"boolean"})~"),
             {"path"})},
        {"move_files",
         "Move or rename files: each to is a new name, a path, or a folder to move into. With "
         "copy, one file is copied instead.",
         object(
             R"~("moves":{"type":"array","items":{"type":"object","properties":{"path":{"type":"string"},"to":{"type":"string"}},"required":["path","to"]}},"copy":{"type":"boolean"})~",
             {"moves"})},
        {"delete_file", "Move a file to the Trash. The person approves first.",
         object(toolPath(), {"path"})},
        {"convert_file", "Convert a document, for example to pdf.",
         object(
             toolPath(
                 R"~(,"to":{"type":"string","enum":["pdf","docx","odt","rtf","txt","html","xlsx","ods","csv","pptx","odp"]})~"),
             {"path", "to"})},
        {"list_folder", "List the files in a folder and its subfolders.",
         object(R"~("folder":{"type":"string","description":"~/Shared/<folder> or ~/Downloads"})~",
                {"folder"})},
        {"make_folder", "Create a folder inside a shared folder.", object(toolPath(), {"path"})},
        {"find_files", "Find files in a folder whose name or text contains some words.",
         object(R"~("folder":{"type":"string"},"text":{"type":"string"})~", {"folder", "text"})},
        {"pdf_pages",
         "Make a new PDF from PDFs joined in order, or from some pages (from 1) of one PDF.",
         object(
             R"~("paths":{"type":"array","items":{"type":"string"}},"pages":{"type":"array","items":{"type":"integer"}},"to":{"type":"string"})~",
             {"paths", "to"})},
        {"use_skill", "Read the steps of one of the listed skills.",
         object(R"~("name":{"type":"string"})~", {"name"})},
        {"update_plan",
         "Keep a short checklist for tasks with several steps. Send the whole list each time; mark "
         "finished steps done, with evidence: what a result showed.",
         object(
             R"~("steps":{"type":"array","items":{"type":"object","properties":{"step":{"type":"string"},"done":{"type":"boolean"},"evidence":{"type":"string"}},"required":["step","done"]}})~",
             {"steps"})},
        {"ask_person",
         "Ask the person: 2 to 4 short options, or none for a typed answer (a link, a name).",
         object(
             R"~("question":{"type":"string"},"options":{"type":"array","items":{"type":"string"},"maxItems":6})~",
             {"question"})},
        {"sign_in", "Ask the person to sign in on the form on screen. Tovin never types passwords.",
         object(R"~("site":{"type":"string"})~", {"site"})},
        {"give_up", "Stop when the task can't be done, with the reason in one sentence.",
         object(R"~("reason":{"type":"string"})~", {"reason"})},
    };
    return table;
}

const std::vector<ToolSpec>& webTools() {
    static const std::vector<ToolSpec> web{
        {"web_search",
         "Search the web without opening the browser. Returns titles, links and snippets; read "
         "pages with web_fetch.",
         object(R"~("query":{"type":"string"})~", {"query"})},
        {"web_fetch",
         "Read a public web page or PDF as text, without opening the browser. Long pages give the "
         "parts about looking_for; ask again with other words for other parts.",
         object(R"~("url":{"type":"string"},"looking_for":{"type":"string"})~", {"url"})},
    };
    return web;
}

const ToolSpec& researchTool() {
    static const ToolSpec tool{
        "research",
        "Look into a question in a separate short session that searches the web and reads pages; "
        "get back a short answer with links. Use it when finding something needs several "
        "searches or pages, so this conversation stays short.",
        object(
            R"~("question":{"type":"string","description":"What to find out, with every detail that matters"})~",
            {"question"})};
    return tool;
}

const ToolSpec& browseTool() {
    static const ToolSpec tool{
        "browse",
        "Do a whole job on a website in Tovin's browser, fast: search flights, trains, hotels or "
        "shops, fill a search form, go through a site. Give the full goal with every detail and a "
        "start address. Returns how it ended, the steps and the page text. Anything that sends, "
        "buys, posts or submits personal details waits for the person's approval; if it stops "
        "there, do that step with click on the browser listing.",
        R"~({"type":"object","properties":{"goal":{"type":"string","description":"The whole goal, with places, dates, people and filters"},"url":{"type":"string","description":"https start address"},"status":{"type":"string"}},"required":["goal","status"]})~"};
    return tool;
}

const ToolSpec& commandTool() {
    static const ToolSpec tool{
        "run_command",
        "Run a command-line program (zsh) in a sandbox. It starts in ~/Shared/Task, this task's "
        "folder, where it may write: plain file names are saved with the task's results. A "
        "project folder is read-only at ~/Shared/<name>. No internet unless network is true (the "
        "person approves). Ready without internet: python3 (also `python`) with matplotlib, "
        "pillow, qrcode, numpy, pandas, openpyxl, reportlab, requests, beautifulsoup4, "
        "python-docx, python-pptx; node and npm; curl, sips, textutil. `pip install x` (network: "
        "true) installs into the workspace and Python finds it. Prefer the file tools when they "
        "do the job.",
        R"~({"type":"object","properties":{"command":{"type":"string"},"network":{"type":"boolean","description":"Needs the internet"},"status":{"type":"string"}},"required":["command","status"]})~"};
    return tool;
}

const ToolSpec& connectApp() {
    static const ToolSpec tool{
        "connect_app",
        "Ask the person to connect an app the task needs (GitHub, Notion\u2026) on a card: they "
        "sign in or paste a key there, never in the chat.",
        object(R"~("app":{"type":"string"},"reason":{"type":"string"})~", {"app", "reason"})};
    return tool;
}

const ToolSpec& findAppTools() {
    static const ToolSpec tool{
        "find_app_tools",
        "Find tools of the person's connected apps (Notion, Calendar, Outlook and others) for "
        "what you need, in a few words. Returns their names and arguments; run one with "
        "use_app_tool.",
        R"~({"type":"object","properties":{"query":{"type":"string","description":"What you need, e.g. read a Notion database"}},"required":["query"]})~"};
    return tool;
}

const ToolSpec& useAppTool() {
    static const ToolSpec tool{
        "use_app_tool",
        "Run a connected app's tool listed in the task or found with find_app_tools.",
        R"~({"type":"object","properties":{"tool":{"type":"string","description":"The tool's name, e.g. notion__notion-search"},"arguments":{"type":"object","description":"The tool's arguments"}},"required":["tool","arguments"]})~"};
    return tool;
}

const NameSet& stepBrowserTools() {
    static const NameSet names{"open_page", "click",  "type_text", "fill_form", "select_option",
                               "press_key", "scroll", "download",  "sign_in"};
    return names;
}

const NameSet& slowPageTools() {
    static const NameSet names{"type_text", "fill_form", "select_option", "press_key", "scroll"};
    return names;
}

const NameSet& lookTools() {
    static const NameSet names{"click", "type_text", "fill_form", "select_option", "download"};
    return names;
}

std::string describe(const ConnectorToolTable& apps) {
    std::string out;
    const auto& list = apps.tools();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ConnectorTool& app = list[i];
        // The schema is outside text like the description: one that is not a JSON object cannot
        // guide the model and could carry line breaks into the turn, so it is shown as {}.
        const Json parsed = tryParseJson(app.schema).value_or(Json());
        const std::string schema = parsed.is_object() ? app.schema : "{}";
        const ToolSpec compact =
            ToolFit::compacted(ToolSpec{apps.offeredName(i), app.description, schema});
        if (i > 0) {
            out += "\n";
        }
        out += "- " + compact.name + ": " + Prompts::sanitize(compact.description) +
               " Arguments: " + Prompts::sanitize(compact.parameters);
    }
    return out;
}

std::string appToolsPart(const ConnectorToolTable& apps) {
    if (apps.tools().empty()) {
        return {};
    }
    return "Connected app tools that may help (run one with use_app_tool; find others with "
           "find_app_tools):\n" +
           describe(apps);
}

std::string foundAppTools(const ConnectorToolTable& apps) {
    if (apps.tools().empty()) {
        return "No connected app has a tool for that. Try other words, or another way.";
    }
    return "Run one with use_app_tool:\n" + describe(apps);
}

std::vector<ToolSpec> offered(const Offer& offer) {
    const NameSet* hidden = nullptr;
    if (offer.personsChrome && offer.browse) {
        hidden = &stepBrowserTools();
    } else if (offer.browse) {
        hidden = &slowPageTools();
    }
    std::vector<ToolSpec> list;
    for (const ToolSpec& tool : tools()) {
        if (hidden == nullptr || !hidden->contains(tool.name)) {
            list.push_back(tool);
        }
    }
    if (!offer.webSearchOff) {
        list.insert(list.end(), webTools().begin(), webTools().end());
    }
    list.push_back(researchTool());
    if (offer.browse) {
        list.push_back(browseTool());
    }
    if (offer.commands) {
        list.push_back(commandTool());
    }
    if (offer.appTools) {
        list.push_back(findAppTools());
        list.push_back(useAppTool());
    }
    if (offer.connect) {
        list.push_back(connectApp());
    }
    std::erase_if(list, [&](const ToolSpec& tool) { return offer.denied.contains(tool.name); });
    return list;
}

}  // namespace tovin::ToolPrompts
