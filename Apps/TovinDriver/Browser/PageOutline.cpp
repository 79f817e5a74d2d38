#include "Browser/PageOutline.h"

#include <algorithm>
#include <span>
#include <string_view>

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
        "textbox",  "searchbox", "textarea", "button", "link",       "checkbox", "radio",
        "combobox", "listbox",   "menuitem", "tab",    "spinbutton", "switch",   "option"};
    for (std::string_view known : roles) {
        if (role == known) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string outlineScriptCall() {
    return std::string(driverScriptTexts()[0]) + "(" + std::to_string(pageOutlineElementLimit) +
           ")";
}

std::optional<std::string> leftOutLine(std::int64_t above, std::int64_t below, bool textAbove,
                                       bool textBelow) {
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
                                reading.value("textBelow", false) == true)) {
        result.outline += "- statictext " + outlineQuoted(*line) + "\n";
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
        std::string ref;
        if (control && number > 0 && !result.token.empty()) {
            ref = result.token + ":" + std::to_string(number);
            const std::int64_t states = line.size() > 5 ? outlineInteger(line[5]) : 0;
            nlohmann::json stateObject = nlohmann::json::object();
            if ((states & kOutlineFocused) != 0) {
                stateObject["focused"] = true;
            }
            const bool secret = (states & kOutlineProtected) != 0;
            if (secret) {
                stateObject["protected"] = true;
            }
            if ((states & kOutlineRichText) != 0) {
                stateObject["editable"] = "richtext";
            }
            result.refs.push_back(
                {{"ref", ref},
                 {"role", role},
                 {"name", name},
                 {"value", secret || line.size() < 5 ? std::string() : outlineText(line[4])},
                 {"states", std::move(stateObject)}});
        }
        std::string text(static_cast<std::size_t>(depth) * 2, ' ');
        text += "- " + role;
        if (!name.empty()) {
            text += " " + outlineQuoted(name);
        }
        if (!ref.empty()) {
            text += " [ref=" + ref + "]";
        }
        result.outline += text + "\n";
    }
    return result;
}

}  // namespace tovin::driver
