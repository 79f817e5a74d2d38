#include "TovinDaemon/Connectors/DesktopAppControl.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Driver/DriverLink.h"
#include "TovinDaemon/Connectors/DesktopAppControlParts.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinDaemon/Gates/AppPolicy.h"
#include "TovinDaemon/Gates/KeyChords.h"
#include "TovinDaemon/Gates/MenuPath.h"
#include "TovinDaemon/Gates/Vocabulary.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Split.h"

namespace tovin {

namespace {

// How long a file panel's Save or Open is given to close its panel: the app writes or reads the
// file first.
constexpr Clock::Duration kAppsPanelCloses = std::chrono::seconds(15);

// A press of the button that ends a file panel (Save, Open) in a window that is one: the panel's
// own Cancel beside it.
bool appsEndsAPanel(const DesktopAppControl::Element& target, const DesktopAppControl::Look& look) {
    const auto said = [](const std::string& label) { return Vocabulary::normalize(label); };
    const std::string pressed = said(target.label);
    if (target.role != "push button" ||
        (pressed != "save" && pressed != "save as" && pressed != "open" && pressed != "select" &&
         pressed != "export")) {
        return false;
    }
    return std::ranges::any_of(look.elements, [&](const auto& entry) {
        return entry.second.role == "push button" && said(entry.second.label) == "cancel";
    });
}

constexpr std::string_view kAppsLookFirst =
    "Look at the app first (look_at_app), then use the id it shows";

// The argument as the model sent it, for messages: digits, the text itself, a decimal form.
std::string appsArgumentText(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) {
        return {};
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    return it->dump();
}

// How long a look after an act that may open a window (Ctrl+S's save panel, "Save As…") waits
// for it: such a window comes a moment later, after the act has returned.
constexpr Clock::Duration kAppsNewWindowWait = std::chrono::seconds(3);

// The ids of the windows a list of the driver names.
std::set<std::int64_t> appsWindowIds(const Json& listed) {
    std::set<std::int64_t> ids;
    if (listed.contains("windows") && listed["windows"].is_array()) {
        for (const Json& window : listed["windows"]) {
            if (window.is_object() && window.contains("window_id") &&
                window["window_id"].is_number_integer()) {
                ids.insert(window["window_id"].get<std::int64_t>());
            }
        }
    }
    return ids;
}

// The window an act opened, among a list of the driver's: one that wasn't listed before, on
// screen and of a dialog's size at least (not a tooltip), the nearest the front of them. A small
// dialog ("Find", "Handling Note") is what the person looks at, though the main window is larger.
std::optional<std::int64_t> appsOpenedWindow(const Json& listed,
                                             const std::set<std::int64_t>& before) {
    std::optional<std::int64_t> found;
    std::int64_t foundZ = 0;
    if (!listed.contains("windows") || !listed["windows"].is_array()) {
        return found;
    }
    for (const Json& window : listed["windows"]) {
        if (!window.is_object() || !window.contains("window_id") ||
            !window["window_id"].is_number_integer() ||
            before.contains(window["window_id"].get<std::int64_t>()) ||
            window.value("is_on_screen", Json()) != Json(true)) {
            continue;
        }
        const Json bounds = window.contains("bounds") && window["bounds"].is_object()
                                ? window["bounds"]
                                : Json::object();
        const auto size = [&](const char* key) {
            return bounds.contains(key) && bounds[key].is_number() ? bounds[key].get<double>()
                                                                   : 0.0;
        };
        if (size("width") < 80 || size("height") < 50) {
            continue;
        }
        const std::int64_t z = window.contains("z_index") && window["z_index"].is_number_integer()
                                   ? window["z_index"].get<std::int64_t>()
                                   : 0;
        if (!found || z > foundZ) {
            found = window["window_id"].get<std::int64_t>();
            foundZ = z;
        }
    }
    return found;
}

// Whether a button's label says it opens a window: "Save As…", "Open...".
bool appsOpensAWindow(std::string_view label) {
    return label.ends_with("…") || label.ends_with("...");
}

}  // namespace

DesktopAppControl::Element DesktopAppControl::element(const Json& arguments, const Look& look) {
    std::optional<std::int64_t> number;
    const auto it = arguments.find("element");
    if (it != arguments.end()) {
        if (it->is_number_integer()) {
            number = it->get<std::int64_t>();
        } else if (it->is_string()) {
            number = appsDecimal(it->get<std::string>());
        }
    }
    if (number) {
        const auto found = look.elements.find(*number);
        if (found != look.elements.end()) {
            return found->second;
        }
    }
    throw AppError::failed("No element " + appsArgumentText(arguments, "element") +
                           " in the last look. Look again.");
}

bool DesktopAppControl::matches(const std::string& given, const std::string& label) {
    const std::string a = Vocabulary::normalize(given);
    const std::string b = Vocabulary::normalize(label);
    if (a == b) {
        return true;
    }
    if (a.empty() || b.empty()) {
        return false;
    }
    const auto& shorter = appsUtf8Length(a) <= appsUtf8Length(b) ? a : b;
    const auto& longer = &shorter == &a ? b : a;
    return longer.starts_with(shorter) && 2 * appsUtf8Length(shorter) >= appsUtf8Length(longer);
}

// --- key names -----------------------------------------------------------------------------

std::vector<std::string> DesktopAppControl::keyList(const Json& keys) {
    std::vector<std::string> pieces;
    const auto splitText = [&](std::string text) {
        for (const auto& [symbol, name] :
             {std::pair{"⌘", " cmd "}, {"⇧", " shift "}, {"⌥", " option "}, {"⌃", " ctrl "}}) {
            for (auto at = text.find(symbol); at != std::string::npos;
                 at = text.find(symbol, at + std::string_view(name).size())) {
                text.replace(at, std::string_view(symbol).size(), name);
            }
        }
        std::string piece;
        for (const char c : text + "+") {
            if (c == '+' || c == ' ' || c == ',') {
                if (!piece.empty()) {
                    pieces.push_back(piece);
                }
                piece.clear();
            } else {
                piece += c;
            }
        }
    };
    const auto fromList = [&](const Json& list) {
        if (!std::ranges::all_of(list, [](const Json& member) { return member.is_string(); })) {
            return;
        }
        for (const auto& member : list) {
            const auto text = member.get<std::string>();
            if (appsUtf8Length(text) >= 2 && text.find('+') != std::string::npos) {
                std::size_t begin = 0;
                for (auto at = text.find('+'); true; at = text.find('+', begin)) {
                    const auto part = text.substr(
                        begin, at == std::string::npos ? std::string::npos : at - begin);
                    if (!part.empty()) {
                        pieces.push_back(part);
                    }
                    if (at == std::string::npos) {
                        break;
                    }
                    begin = at + 1;
                }
            } else {
                pieces.push_back(text);
            }
        }
    };
    if (keys.is_array()) {
        fromList(keys);
    } else if (keys.is_string()) {
        const auto text = keys.get<std::string>();
        const Json parsed = tryParseJson(text).value_or(Json());
        if (parsed.is_array() &&
            std::ranges::all_of(parsed, [](const Json& member) { return member.is_string(); })) {
            return keyList(parsed);
        }
        splitText(text);
    }
    static const std::map<std::string, std::string, std::less<>> aliases{
        {"command", "cmd"}, {"control", "ctrl"}, {"alt", "option"},
        {"opt", "option"},  {"esc", "escape"},   {"enter", "return"}};
    std::vector<std::string> names;
    for (const auto& piece : pieces) {
        std::string name = appsLower(appsTrimmed(piece, " \t"));
        if (name.empty()) {
            continue;
        }
        const auto alias = aliases.find(name);
        names.push_back(alias == aliases.end() ? name : alias->second);
    }
    return names;
}

// --- actions -------------------------------------------------------------------------------

namespace {

// Why the element can't take the act, as the look showed it; empty when it can.
std::string appsCantTake(const std::string& tool, const DesktopAppControl::Element& target,
                         const std::string& app) {
    const std::string which = "“" + target.label + "”";
    const std::string where = app.empty() ? "" : " in " + app;
    if (target.disabled) {
        return which + " is disabled" + where + " (greyed out), so Tovin didn’t " +
               (tool == "click_in_app" ? "click it." : "type into it.");
    }
    if (tool == "type_in_app" && target.readOnly) {
        return which + " is read-only" + where + ", so Tovin didn’t type into it.";
    }
    return {};
}

}  // namespace

std::optional<std::string> DesktopAppControl::refusal(const std::string& tool,
                                                      const std::string& arguments) {
    if (tool != "click_in_app" && tool != "type_in_app") {
        return std::nullopt;
    }
    const Json map = [&] {
        Json value = tryParseJson(arguments).value_or(Json());
        return value.is_object() ? value : Json::object();
    }();
    if (!map.contains("app") || !map["app"].is_string()) {
        return std::nullopt;
    }
    const auto key = seenApp(map["app"].get<std::string>());
    const auto look = key ? lookAt(*key) : std::nullopt;
    if (!look) {
        return std::nullopt;
    }
    Element target;
    try {
        target = element(map, *look);
    } catch (const std::exception&) {
        return std::nullopt;  // the call itself says so
    }
    if (!matches(appsTrimmed(appsText(map, "label"), " \t\r\n"), target.label)) {
        return std::nullopt;
    }
    const std::string why = appsCantTake(tool, target, displayName(*key));
    return why.empty() ? std::nullopt : std::optional<std::string>(why);
}

std::vector<std::string> DesktopAppControl::chosenWith(const std::string& tool,
                                                       const std::string& arguments) {
    if (tool != "click_in_app" && tool != "press_keys_in_app") {
        return {};
    }
    const Json map = [&] {
        Json value = tryParseJson(arguments).value_or(Json());
        return value.is_object() ? value : Json::object();
    }();
    if (!map.contains("app") || !map["app"].is_string()) {
        return {};
    }
    const auto key = seenApp(map["app"].get<std::string>());
    const auto look = key ? lookAt(*key) : std::nullopt;
    if (!look) {
        return {};
    }
    // The buttons that carry out what a dialog has chosen, in the five languages; a button
    // without a name is the dialog's default as often as not.
    static const std::set<std::string, std::less<>> confirming{
        "ok",      "okay",    "apply",    "yes",        "sì",      "si",
        "applica", "ja",      "anwenden", "übernehmen", "oui",     "appliquer",
        "sí",      "aplicar", "aceptar",  "accept",     "continue"};
    const auto confirms = [&](const Element& button) {
        const std::string label = text::lowercased(appsTrimmed(button.label, " \t\r\n"));
        return button.role == "push button" && (label.empty() || confirming.contains(label));
    };
    if (tool == "click_in_app") {
        Element target;
        try {
            target = element(map, *look);
        } catch (const std::exception&) {
            return {};
        }
        if (!confirms(target)) {
            return {};
        }
    } else {
        // Return in a dialog presses its default button, its confirming one: a lone Return (a
        // chord is something else) where the window shows such a button.
        const auto raw = map.contains("keys")  ? map["keys"]
                         : map.contains("key") ? map["key"]
                                               : Json();
        std::vector<std::string> names;
        try {
            names = keyList(raw);
        } catch (const std::exception&) {
            return {};
        }
        if (names != std::vector<std::string>{"return"} ||
            std::ranges::none_of(look->elements,
                                 [&](const auto& entry) { return confirms(entry.second); })) {
            return {};
        }
    }
    static const std::set<std::string, std::less<>> options{
        "radio button", "check box",     "list item",       "table row",      "table cell",
        "menu item",    "toggle button", "radio menu item", "check menu item"};
    std::vector<std::string> chosen;
    for (const auto& [number, element] : look->elements) {
        if (element.chosen && options.contains(element.role) && !element.label.empty() &&
            std::find(chosen.begin(), chosen.end(), element.label) == chosen.end()) {
            chosen.push_back(element.label);
        }
    }
    return chosen;
}

std::string DesktopAppControl::act(const std::string& name, const Json& arguments,
                                   DriverLink& driver, std::stop_token stop) {
    std::optional<std::string> key;
    if (arguments.contains("app") && arguments["app"].is_string()) {
        key = seenApp(arguments["app"].get<std::string>());
    }
    const auto seen = key ? lookAt(*key) : std::nullopt;
    if (!seen) {
        throw AppError::failed(std::string(kAppsLookFirst));
    }
    const Look look = *seen;
    if (AppPolicy::isBlocked(*key)) {
        throw AppError::failed(std::string(kAppsNotThisApp));
    }
    const auto withWindow = [&](Json values) {
        if (look.window != 0) {
            values["window_id"] = look.window;
        }
        return values;
    };
    std::vector<std::pair<std::string, Json>> requests;
    bool mayOpen = false;    // an act that may open a window a moment later
    bool endsPanel = false;  // a file panel's Save or Open: the panel closes once the app is done
    if (name == "click_in_app" || name == "type_in_app") {
        const Element target = element(arguments, look);
        const std::string given = appsTrimmed(appsText(arguments, "label"), " \t\r\n");
        if (!matches(given, target.label)) {
            throw AppError::failed("Element " + appsArgumentText(arguments, "element") + " is “" +
                                   target.label + "”, not “" + given + "”. Look again.");
        }
        if (const std::string why = appsCantTake(name, target, displayName(*key)); !why.empty()) {
            throw AppError::failed(why);
        }
        if (name == "click_in_app") {
            // A drop-down's list and a menu open as popovers, a "…" button as a window.
            mayOpen = appsOpensAWindow(target.label) || target.role == "combo box" ||
                      target.role == "menu";
            endsPanel = look.window != 0 && appsEndsAPanel(target, look);
            requests.emplace_back("click",
                                  withWindow({{"pid", look.pid}, {"element_token", target.token}}));
        } else {
            if (target.secure) {
                throw AppError::failed("Tovin never types into password fields; the person does");
            }
            // The whole text goes in one request: the driver knows the element, and what a line
            // break is there (a new paragraph in a document, a Return between a field's lines).
            // A one-line field's text is replaced unless the model asked to insert.
            Json typed = {{"pid", look.pid},
                          {"element_token", target.token},
                          {"text", appsText(arguments, "text")}};
            if (arguments.contains("insert") && arguments["insert"] == Json(true)) {
                typed["insert"] = true;
            }
            requests.emplace_back("type_text", withWindow(std::move(typed)));
        }
    } else if (name == "scroll_in_app") {
        const Element target = element(arguments, look);
        const std::string given = appsTrimmed(appsText(arguments, "label"), " \t\r\n");
        if (!matches(given, target.label)) {
            throw AppError::failed("Element " + appsArgumentText(arguments, "element") + " is “" +
                                   target.label + "”, not “" + given + "”. Look again.");
        }
        Json values = {{"pid", look.pid}, {"element_token", target.token}};
        if (const std::string row = appsTrimmed(appsText(arguments, "row"), " \t\r\n");
            !row.empty()) {
            values["row"] = row;
        }
        requests.emplace_back("scroll", withWindow(std::move(values)));
    } else if (name == "press_keys_in_app") {
        const auto raw = arguments.contains("keys")  ? arguments["keys"]
                         : arguments.contains("key") ? arguments["key"]
                                                     : Json();
        const auto names = keyList(raw);
        if (names.empty()) {
            throw AppError::failed(R"(Which keys? Send them as a list, e.g. ["ctrl","n"])");
        }
        // Such a chord opens a terminal or a run dialog whichever app has the focus.
        if (KeyChords::opensLauncher(names)) {
            throw AppError::failed(std::string(KeyChords::refusal));
        }
        if (names.size() == 1) {
            requests.emplace_back("press_key",
                                  withWindow({{"pid", look.pid}, {"key", names.front()}}));
        } else {
            mayOpen = true;
            requests.emplace_back("hotkey", withWindow({{"pid", look.pid}, {"keys", names}}));
        }
    } else if (name == "use_app_menu") {
        const auto path = menuPath(arguments.contains("path") ? arguments["path"] : Json());
        if (path.empty()) {
            throw AppError::failed("Which menu item?");
        }
        if (look.window == 0) {
            throw AppError::failed("The app has no window; use its keys, then look again");
        }
        requests.emplace_back("invoke_menu", withWindow({{"pid", look.pid}, {"path", path}}));
    } else {
        throw AppError::failed("No tool " + name);
    }
    const auto listWindows = [&] {
        const DriverReply listed =
            driver.call("list_windows", DriverConnection::arguments(Json{{"pid", look.pid}}), stop);
        return listed.isError ? Json::object() : listed.object();
    };
    const auto windows = [&] { return appsWindowIds(listWindows()); };
    if (mayOpen && !requests.empty()) {
        // The driver waits for the window, menu or popover by the app's own reports.
        requests.back().second["await_window"] = true;
    }
    const std::set<std::int64_t> before =
        mayOpen || endsPanel ? windows() : std::set<std::int64_t>();
    std::optional<bool> opened;
    for (const auto& [tool, values] : requests) {
        const DriverReply reply = driver.call(tool, DriverConnection::arguments(values), stop);
        if (!reply.isError && values.contains("await_window")) {
            const Json said = reply.object();
            if (said.is_object() && said.contains("opened") && said["opened"].is_boolean()) {
                opened = said["opened"].get<bool>();
            }
        }
        if (reply.isError) {
            // An app that quit answers nothing: what the driver makes of that is no reason.
            if (!alive(look.pid)) {
                throw AppError::failed(closed(*key, "before Tovin could do that"));
            }
            // The driver speaks of "the app": the model is told which.
            const std::string said = plain(reply.text);
            if (!connectionLost(said) && said.starts_with("The app ")) {
                throw AppError::failed(displayName(*key) +
                                       said.substr(std::string_view("The app").size()));
            }
            throw DriverTrouble(said);
        }
    }
    // The driver answers once the app has taken the act in (its reports come and it is quiet):
    // no fixed wait here. An app that reports nothing to accessibility is watched through its
    // windows instead. The app's report of a new window comes before the window manager shows
    // it (an X11 dialog is listed at once but mapped a moment later): what opened is looked at
    // once it is on screen, whichever window is larger or listed first. A menu or popover the
    // driver heard open is no window of the list: nothing more is waited for then.
    std::optional<std::int64_t> shown;
    if (mayOpen && opened != false) {
        const auto until = clock_.now() + kAppsNewWindowWait;
        while (!stop.stop_requested()) {
            const Json listed = listWindows();
            shown = appsOpenedWindow(listed, before);
            const std::set<std::int64_t> now = appsWindowIds(listed);
            const bool coming = !opened || std::ranges::any_of(now, [&](std::int64_t id) {
                return !before.contains(id);
            });
            if (shown || !coming || clock_.now() >= until) {
                break;
            }
            pause(std::chrono::milliseconds(250), stop);
        }
    }
    // A file panel's Save answers at once, while the app may still be writing the file (and
    // showing nothing new): the step is over when the panel has gone, or the app asks something
    // in a window of its own (replace the file? keep the format?).
    if (endsPanel) {
        const auto until = clock_.now() + kAppsPanelCloses;
        while (clock_.now() < until && !stop.stop_requested()) {
            const std::set<std::int64_t> now = windows();
            if (!now.contains(look.window) ||
                std::ranges::any_of(now, [&](std::int64_t id) { return !before.contains(id); })) {
                break;
            }
            pause(std::chrono::milliseconds(100), stop);
        }
    }
    return this->look(*key, displayName(*key), look.pid, driver, stop, false, shown);
}

}  // namespace tovin
