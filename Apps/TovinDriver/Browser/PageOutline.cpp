#include "Browser/PageOutline.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace tovin {
std::span<const std::string_view> driverScriptTexts();
}

namespace tovin::driver {

namespace {

constexpr std::int64_t kOutlineFocused = 1;
constexpr std::int64_t kOutlineProtected = 2;
constexpr std::int64_t kOutlineRichText = 4;

std::string outlineText(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::int64_t outlineInteger(const nlohmann::json& value) {
    return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

// Names go on one line: every run of white space (line breaks included) becomes one blank.
std::string outlineOneLine(const std::string& text) {
    std::string line;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v') {
            blank = !line.empty();
            continue;
        }
        if (blank) {
            line += ' ';
            blank = false;
        }
        line += c;
    }
    return line;
}

std::string outlineQuoted(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// 2182 → "2,182".
std::string outlineCount(std::int64_t count) {
    std::string digits = std::to_string(count);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

bool outlineControlRole(std::string_view role) {
    static constexpr std::string_view roles[] = {
        "textbox", "searchbox", "textarea", "button",     "link",   "checkbox", "radio", "combobox",
        "listbox", "menuitem",  "tab",      "spinbutton", "switch", "option",   "slider"};
    for (std::string_view known : roles) {
        if (role == known) {
            return true;
        }
    }
    return false;
}

// The first `limit` characters of `text`, never cutting a character in two.
std::string outlineCut(const std::string& text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == limit) {
            return text.substr(0, i);
        }
    }
    return text;
}

bool outlineFlag(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// A control's "pay", from what the reading says of it: only the known keys, texts on one line.
nlohmann::json outlinePay(const nlohmann::json& extra) {
    nlohmann::json pay = nlohmann::json::object();
    const auto found = extra.find("pay");
    if (found == extra.end() || !found->is_object()) {
        return pay;
    }
    for (const char* key : {"card", "total", "primary", "apart"}) {
        if (outlineFlag(*found, key)) {
            pay[key] = true;
        }
    }
    for (const char* key : {"amount", "item", "press", "to"}) {
        if (const std::string text = outlineText(found->value(key, nlohmann::json()));
            !text.empty()) {
            pay[key] = outlineOneLine(outlineCut(text, 120));
        }
    }
    return pay;
}

}  // namespace

std::string outlineScriptCall(int limit) {
    // Kept in the driver's world, which the page's own scripts never see.
    return "(globalThis.__tovinReadOutline = " + std::string(driverScriptTexts()[0]) + ")(" +
           std::to_string(limit > 0 ? limit : pageOutlineElementLimit) + ")";
}

std::string outlineKeptCall(int limit) {
    return "(typeof globalThis.__tovinReadOutline === 'function' ? "
           "globalThis.__tovinReadOutline(" +
           std::to_string(limit > 0 ? limit : pageOutlineElementLimit) + ") : '" +
           std::string(outlineUnread) + "')";
}

std::optional<std::string> leftOutLine(std::int64_t above, std::int64_t below, bool textAbove,
                                       bool textBelow, std::int64_t shown, std::int64_t onScreen) {
    std::string what;
    if (above > 0 || below > 0) {
        const std::int64_t first = below > 0 ? below : above;
        what = outlineCount(first) + (first == 1 ? " more control " : " more controls ") +
               (below > 0 ? "below" : "above");
        if (below > 0 && above > 0) {
            what += ", " + outlineCount(above) + " above";
        }
        what += above + below == 1 ? ". Scroll to see it." : ". Scroll to see them.";
    } else if (textAbove || textBelow) {
        what = std::string("more of the page lies ") +
               (textAbove && textBelow ? "above and below"
                : textAbove            ? "above"
                                       : "below") +
               ". Scroll to see it.";
    } else {
        return std::nullopt;
    }
    if (onScreen > shown && shown >= 0) {
        return "Showing " + outlineCount(shown) + " of the " + outlineCount(onScreen) +
               " controls on screen; " + what;
    }
    return "Showing the part of the page on screen; " + what;
}

PageOutline outlinePage(const nlohmann::json& reading) {
    PageOutline result;
    if (!reading.is_object()) {
        return result;
    }
    result.url = outlineText(reading.value("url", nlohmann::json()));
    result.title = outlineText(reading.value("title", nlohmann::json()));
    result.token = outlineText(reading.value("token", nlohmann::json()));

    if (auto line = leftOutLine(outlineInteger(reading.value("above", nlohmann::json())),
                                outlineInteger(reading.value("below", nlohmann::json())),
                                reading.value("textAbove", false) == true,
                                reading.value("textBelow", false) == true,
                                outlineInteger(reading.value("shown", nlohmann::json())),
                                outlineInteger(reading.value("onScreen", nlohmann::json())))) {
        result.outline += "- statictext " + outlineQuoted(*line) + "\n";
    }
    if (const auto order = reading.find("order"); order != reading.end() && order->is_object()) {
        for (const char* key : {"amount", "item", "saved", "heading", "to"}) {
            if (const std::string text = outlineText(order->value(key, nlohmann::json()));
                !text.empty()) {
                result.order[key] = outlineOneLine(outlineCut(text, 120));
            }
        }
        for (const char* key : {"card", "total"}) {
            if (outlineFlag(*order, key)) {
                result.order[key] = true;
            }
        }
    }
    const nlohmann::json lines = reading.value("lines", nlohmann::json::array());
    if (!lines.is_array()) {
        return result;
    }
    for (const nlohmann::json& line : lines) {
        if (!line.is_array() || line.size() < 4 || !line[0].is_number_integer() ||
            !line[1].is_string()) {
            continue;
        }
        const std::int64_t depth = std::clamp<std::int64_t>(line[0].get<std::int64_t>(), 0, 64);
        const std::string role = line[1].get<std::string>();
        const std::string name = outlineOneLine(outlineText(line[2]));
        const std::int64_t number = outlineInteger(line[3]);
        const bool control = role == "rootwebarea" || outlineControlRole(role);
        if (!control && name.empty()) {
            continue;
        }
        const nlohmann::json extra =
            line.size() > 6 && line[6].is_object() ? line[6] : nlohmann::json::object();
        // A frame's lines carry its own document's token.
        const std::string token =
            line.size() > 7 && line[7].is_string() && !line[7].get<std::string>().empty()
                ? line[7].get<std::string>()
                : result.token;
        // What the line shows besides its role and name, as the outline's attributes.
        std::vector<std::string> attributes;
        std::string ref;
        if (role == "frame" && outlineFlag(extra, "unread")) {
            attributes.emplace_back("not read");
        }
        if (control && number > 0 && !token.empty()) {
            ref = token + ":" + std::to_string(number);
            attributes.push_back("ref=" + ref);
            const std::int64_t states = line.size() > 5 ? outlineInteger(line[5]) : 0;
            nlohmann::json stateObject = nlohmann::json::object();
            if ((states & kOutlineFocused) != 0) {
                stateObject["focused"] = true;
            }
            const bool secret = (states & kOutlineProtected) != 0;
            if (secret) {
                stateObject["protected"] = true;
                // Whether it holds anything, never what.
                stateObject["filled"] = outlineFlag(extra, "filled");
                attributes.emplace_back(outlineFlag(extra, "filled") ? "filled" : "empty");
            }
            if ((states & kOutlineRichText) != 0) {
                stateObject["editable"] = "richtext";
            }
            const std::string value =
                secret || line.size() < 5 ? std::string() : outlineText(line[4]);
            if (auto checked = extra.find("checked");
                checked != extra.end() && checked->is_boolean()) {
                stateObject["checked"] = checked->get<bool>();
                attributes.emplace_back(checked->get<bool>() ? "checked" : "not checked");
            } else if (!value.empty()) {
                attributes.push_back("value=" +
                                     outlineQuoted(outlineOneLine(outlineCut(value, 80))));
            }
            if (outlineFlag(extra, "covered")) {
                stateObject["covered"] = true;
                attributes.emplace_back("covered");
            }
            if (outlineFlag(extra, "card")) {
                stateObject["card"] = true;
            }
            if (outlineFlag(extra, "login")) {
                stateObject["login"] = true;
            }
            nlohmann::json entry{{"ref", ref},
                                 {"role", role},
                                 {"name", name},
                                 {"value", value},
                                 {"states", std::move(stateObject)}};
            if (auto options = extra.find("options");
                options != extra.end() && options->is_array()) {
                nlohmann::json kept = nlohmann::json::array();
                for (const nlohmann::json& option : *options) {
                    if (option.is_string()) {
                        kept.push_back(outlineOneLine(option.get<std::string>()));
                    }
                }
                entry["options"] = std::move(kept);
                if (const std::int64_t more = outlineInteger(extra.value("more", nlohmann::json()));
                    more > 0) {
                    entry["more_options"] = more;
                }
            }
            if (nlohmann::json pay = outlinePay(extra); !pay.empty()) {
                entry["pay"] = std::move(pay);
            }
            result.refs.push_back(std::move(entry));
        } else if (auto holds = extra.find("holds");
                   holds != extra.end() && holds->is_array() && !token.empty()) {
            std::string held;
            for (const nlohmann::json& n : *holds) {
                if (n.is_number_integer() && n.get<std::int64_t>() > 0) {
                    held += (held.empty() ? "" : " ") + token + ":" +
                            std::to_string(n.get<std::int64_t>());
                }
            }
            if (!held.empty()) {
                attributes.push_back("holds=" + held);
            }
        }
        std::string text(static_cast<std::size_t>(depth) * 2, ' ');
        text += "- " + role;
        if (!name.empty()) {
            text += " " + outlineQuoted(name);
        }
        if (!attributes.empty()) {
            text += " [";
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                text += (i == 0 ? "" : ", ") + attributes[i];
            }
            text += "]";
        }
        result.outline += text + "\n";
    }
    return result;
}

}  // namespace tovin::driver
