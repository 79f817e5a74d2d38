#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "TovinCore/Agent/PlannedStep.h"
#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Connectors/ConnectorName.h"
#include "TovinCore/Connectors/ConnectorTool.h"
#include "TovinCore/Engine/ToolCall.h"
#include "TovinOska/Plan/GuestPath.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::ToolPrompts {
namespace {

const Json* callMember(const Json& args, std::string_view key) {
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

std::optional<std::string> callString(const Json& args, std::string_view key) {
    const Json* value = callMember(args, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

Json callValue(const Json& args, std::string_view key, Json fallback) {
    const Json* value = callMember(args, key);
    return value == nullptr ? std::move(fallback) : *value;
}

void callCopyWhenPresent(Json& action, const Json& args, std::string_view from,
                         std::string_view to) {
    if (const Json* value = callMember(args, from)) {
        action[std::string(to)] = *value;
    }
}

bool callBlank(std::string_view text) {
    return text::trimWhitespace(text).empty();
}

void callCanonicalPaths(Json& args, std::string_view tool) {
    const auto rewrite = [](Json& value, bool writing) {
        if (value.is_string()) {
            value = GuestPath::canonical(value.get_ref<const std::string&>(), writing);
        }
    };
    const auto holdsSlash = [](const Json& value) {
        return value.is_string() &&
               value.get_ref<const std::string&>().find('/') != std::string::npos;
    };
    if (auto found = args.find("path"); found != args.end()) {
        rewrite(*found, tool == "write_file" || tool == "make_file" || tool == "make_folder");
    }
    if (auto found = args.find("folder"); found != args.end()) {
        rewrite(*found, tool == "download");
    }
    if (auto found = args.find("to"); found != args.end()) {
        if (tool != "convert_file" && holdsSlash(*found)) {
            rewrite(*found, true);
        }
    }
    if (auto found = args.find("paths"); found != args.end() && found->is_array()) {
        const bool allStrings = std::all_of(found->begin(), found->end(),
                                            [](const Json& item) { return item.is_string(); });
        if (allStrings) {
            for (Json& item : *found) {
                rewrite(item, false);
            }
        }
    }
    if (auto found = args.find("moves"); found != args.end() && found->is_array()) {
        for (Json& move : *found) {
            if (!move.is_object()) {
                continue;
            }
            if (auto path = move.find("path"); path != move.end()) {
                rewrite(*path, false);
            }
            if (auto to = move.find("to"); to != move.end() && holdsSlash(*to)) {
                rewrite(*to, true);
            }
        }
    }
}

std::string callPlainDescription(const Json* value) {
    if (value == nullptr) {
        return {};
    }
    return value->is_string() ? value->get<std::string>() : value->dump();
}

void callCheckLook(const Json& args, std::string_view tool, const ScreenSnapshot& snapshot) {
    if (const auto look = callString(args, "look"); look && !callBlank(*look)) {
        const std::string quoted = text::lowercased(text::trimWhitespace(*look));
        const std::optional<std::string> current = snapshot.look();
        if (!current || *current != quoted) {
            throw PlanParseError::staleLook(current);
        }
    }
    if (tool == "fill_form") {
        const Json* fields = callMember(args, "fields");
        if (fields == nullptr || !fields->is_object()) {
            return;
        }
        for (const auto& [key, value] : fields->items()) {
            const Json label(key);
            if (!PlanParser::integer(&label)) {
                throw PlanParseError::badLabel(key);
            }
        }
        return;
    }
    const Json* element = callMember(args, "element");
    if (!PlanParser::integer(element)) {
        throw PlanParseError::badLabel(callPlainDescription(element));
    }
}

std::string callMadePath(const Json& args) {
    std::string path = callString(args, "path").value_or("");
    if (!path.empty() && !path.ends_with("/") && std::filesystem::path(path).extension().empty()) {
        path += callMember(args, "rows") != nullptr ? ".csv" : ".md";
    }
    return path;
}

Json callMoves(const Json& args) {
    const Json* moves = callMember(args, "moves");
    const bool usable =
        moves != nullptr && moves->is_array() &&
        std::all_of(moves->begin(), moves->end(), [](const Json& m) { return m.is_object(); });
    std::optional<std::string> source;
    std::optional<std::string> destination;
    if (usable && moves->size() == 1) {
        source = callString(moves->front(), "path");
        destination = callString(moves->front(), "to");
    }
    const Json* copy = callMember(args, "copy");
    if (copy != nullptr && copy->is_boolean() && copy->get<bool>()) {
        if (!source || !destination) {
            throw PlanParseError::unknownShape();
        }
        return {{"copy", *source}, {"to", *destination}};
    }
    if (source && destination && destination->find('/') == std::string::npos) {
        return {{"rename", *source}, {"to", *destination}};
    }
    return {{"move_many", usable ? *moves : Json::array()}};
}

Json callPdfPages(const Json& args) {
    const Json* paths = callMember(args, "paths");
    const bool pathsUsable =
        paths != nullptr && paths->is_array() &&
        std::all_of(paths->begin(), paths->end(), [](const Json& p) { return p.is_string(); });
    const Json* pages = callMember(args, "pages");
    const Json to = callValue(args, "to", "");
    if (pathsUsable && paths->size() == 1 && pages != nullptr && pages->is_array() &&
        !pages->empty()) {
        return {{"extract", paths->front()}, {"pages", *pages}, {"to", to}};
    }
    return {{"merge", pathsUsable ? *paths : Json::array()}, {"to", to}};
}

std::string callStatus(const std::optional<std::string>& status, std::string_view fallback) {
    return PlanParser::shortStatus(status ? status : std::optional<std::string>(fallback));
}

PlannedStep callBrowse(const Json& args, const std::optional<std::string>& status) {
    const auto goal = callString(args, "goal");
    if (!goal || callBlank(*goal)) {
        throw PlanParseError::unknownShape();
    }
    BrowseGoal browse{*goal};
    if (const auto url = callString(args, "url"); url && !url->empty()) {
        const auto parsed = Url::parse(*url);
        if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
            throw PlanParseError::badURL(*url);
        }
        browse.start = parsed;
    }
    return PlannedStep::act(ComputerAction::browse(std::move(browse)),
                            callStatus(status, "Browsing"));
}

PlannedStep callCommand(const Json& args, const std::optional<std::string>& status) {
    const auto command = callString(args, "command");
    if (!command || callBlank(*command)) {
        throw PlanParseError::unknownShape();
    }
    const Json* network = callMember(args, "network");
    const bool online = network != nullptr && network->is_boolean() && network->get<bool>();
    return PlannedStep::act(ComputerAction::command(CommandRun{*command, online}),
                            callStatus(status, "Running a command"));
}

std::optional<PlannedStep> callDirectStep(std::string_view name, const Json& args,
                                          const std::optional<std::string>& status,
                                          const ScreenSnapshot& snapshot) {
    if (name == "ask_person") {
        std::vector<std::string> options;
        const Json* given = callMember(args, "options");
        if (given != nullptr && given->is_array() &&
            std::all_of(given->begin(), given->end(),
                        [](const Json& o) { return o.is_string(); })) {
            options = given->get<std::vector<std::string>>();
        }
        return PlannedStep::askForHelp(
            HelpRequest::choice(callString(args, "question").value_or("Which one?"),
                                std::move(options)),
            callStatus(status, "Waiting for your answer"));
    }
    if (name == "sign_in") {
        std::string site = "the site";
        if (auto given = callString(args, "site")) {
            site = *given;
        } else if (snapshot.context.url && !snapshot.context.url->host().empty()) {
            site = snapshot.context.url->host();
        }
        return PlannedStep::askForHelp(HelpRequest::login(std::move(site)),
                                       "Waiting for you to sign in");
    }
    if (name == "connect_app") {
        const std::string app =
            text::trimWhitespaceAndNewlines(callString(args, "app").value_or(""));
        if (app.empty()) {
            throw PlanParseError::unknownShape();
        }
        return PlannedStep::askForHelp(
            HelpRequest::connect(app, callString(args, "reason").value_or("")),
            PlanParser::shortStatus("Waiting for you to connect " + app));
    }
    if (name == "give_up") {
        return PlannedStep::giveUp(callString(args, "reason").value_or("Couldn\u2019t finish"));
    }
    if (name == "browse") {
        return callBrowse(args, status);
    }
    if (name == "run_command") {
        return callCommand(args, status);
    }
    return std::nullopt;
}

std::optional<Json> callActionObject(std::string_view name, const Json& args) {
    Json action = Json::object();
    if (name == "open_page") {
        action["open"] = callValue(args, "url", "");
    } else if (name == "click") {
        action["click"] = callValue(args, "element", "");
    } else if (name == "type_text") {
        action["type"] = callValue(args, "text", "");
        action["into"] = callValue(args, "element", nullptr);
    } else if (name == "fill_form") {
        action["fill"] = callValue(args, "fields", Json::object());
    } else if (name == "select_option") {
        action["select"] = callValue(args, "element", "");
        action["option"] = callValue(args, "option", "");
    } else if (name == "press_key") {
        action["key"] = callValue(args, "key", "Return");
    } else if (name == "scroll") {
        action["scroll"] = callValue(args, "direction", "down");
        callCopyWhenPresent(action, args, "amount", "amount");
    } else if (name == "download") {
        action["download"] = callValue(args, "element", "");
        action["to"] = callValue(args, "folder", "~/Shared");
    } else if (name == "read_file") {
        action["read"] = callValue(args, "path", "");
        callCopyWhenPresent(action, args, "from", "from");
        callCopyWhenPresent(action, args, "looking_for", "looking_for");
    } else if (name == "write_file") {
        const auto path = callString(args, "path");
        action["write"] = path ? FileOperation::withType(*path) : std::string();
        action["text"] = callValue(args, "text", "");
    } else if (name == "make_file") {
        action["make"] = callMadePath(args);
        callCopyWhenPresent(action, args, "rows", "rows");
        callCopyWhenPresent(action, args, "text", "text");
        callCopyWhenPresent(action, args, "append", "append");
    } else if (name == "delete_file") {
        action["delete"] = callValue(args, "path", "");
    } else if (name == "convert_file") {
        action["convert"] = callValue(args, "path", "");
        action["to"] = callValue(args, "to", "pdf");
    } else if (name == "list_folder") {
        action["list"] = callValue(args, "folder", "~/Shared");
    } else if (name == "make_folder") {
        action["make_folder"] = callValue(args, "path", "");
    } else if (name == "find_files") {
        action["find"] = callValue(args, "folder", "~/Shared");
        action["text"] = callValue(args, "text", "");
    } else if (name == "move_files") {
        action = callMoves(args);
    } else if (name == "pdf_pages") {
        action = callPdfPages(args);
    } else {
        return std::nullopt;
    }
    return action;
}

std::string callCapitalised(std::string_view name) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    text.toTitle(nullptr, icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::optional<std::string> placedElsewhere(const ToolCall& call) {
    const Json args = tryParseJson(call.arguments).value_or(Json());
    if (!args.is_object()) {
        return std::nullopt;
    }
    // The places this call writes to, as the model wrote them; the same members, under the same
    // conditions, that the step's paths are brought into the model's view from.
    std::vector<std::string> targets;
    const auto target = [&](const Json& holder, std::string_view key, bool needsSlash) {
        const std::optional<std::string> value = callString(holder, key);
        if (value && (!needsSlash || value->find('/') != std::string::npos)) {
            targets.push_back(*value);
        }
    };
    const std::string& tool = call.name;
    if (tool == "write_file" || tool == "make_file" || tool == "make_folder") {
        target(args, "path", false);
    }
    if (tool == "download") {
        target(args, "folder", false);
    }
    if (tool != "convert_file") {
        target(args, "to", true);
    }
    if (const Json* moves = callMember(args, "moves"); moves != nullptr && moves->is_array()) {
        for (const Json& move : *moves) {
            if (move.is_object()) {
                target(move, "to", true);
            }
        }
    }
    for (const std::string& asked : targets) {
        const std::string kept = GuestPath::canonical(asked, false);
        const std::string placed = GuestPath::canonical(asked, true);
        if (kept == placed) {
            continue;
        }
        // The folder the model meant: a download names it, a file sits in it.
        std::string_view folder = kept;
        while (folder.size() > 1 && folder.back() == '/') {
            folder.remove_suffix(1);
        }
        if (tool != "download") {
            const std::size_t slash = folder.rfind('/');
            if (slash != std::string_view::npos && slash > 0) {
                folder = folder.substr(0, slash);
            }
        }
        return std::string(folder) +
               " isn't a folder this task may use, so this went into the task's folder instead: " +
               placed + ". Say where it is in your answer.";
    }
    return std::nullopt;
}

PlannedStep step(const ToolCall& call, const ScreenSnapshot& snapshot) {
    Json args = tryParseJson(call.arguments).value_or(Json());
    if (!args.is_object()) {
        throw PlanParseError::noJSON();
    }
    callCanonicalPaths(args, call.name);
    const std::optional<std::string> status = callString(args, "status");
    if (lookTools().contains(call.name)) {
        callCheckLook(args, call.name, snapshot);
    }
    if (auto direct = callDirectStep(call.name, args, status, snapshot)) {
        return std::move(*direct);
    }
    std::optional<Json> action = callActionObject(call.name, args);
    if (!action) {
        throw PlanParseError::unknownTool(call.name);
    }
    Json reply = {{"action", std::move(*action)}};
    if (status) {
        reply["status"] = *status;
    }
    return PlanParser::parse(reply.dump(), snapshot);
}

PlannedStep step(const ToolCall& call, const ConnectorTool& tool) {
    Json args = tryParseJson(call.arguments).value_or(Json());
    if (!args.is_object()) {
        args = Json::object();
    }
    std::optional<std::string> status;
    if (auto found = args.find("status"); found != args.end()) {
        if (found->is_string()) {
            status = found->get<std::string>();
        }
        args.erase(found);
    }
    std::string arguments;
    try {
        arguments = args.dump();
    } catch (const Json::exception&) {
        arguments = "{}";
    }
    return PlannedStep::act(
        ComputerAction::connector(
            ConnectorCall{tool.connector, tool.name, arguments, tool.readOnly}),
        callStatus(status, "Using " + ConnectorName::fixed(tool.connector)
                                          .value_or(callCapitalised(tool.connector))));
}

}  // namespace tovin::ToolPrompts
