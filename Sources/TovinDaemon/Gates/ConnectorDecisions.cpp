// The gate rules for calls of connected-app tools: the desktop-app connector's calls by app and
// tool, every other connector's calls by the words of the tool's name.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "TovinCore/Connectors/ConnectorName.h"
#include "TovinDaemon/Gates/AppPolicy.h"
#include "TovinDaemon/Gates/Gatekeeper.h"
#include "TovinDaemon/Gates/KeyChords.h"
#include "TovinDaemon/Gates/MenuPath.h"
#include "TovinDaemon/Gates/Vocabulary.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

using Kind = Approval::Kind;

constexpr std::size_t kConnectorDetailLength = 300;

std::string connectorDetail(const ConnectorCall& call) {
    return text::prefix(call.arguments, kConnectorDetailLength);
}

GateDecision askAboutCall(Kind kind, std::string summary, const ConnectorCall& call) {
    return GateDecision::needsApproval(
        Approval{Uuid::random(), kind, std::move(summary), {connectorDetail(call)}});
}

std::string stringArgument(const Json& arguments, const char* key) {
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_string()) {
        return {};
    }
    return found->get<std::string>();
}

bool holdsLineBreak(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const text::DecodedChar decoded = text::decodeUtf8(text, offset);
        if (decoded.valid && text::isLineBreak(decoded.codePoint)) {
            return true;
        }
        offset += decoded.length;
    }
    return false;
}

// Every text the call names keys with: the members of "keys" or "key" as a list, a list written
// as JSON text, or plain text.
std::vector<std::string> pressedKeyTexts(const Json& arguments) {
    std::vector<std::string> texts;
    const auto take = [&](const Json& value, const auto& self) -> void {
        if (value.is_string()) {
            const std::string written = value.get<std::string>();
            const Json list = tryParseJson(written).value_or(Json());
            if (list.is_array()) {
                self(list, self);
            } else {
                texts.push_back(written);
            }
        } else if (value.is_array()) {
            for (const Json& member : value) {
                if (member.is_string()) {
                    texts.push_back(member.get<std::string>());
                }
            }
        }
    };
    for (const char* key : {"keys", "key"}) {
        if (const auto found = arguments.find(key); found != arguments.end()) {
            take(*found, take);
        }
    }
    return texts;
}

// A key as a person reads it on a card: "ctrl", "cmd" and "command" are Ctrl, "option" is Alt,
// "return" is Enter, any other name with its first letter upper case.
std::string keyForPerson(std::string_view key) {
    const std::string lower = text::lowercased(key);
    static const std::map<std::string, std::string, std::less<>> named{{"cmd", "Ctrl"},
                                                                       {"command", "Ctrl"},
                                                                       {"ctrl", "Ctrl"},
                                                                       {"control", "Ctrl"},
                                                                       {"option", "Alt"},
                                                                       {"opt", "Alt"},
                                                                       {"alt", "Alt"},
                                                                       {"return", "Enter"},
                                                                       {"enter", "Enter"},
                                                                       {"kp_enter", "Enter"},
                                                                       {"keypad_enter", "Enter"},
                                                                       {"backspace", "Backspace"},
                                                                       {"forward_delete", "Delete"},
                                                                       {"forwarddelete", "Delete"},
                                                                       {"del", "Delete"},
                                                                       {"esc", "Escape"},
                                                                       {"super", "Super"},
                                                                       {"meta", "Super"}};
    if (const auto found = named.find(lower); found != named.end()) {
        return found->second;
    }
    const std::string first = text::prefix(lower, 1);
    return text::uppercased(first) + lower.substr(first.size());
}

std::string openedFileName(const Json& arguments) {
    const std::string path = stringArgument(arguments, "path");
    const auto pieces = text::split(path, "/", false);
    return pieces.empty() ? "a file" : pieces.back();
}

// Each blank-separated word with its first character upper-cased and the rest lower-cased.
std::string capitalizedWords(std::string_view name) {
    std::vector<std::string> words;
    for (const std::string& word : text::split(name, " ")) {
        const std::string first = text::prefix(word, 1);
        words.push_back(text::uppercased(first) + text::lowercased(word.substr(first.size())));
    }
    return fmt::format("{}", fmt::join(words, " "));
}

}  // namespace

GateDecision Gatekeeper::dialogDecision(const ConnectorCall& call,
                                        const std::vector<std::string>& chosen) {
    Json arguments = tryParseJson(call.arguments).value_or(Json());
    if (!arguments.is_object()) {
        arguments = Json::object();
    }
    std::optional<Kind> kind;
    std::string irreversible;
    for (const std::string& option : chosen) {
        kind = Vocabulary::irreversibleKind(option);
        if (kind) {
            irreversible = option;
            break;
        }
    }
    if (!kind) {
        return GateDecision::allow();
    }
    const std::string label = text::trimWhitespaceAndNewlines(stringArgument(arguments, "label"));
    // Return in the dialog presses its default button.
    const std::string pressed = call.tool == "press_keys_in_app" ? "Press Return"
                                : label.empty()                  ? "Click an unnamed button"
                                                : "Click \u201C" + label + "\u201D";
    std::vector<std::string> named;
    for (const std::string& option : chosen) {
        named.push_back("\u201C" + text::prefix(option, kConnectorDetailLength) + "\u201D");
    }
    std::vector<std::string> details;
    details.push_back("Chosen: " + text::joined(named, ", "));
    return GateDecision::needsApproval(
        Approval{Uuid::random(), *kind,
                 pressed + " with \u201C" + text::prefix(irreversible, kConnectorDetailLength) +
                     "\u201D chosen in " + AppPolicy::name(stringArgument(arguments, "app")),
                 std::move(details)});
}

GateDecision Gatekeeper::appDecision(const ConnectorCall& call) {
    if (call.readOnly) {
        return GateDecision::allow();
    }
    Json arguments = tryParseJson(call.arguments).value_or(Json());
    if (!arguments.is_object()) {
        arguments = Json::object();
    }
    const std::string app = stringArgument(arguments, "app");
    if (app.empty()) {
        // No app, nothing to act on: the connector itself answers "Look at the app first" and
        // sends nothing. It is no refusal of the person's settings.
        return GateDecision::allow();
    }
    const std::string shownName = AppPolicy::name(app);
    if (AppPolicy::isBlocked(app)) {
        return GateDecision::block("Tovin doesn\u2019t use " + shownName);
    }
    const bool messaging = AppPolicy::talksToPeople(app);
    // The card says in words what will happen where: "Click “Send to courier” in Parcel Desk".
    const auto ask = [&](Kind kind, std::string_view what, std::vector<std::string> details = {}) {
        return GateDecision::needsApproval(Approval{
            Uuid::random(), kind, std::string(what) + " in " + shownName, std::move(details)});
    };

    if (call.tool == "click_in_app") {
        const std::string label =
            text::trimWhitespaceAndNewlines(stringArgument(arguments, "label"));
        if (const auto kind = Vocabulary::irreversibleKind(label)) {
            return ask(*kind, "Click \u201C" + label + "\u201D");
        }
        if (messaging && label.empty()) {
            return ask(Kind::send, "Click an unnamed button");
        }
        return GateDecision::allow();
    }
    if (call.tool == "use_app_menu") {
        const auto found = arguments.find("path");
        const std::vector<std::string> titles =
            menuPath(found == arguments.end() ? Json(nullptr) : *found);
        if (!titles.empty()) {
            if (const auto kind = Vocabulary::irreversibleKind(titles.back())) {
                return ask(*kind, fmt::format("Choose {}", fmt::join(titles, " \u203A ")));
            }
        }
        return GateDecision::allow();
    }
    if (call.tool == "type_in_app") {
        const std::string typed = stringArgument(arguments, "text");
        if (messaging && holdsLineBreak(typed)) {
            // What goes out is what the person says yes to; the Enter that sends it is the card's.
            return ask(
                Kind::send, "Type and press Enter",
                {text::prefix(text::trimWhitespaceAndNewlines(typed), kConnectorDetailLength)});
        }
        return GateDecision::allow();
    }
    if (call.tool == "open_file_in_app") {
        if (messaging) {
            return ask(Kind::submitPersonalData, "Open " + openedFileName(arguments));
        }
        return GateDecision::allow();
    }
    if (call.tool == "press_keys_in_app") {
        // A chord that opens a terminal counts as the terminal, however the keys are written
        // (the connector takes "keys" or "key", as a list or as text).
        if (KeyChords::opensLauncher(pressedKeyTexts(arguments))) {
            return GateDecision::block(std::string(KeyChords::refusal));
        }
        std::vector<std::string> keys;
        if (const auto found = arguments.find("keys");
            found != arguments.end() && found->is_array()) {
            for (const Json& key : *found) {
                if (key.is_string()) {
                    keys.push_back(text::lowercased(key.get<std::string>()));
                }
            }
        }
        const auto pressed = [&](const auto& set) {
            return std::any_of(keys.begin(), keys.end(),
                               [&](const std::string& key) { return set.contains(key); });
        };
        std::vector<std::string> shownKeys;
        for (const std::string& key : keys) {
            shownKeys.push_back(keyForPerson(key));
        }
        const std::string chord = fmt::format("Press {}", fmt::join(shownKeys, "+"));
        if (pressed(AppPolicy::deleteKeys())) {
            if (messaging || keys.size() >= 2) {
                return ask(Kind::delete_, chord);
            }
            return GateDecision::allow();
        }
        if (messaging && pressed(AppPolicy::sendKeys())) {
            return ask(Kind::send, chord);
        }
        return GateDecision::allow();
    }
    // A tool these rules do not know, and that does not say it only reads, is always put to the
    // person.
    return ask(Kind::submitPersonalData, "Use \u201C" + call.tool + "\u201D");
}

GateDecision Gatekeeper::connectorDecision(const ConnectorCall& call) {
    if (call.readOnly) {
        return GateDecision::allow();
    }
    std::string words = call.tool;
    std::replace(words.begin(), words.end(), '_', ' ');
    std::replace(words.begin(), words.end(), '-', ' ');
    const Kind kind = Vocabulary::irreversibleKind(words).value_or(Kind::submitPersonalData);
    return askAboutCall(
        kind,
        ConnectorName::fixed(call.connector).value_or(capitalizedWords(call.connector)) + ": " +
            words,
        call);
}

}  // namespace tovin
