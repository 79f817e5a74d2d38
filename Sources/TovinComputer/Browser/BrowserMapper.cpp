#include "TovinComputer/Browser/BrowserMapper.h"

#include <unordered_map>

#include <nlohmann/json.hpp>
#include <set>

#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::BrowserMapper {

namespace {

// Elements past this many are left out of a snapshot.
constexpr std::size_t mapperElementLimit = 220;
constexpr std::size_t mapperTextLimit = 160;
constexpr std::size_t mapperValueLimit = 80;

const Json& mapperMember(const Json& object, const char* key) {
    static const Json missing;
    if (!object.is_object()) {
        return missing;
    }
    auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

std::optional<std::string> mapperString(const Json& object, const char* key) {
    const Json& value = mapperMember(object, key);
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return std::nullopt;
}

std::string mapperLowerRole(const Json& entry) {
    return text::lowercased(mapperString(entry, "role").value_or(""));
}

bool isFieldRole(std::string_view elementRole) {
    return elementRole == "entry" || elementRole == "combo box" || elementRole == "spin button" ||
           elementRole == "slider";
}

bool mapperFlag(const Json& object, const char* key) {
    const Json& value = mapperMember(object, key);
    return value.is_boolean() && value.get<bool>();
}

std::string mapperQuoted(const std::string& text) {
    return "\"" + text + "\"";
}

// What a control shows besides its label: a field's value (a protected one's only whether it is
// filled), a list's choice and options, whether a box is checked, and whether something covers
// it.
std::string mapperDetail(const Json& raw, bool field, bool secure) {
    const Json& states = mapperMember(raw, "states");
    std::vector<std::string> parts;
    const Json& checked = mapperMember(states, "checked");
    if (secure) {
        const bool filled =
            mapperFlag(states, "filled") || !mapperString(raw, "value").value_or("").empty();
        parts.emplace_back(filled ? "filled" : "empty");
    } else if (checked.is_boolean()) {
        parts.emplace_back(checked.get<bool>() ? "checked" : "not checked");
    } else if (field) {
        const std::string value = clean(mapperString(raw, "value"), mapperValueLimit);
        const Json& options = mapperMember(raw, "options");
        if (options.is_array()) {
            parts.push_back(value.empty() ? "no choice" : "value " + mapperQuoted(value));
            std::string listed;
            for (const Json& option : options) {
                if (option.is_string()) {
                    listed += (listed.empty() ? "" : ", ") +
                              mapperQuoted(clean(option.get<std::string>(), mapperValueLimit));
                }
            }
            const Json& more = mapperMember(raw, "more_options");
            if (more.is_number_integer() && more.get<std::int64_t>() > 0) {
                listed += " and " + std::to_string(more.get<std::int64_t>()) + " more";
            }
            if (!listed.empty()) {
                parts.push_back("options " + listed);
            }
        } else {
            parts.push_back(value.empty() ? "empty" : "value " + mapperQuoted(value));
        }
    }
    if (mapperFlag(states, "covered")) {
        parts.emplace_back("covered");
    }
    std::string detail;
    for (const std::string& part : parts) {
        detail += (detail.empty() ? "" : "; ") + part;
    }
    return detail;
}

// The references a text line's "holds=" attribute names.
std::vector<std::string> mapperHolds(std::string_view attributes) {
    std::vector<std::string> holds;
    const auto at = attributes.find("holds=");
    if (at == std::string_view::npos || (at > 0 && attributes[at - 1] != ' ')) {
        return holds;
    }
    std::string_view rest = attributes.substr(at + 6);
    rest = rest.substr(0, rest.find(','));
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        std::string_view one = rest.substr(0, space);
        if (!one.empty() && holds.size() < 6) {
            holds.emplace_back(one);
        }
        if (space == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(space + 1);
    }
    return holds;
}

// What a reading says of a payment ("pay" of a control, or the page's "order"); none when it
// says nothing.
std::optional<PagePayment> mapperPayment(const Json& pay) {
    PagePayment payment;
    payment.cardFields = mapperFlag(pay, "card");
    payment.total = mapperFlag(pay, "total");
    payment.amount = clean(mapperString(pay, "amount"), mapperValueLimit);
    payment.item = clean(mapperString(pay, "item"), mapperValueLimit);
    payment.primary = mapperFlag(pay, "primary");
    payment.press = clean(mapperString(pay, "press"), mapperValueLimit);
    payment.receiver = clean(mapperString(pay, "to"), mapperValueLimit);
    payment.savedMethod = clean(mapperString(pay, "saved"), mapperValueLimit);
    payment.heading = clean(mapperString(pay, "heading"), mapperTextLimit);
    payment.apart = mapperFlag(pay, "apart");
    if (payment == PagePayment{}) {
        return std::nullopt;
    }
    return payment;
}

// The walk's state, shared by matching lines to entries and adding controls.
struct MapperWalk {
    std::vector<Json> refs;
    std::vector<bool> taken;
    std::vector<ScreenElement> elements;
    std::vector<FormField> fields;
    std::vector<PagePayment> payments;
    std::vector<ActionTarget> signInControls;
    bool inComposer = false;

    // The entries of each role in order, each role's first entry not yet taken, and the entries'
    // cleaned names once asked for: outline lines come in the order of the entries, so a match is
    // mostly the first free entry of its role, found without a pass over all of them. Where the
    // two readings disagree, a role's entries are indexed by name once, and each name's first free
    // entry is found there.
    struct Named {
        std::vector<std::size_t> entries;  // of one name, in order
        std::size_t firstFree = 0;
    };
    struct Role {
        std::vector<std::size_t> entries;
        std::size_t firstFree = 0;
        std::optional<std::unordered_map<std::string, Named>> byName;
    };
    std::map<std::string, Role, std::less<>> roles;
    std::vector<std::optional<std::string>> names;

    void index() {
        taken.assign(refs.size(), false);
        names.assign(refs.size(), std::nullopt);
        for (std::size_t i = 0; i < refs.size(); ++i) {
            roles[mapperLowerRole(refs[i])].entries.push_back(i);
        }
    }

    const std::string& cleanName(std::size_t i) {
        if (!names[i]) {
            names[i] = clean(mapperString(refs[i], "name"), mapperTextLimit);
        }
        return *names[i];
    }

    // The first entry of `entries` from `first` on that is not taken, moving `first` up to it.
    std::optional<std::size_t> firstFreeOf(const std::vector<std::size_t>& entries,
                                           std::size_t& first) const {
        while (first < entries.size() && taken[entries[first]]) {
            ++first;
        }
        return first < entries.size() ? std::optional(entries[first]) : std::nullopt;
    }

    const Json* take(const std::string& role, const std::string& name) {
        auto found = roles.find(role);
        if (found == roles.end()) {
            return nullptr;
        }
        Role& entries = found->second;
        const std::optional<std::size_t> first = firstFreeOf(entries.entries, entries.firstFree);
        if (!first) {
            return nullptr;
        }
        std::optional<std::size_t> chosen;
        if (cleanName(*first) == name) {
            chosen = first;
        } else {
            if (!entries.byName) {
                entries.byName.emplace();
                for (const std::size_t i : entries.entries) {
                    (*entries.byName)[cleanName(i)].entries.push_back(i);
                }
            }
            if (auto named = entries.byName->find(name); named != entries.byName->end()) {
                chosen = firstFreeOf(named->second.entries, named->second.firstFree);
            }
        }
        // No entry of that name: the first free one of the role.
        const std::size_t i = chosen.value_or(*first);
        taken[i] = true;
        return &refs[i];
    }

    void addControl(const Json& raw, const std::string& role) {
        auto ref = mapperString(raw, "ref");
        auto known = controls().find(role);
        if (!ref || known == controls().end()) {
            return;
        }
        std::string elementRole = known->second;
        const bool field = isFieldRole(elementRole);
        std::string name = clean(mapperString(raw, "name"), mapperTextLimit);
        std::string value = clean(mapperString(raw, "value"), mapperTextLimit);
        const Json& states = mapperMember(raw, "states");
        std::string label = name;
        if (label.empty()) {
            label = field ? "field" : value;
        }
        if (label.empty()) {
            return;
        }
        const Json& protectedState = mapperMember(states, "protected");
        bool secure = field && (text::containsCaseInsensitive(label, "password") ||
                                (protectedState.is_boolean() && protectedState.get<bool>()));
        if (secure) {
            elementRole = "password text";
        }
        elements.emplace_back(elementRole, label, 0, 0, *ref);
        elements.back().detail = mapperDetail(raw, field, secure);
        if (mapperFlag(states, "login")) {
            signInControls.push_back(
                ActionTarget{.role = elementRole, .label = label, .ref = *ref});
        }
        if (std::optional<PagePayment> pays = mapperPayment(mapperMember(raw, "pay"))) {
            pays->ref = *ref;
            payments.push_back(std::move(*pays));
        }
        if (!field) {
            return;
        }
        const Json& focused = mapperMember(states, "focused");
        const Json& editable = mapperMember(states, "editable");
        const bool hasFocus = focused.is_boolean() && focused.get<bool>();
        // Where Return makes a new line instead of sending the form.
        const bool multiLine = role == "textarea" ||
                               (editable.is_string() && editable.get<std::string>() == "richtext");
        fields.push_back(FormField{.label = label,
                                   .isFilled = !value.empty(),
                                   .isSecure = secure,
                                   .isMultiLine = multiLine && !secure,
                                   .isFocused = hasFocus,
                                   .isCard = mapperFlag(states, "card"),
                                   .ref = *ref});
        if (hasFocus && multiLine) {
            inComposer = true;
        }
    }
};

std::vector<Json> mapperArray(const Json& reply, const char* key) {
    const Json& value = mapperMember(reply, key);
    if (!value.is_array()) {
        return {};
    }
    return std::vector<Json>(value.begin(), value.end());
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& controls() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"textbox", "entry"},        {"searchbox", "entry"},    {"textarea", "entry"},
        {"button", "push button"},   {"link", "link"},          {"checkbox", "check box"},
        {"radio", "radio button"},   {"combobox", "combo box"}, {"listbox", "combo box"},
        {"menuitem", "menu item"},   {"tab", "page tab"},       {"spinbutton", "spin button"},
        {"switch", "toggle button"}, {"option", "option"},      {"slider", "slider"},
    };
    return table;
}

const std::map<std::string, std::string, std::less<>>& blocks() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"paragraph", "paragraph"}, {"listitem", "list item"},      {"cell", "table cell"},
        {"gridcell", "table cell"}, {"columnheader", "table cell"}, {"rowheader", "table cell"},
        {"labeltext", "label"},     {"heading", "heading"},         {"caption", "paragraph"},
        {"term", "paragraph"},      {"definition", "paragraph"},    {"blockquote", "paragraph"},
    };
    return table;
}

std::string clean(const std::optional<std::string>& text, std::size_t limit) {
    std::string folded;
    if (text) {
        std::string_view source = *text;
        bool pendingSpace = false;
        for (std::size_t i = 0; i < source.size();) {
            auto decoded = text::decodeUtf8(source, i);
            if (decoded.valid && text::isWhitespaceOrNewline(decoded.codePoint)) {
                pendingSpace = !folded.empty();
            } else {
                if (pendingSpace) {
                    folded += ' ';
                    pendingSpace = false;
                }
                folded.append(source.substr(i, decoded.length));
            }
            i += decoded.length;
        }
    }
    if (text::characterCount(folded) > limit) {
        return text::prefix(folded, limit) + "…";
    }
    return folded;
}

std::vector<Line> parse(std::string_view outline) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start <= outline.size()) {
        std::size_t end = outline.find('\n', start);
        if (end == std::string_view::npos) {
            end = outline.size();
        }
        std::string_view line = outline.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        std::size_t spaces = 0;
        while (spaces < line.size() && line[spaces] == ' ') {
            ++spaces;
        }
        std::string_view rest = line.substr(spaces);
        if (!rest.starts_with("- ")) {
            continue;
        }
        rest.remove_prefix(2);
        Line parsed;
        parsed.depth = static_cast<int>(spaces / 2);
        std::string_view body = rest;
        if (rest.ends_with("]")) {
            if (auto open = rest.rfind(" ["); open != std::string_view::npos) {
                parsed.attributes = std::string(rest.substr(open + 2, rest.size() - open - 3));
                body = rest.substr(0, open);
            }
        }
        std::size_t roleEnd = body.find_first_of(" :");
        if (roleEnd == std::string_view::npos) {
            roleEnd = body.size();
        }
        parsed.role = text::lowercased(body.substr(0, roleEnd));
        std::string_view remainder = body.substr(roleEnd);
        if (remainder.size() >= 3 && remainder.starts_with(" \"") && remainder.ends_with("\"")) {
            std::string_view quoted = remainder.substr(2, remainder.size() - 3);
            std::string name;
            for (std::size_t i = 0; i < quoted.size(); ++i) {
                if (quoted[i] == '\\' && i + 1 < quoted.size() && quoted[i + 1] == '"') {
                    name += '"';
                    ++i;
                } else {
                    name += quoted[i];
                }
            }
            parsed.name = std::move(name);
        } else if (remainder.starts_with(": ")) {
            parsed.value = std::string(remainder.substr(2));
        }
        lines.push_back(std::move(parsed));
    }
    return lines;
}

ScreenSnapshot snapshot(const Json& reply, const std::optional<Bytes>& screenshot) {
    const Json& page = mapperMember(reply, "page");
    std::optional<Url> address;
    if (auto url = mapperString(page, "url")) {
        address = Url::parse(*url);
    }
    MapperWalk walk;
    walk.refs = mapperArray(reply, "refs");
    walk.index();
    std::vector<Json> contentRefs = mapperArray(reply, "content_refs");
    std::vector<Line> lines = parse(mapperString(reply, "outline").value_or(""));

    auto controlLine = [&walk](const Line& line) {
        if (const Json* entry = walk.take(line.role, clean(line.name, mapperTextLimit))) {
            walk.addControl(*entry, line.role);
        }
    };

    for (std::size_t i = 0; i < lines.size();) {
        if (walk.elements.size() >= mapperElementLimit) {
            break;
        }
        const Line& line = lines[i];
        if (controls().contains(line.role)) {
            controlLine(line);
            ++i;
            continue;
        }
        if (auto block = blocks().find(line.role); block != blocks().end()) {
            std::size_t end = i + 1;
            while (end < lines.size() && lines[end].depth > line.depth) {
                ++end;
            }
            std::vector<std::string> parts;
            if (!line.name.empty()) {
                parts.push_back(line.name);
            } else {
                for (std::size_t d = i + 1; d < end; ++d) {
                    if (lines[d].role == "statictext" || controls().contains(lines[d].role)) {
                        parts.push_back(lines[d].name);
                    }
                }
            }
            std::string joined;
            for (const auto& part : parts) {
                if (!joined.empty()) {
                    joined += ' ';
                }
                joined += part;
            }
            std::string label = clean(joined, mapperTextLimit);
            if (!label.empty()) {
                walk.elements.emplace_back(block->second, label, 0, 0);
                walk.elements.back().holds = mapperHolds(line.attributes);
            }
            for (std::size_t d = i + 1; d < end; ++d) {
                if (controls().contains(lines[d].role)) {
                    controlLine(lines[d]);
                }
            }
            i = end;
            continue;
        }
        if (line.role == "statictext" && !line.name.empty()) {
            walk.elements.emplace_back("paragraph", clean(line.name, mapperTextLimit), 0, 0);
            walk.elements.back().holds = mapperHolds(line.attributes);
        } else if (line.role == "img" && !line.name.empty()) {
            walk.elements.emplace_back("image", clean(line.name, mapperTextLimit), 0, 0);
            walk.elements.back().holds = mapperHolds(line.attributes);
        } else if (line.role == "frame" && !line.name.empty()) {
            // The frame's own lines follow; its line says whose they are, or that it could not
            // be read.
            walk.elements.emplace_back("frame", clean(line.name, mapperTextLimit), 0, 0);
            if (line.attributes.find("not read") != std::string::npos) {
                walk.elements.back().detail = "not read";
            }
        } else if (line.role == "dialog" && !line.name.empty()) {
            // Its lines follow, as the lines of the page do.
            walk.elements.emplace_back("dialog", clean(line.name, mapperTextLimit), 0, 0);
        }
        ++i;
    }

    for (std::size_t i = 0; i < walk.refs.size(); ++i) {
        if (walk.taken[i] || walk.elements.size() >= mapperElementLimit) {
            continue;
        }
        std::string role = mapperLowerRole(walk.refs[i]);
        if (controls().contains(role)) {
            walk.addControl(walk.refs[i], role);
        }
    }

    std::string rootName;
    for (const auto* list : {&walk.refs, &contentRefs}) {
        bool found = false;
        for (const auto& entry : *list) {
            if (mapperLowerRole(entry) == "rootwebarea") {
                rootName = clean(mapperString(entry, "name"), mapperTextLimit);
                found = true;
                break;
            }
        }
        if (found) {
            break;
        }
    }
    std::string title =
        !rootName.empty() ? rootName : clean(mapperString(page, "title"), mapperTextLimit);
    if (title.empty() || title == "about:blank") {
        title = address && !address->host().empty() ? address->host() : "Browser";
    }

    ScreenSnapshot result;
    result.title = std::move(title);
    result.elements = std::move(walk.elements);
    result.context.url = address;
    result.context.formFields = std::move(walk.fields);
    result.context.payments = std::move(walk.payments);
    if (std::optional<PagePayment> order = mapperPayment(mapperMember(reply, "order"))) {
        // A total the page names without a figure to read (drawn in a picture) is still a total.
        order->total = order->total || !order->amount.empty();
        result.context.payments.push_back(std::move(*order));
    }
    result.context.signInControls = std::move(walk.signInControls);
    result.context.inComposer = walk.inComposer;
    result.screenshot = screenshot;
    result.lookSalt = 0;
    return result;
}

std::map<std::string, std::string> values(const Json& reply) {
    std::map<std::string, std::string> result;
    for (const auto& entry : mapperArray(reply, "refs")) {
        if (auto ref = mapperString(entry, "ref")) {
            result[*ref] = mapperString(entry, "value").value_or("");
        }
    }
    return result;
}

}  // namespace tovin::BrowserMapper
