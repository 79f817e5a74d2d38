// Reading the action object of a plan reply into a computer action.

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TovinCore/Actions/SiteName.h"
#include "TovinCore/Connectors/ConnectorName.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::PlanParser {
namespace {

const Json* actionMember(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> actionString(const Json& object, std::string_view key) {
    const Json* value = actionMember(object, key);
    return value != nullptr && value->is_string() ? std::optional(value->get<std::string>())
                                                  : std::nullopt;
}

// The text after the last "/", a trailing "/" ignored; "/" for the root.
std::string actionLastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return "/";
    }
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The extension of a last component: after its last dot, when that dot is neither its first
// character (a hidden file such as .env) nor its last.
std::string actionExtension(std::string_view component) {
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) {
        return {};
    }
    return std::string(component.substr(dot + 1));
}

// "Using Google Calendar": each word of a connector's name capitalised.
std::string actionTitleCase(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toTitle(nullptr, icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string actionLabelOr(const ActionTarget& target, std::string_view fallback) {
    return target.label && !target.label->empty() ? *target.label : std::string(fallback);
}

// What a download step fetches, by its link's label: a label that itself begins with the word
// "Download" ("Download the September bill") is not said twice.
std::string actionDownloadObject(const ActionTarget& target) {
    std::string label = actionLabelOr(target, "");
    constexpr std::string_view verb = "download";
    if (label.size() >= verb.size() && text::lowercased(label.substr(0, verb.size())) == verb &&
        (label.size() == verb.size() || label[verb.size()] == ' ' || label[verb.size()] == ':')) {
        label = text::trimWhitespace(std::string_view(label).substr(verb.size()));
        if (!label.empty() && label.front() == ':') {
            label = text::trimWhitespace(std::string_view(label).substr(1));
        }
    }
    return label.empty() ? std::string("the file") : label;
}

std::vector<std::string> actionRow(const Json& row) {
    std::vector<std::string> cells;
    if (row.is_array()) {
        for (const Json& cell : row) {
            cells.push_back(cellText(cell));
        }
    } else {
        cells.push_back(cellText(row));
    }
    return cells;
}

// The whole part of a JSON number, at least 0; nothing for anything else.
std::optional<std::int64_t> actionReadOffset(const Json* value) {
    if (value == nullptr || !value->is_number()) {
        return std::nullopt;
    }
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return std::max<std::int64_t>(0, value->get<std::int64_t>());
    }
    const double number = std::trunc(value->get<double>());
    if (!(number > 0)) {
        return 0;
    }
    return number >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                            : static_cast<std::int64_t>(number);
}

}  // namespace

const RoleSet& controlRoles() {
    static const RoleSet roles{"link",         "push button", "toggle button", "check box",
                               "radio button", "menu item",   "page tab",      "combo box"};
    return roles;
}

const RoleSet& fieldRoles() {
    static const RoleSet roles{"entry",     "text",        "password text",
                               "combo box", "spin button", "slider"};
    return roles;
}

ActionTarget target(std::int64_t index, const ScreenSnapshot& snapshot) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= snapshot.elements.size()) {
        throw PlanParseError::badElement(index);
    }
    const ScreenElement& element = snapshot.elements[static_cast<std::size_t>(index)];
    return ActionTarget{element.role, element.label, element.x, element.y, element.ref};
}

namespace {

// The one control with a handle that a line without one holds; refused with the controls named
// when it holds several; nothing when it holds none on this screen.
std::optional<ActionTarget> actionHeldControl(std::size_t line, const std::string& label,
                                              const ScreenSnapshot& snapshot) {
    const std::vector<std::string>& holds = snapshot.elements[line].holds;
    std::vector<std::size_t> held;
    for (std::size_t i = 0; i < snapshot.elements.size(); ++i) {
        const ScreenElement& element = snapshot.elements[i];
        if (element.ref && element.x >= 0 &&
            std::find(holds.begin(), holds.end(), *element.ref) != holds.end()) {
            held.push_back(i);
        }
    }
    if (held.empty()) {
        return std::nullopt;
    }
    if (held.size() == 1) {
        return target(static_cast<std::int64_t>(held.front()), snapshot);
    }
    constexpr std::size_t named = 5;
    std::string sentence = "\"" + label + "\" is on a line that holds several controls: ";
    for (std::size_t k = 0; k < held.size() && k < named; ++k) {
        const ScreenElement& element = snapshot.elements[held[k]];
        sentence += (k == 0 ? "" : ", ") + std::string("[") + std::to_string(held[k]) + "] " +
                    element.role + " \"" + element.label + "\"";
    }
    if (held.size() > named) {
        sentence += " and others";
    }
    throw PlanParseError::ambiguousLabel(sentence + ". Name the one you mean by its number.");
}

// Whether the reply's string is digits only and the whole label of an element on screen: then it
// names that element by its words, not another by its number.
bool actionDigitsLabel(const Json* reference, const ScreenSnapshot& snapshot) {
    if (!reference->is_string()) {
        return false;
    }
    const std::string& digits = reference->get_ref<const std::string&>();
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return std::any_of(snapshot.elements.begin(), snapshot.elements.end(),
                       [&](const ScreenElement& element) {
                           return element.x >= 0 && text::trimWhitespace(element.label) == digits;
                       });
}

}  // namespace

std::optional<ActionTarget> element(const Json* reference, const std::optional<std::string>& near,
                                    const ScreenSnapshot& snapshot, const RoleSet* prefer) {
    if (reference == nullptr) {
        return std::nullopt;
    }
    // A string of digits that is the whole label of a control on screen is that control (a
    // day "17" on a date grid), never the element the number would name; only a JSON number
    // or the listing's "[17]" reaches an element by number whatever the labels say.
    const auto index = actionDigitsLabel(reference, snapshot) ? std::nullopt : integer(reference);
    if (index) {
        // A line of words by its number leads to the one control it holds, as by its words.
        if (*index >= 0 && static_cast<std::uint64_t>(*index) < snapshot.elements.size()) {
            const ScreenElement& line = snapshot.elements[static_cast<std::size_t>(*index)];
            if (!line.ref && !line.holds.empty()) {
                if (auto held =
                        actionHeldControl(static_cast<std::size_t>(*index), line.label, snapshot)) {
                    return held;
                }
            }
        }
        return target(*index, snapshot);
    }
    if (!reference->is_string() || reference->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    const std::string& label = reference->get_ref<const std::string&>();

    // Elements without a place on the screen (negative x) are never found by label.
    struct Candidate {
        std::size_t index;
        std::string label;  // lower-cased
        const std::string* role;
        bool handled;  // the element has a handle of the computer's
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < snapshot.elements.size(); ++i) {
        const ScreenElement& element = snapshot.elements[i];
        if (element.x >= 0) {
            candidates.push_back(
                {i, text::lowercased(element.label), &element.role, element.ref.has_value()});
        }
    }
    if (near) {
        const std::string anchor = text::lowercased(*near);
        const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) {
            return c.label.find(anchor) != std::string::npos;
        });
        if (found != candidates.end()) {
            candidates.erase(candidates.begin(), found + 1);
        }
    }
    const std::string wanted = text::lowercased(label);
    // A computer that hands out handles acts only on elements that have one: those are searched
    // first, and the lines without one only lead to the controls they hold.
    const bool handles = std::any_of(candidates.begin(), candidates.end(),
                                     [](const Candidate& c) { return c.handled; });
    const auto pick = [&](bool handled, bool preferred, bool equal) -> const Candidate* {
        for (const Candidate& candidate : candidates) {
            if (handles && candidate.handled != handled) {
                continue;
            }
            if (preferred && (prefer == nullptr || !prefer->contains(*candidate.role))) {
                continue;
            }
            if (equal ? candidate.label == wanted
                      : candidate.label.find(wanted) != std::string::npos) {
                return &candidate;
            }
        }
        return nullptr;
    };
    const auto best = [&](bool handled) -> const Candidate* {
        const Candidate* match = nullptr;
        if (prefer != nullptr) {
            match = pick(handled, true, true);
            if (match == nullptr) {
                match = pick(handled, true, false);
            }
        }
        if (match == nullptr) {
            match = pick(handled, false, true);
        }
        if (match == nullptr) {
            match = pick(handled, false, false);
        }
        return match;
    };
    if (const Candidate* match = best(true)) {
        return target(static_cast<std::int64_t>(match->index), snapshot);
    }
    const Candidate* match = handles ? best(false) : nullptr;
    if (match == nullptr) {
        throw PlanParseError::badLabel(label);
    }
    if (auto held = actionHeldControl(match->index, label, snapshot)) {
        return held;
    }
    return target(static_cast<std::int64_t>(match->index), snapshot);
}

std::string cellText(const Json& value) {
    if (value.is_number_integer()) {
        return value.dump();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::trunc(number) == number && std::abs(number) < 1e15) {
            return std::to_string(static_cast<std::int64_t>(number));
        }
        return value.dump();
    }
    if (value.is_null()) {
        return {};
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.dump();
}

std::string keepingExtension(std::string_view source, std::string_view destination) {
    const std::string extension = actionExtension(actionLastComponent(source));
    if (extension.empty() || destination.empty() || destination.back() == '/' ||
        !actionExtension(actionLastComponent(destination)).empty()) {
        return std::string(destination);
    }
    return std::string(destination) + "." + extension;
}

namespace {

// On a screen whose controls have handles, a line without one is words, not a control: a press
// there would land on whatever holds them, so it is refused instead.
const ActionTarget& actionPressable(const ActionTarget& target, const ScreenSnapshot& snapshot) {
    if (target.ref || (target.role && (controlRoles().contains(*target.role) ||
                                       fieldRoles().contains(*target.role)))) {
        return target;
    }
    const bool handles = std::any_of(snapshot.elements.begin(), snapshot.elements.end(),
                                     [](const ScreenElement& element) { return element.ref; });
    if (handles) {
        throw PlanParseError::notAControl(target.label.value_or(""));
    }
    return target;
}

}  // namespace

ComputerAction parseAction(const Json& action, const ScreenSnapshot& snapshot) {
    if (!action.is_object()) {
        throw PlanParseError::unknownShape();
    }
    const std::optional<std::string> near = actionString(action, "near");
    static const RoleSet comboBoxes{"combo box"};

    if (auto clicked = element(actionMember(action, "click"), near, snapshot, &controlRoles())) {
        return ComputerAction::click(actionPressable(*clicked, snapshot));
    }
    if (auto typed = actionString(action, "type")) {
        return ComputerAction::type(std::move(*typed), element(actionMember(action, "into"), near,
                                                               snapshot, &fieldRoles()));
    }
    if (auto list = element(actionMember(action, "select"), near, snapshot, &comboBoxes)) {
        const std::string option =
            text::trimWhitespace(actionString(action, "option").value_or(""));
        if (option.empty()) {
            throw PlanParseError::unknownShape();
        }
        return ComputerAction::select(std::move(*list), option);
    }
    if (auto link = element(actionMember(action, "download"), near, snapshot, &controlRoles())) {
        actionPressable(*link, snapshot);
        std::string folder = actionString(action, "to")
                                 .value_or(actionString(action, "folder").value_or("~/Shared"));
        return ComputerAction::download(std::move(*link), std::move(folder));
    }
    if (const Json* fill = actionMember(action, "fill"); fill != nullptr && fill->is_object()) {
        // nlohmann's objects hold their keys in ascending text order: "10" before "9".
        std::vector<FieldValue> values;
        for (const auto& [key, value] : fill->items()) {
            const Json reference(key);
            auto field = element(&reference, std::nullopt, snapshot, &fieldRoles());
            if (!field) {
                throw PlanParseError::unknownShape();
            }
            values.push_back(FieldValue{std::move(*field), cellText(value)});
        }
        return ComputerAction::fill(std::move(values));
    }
    if (auto key = actionString(action, "key")) {
        return ComputerAction::key(std::move(*key));
    }
    if (auto address = actionString(action, "open")) {
        const std::optional<Url> url = Url::parse(*address);
        if (!url || (url->scheme() != "https" && url->scheme() != "http")) {
            throw PlanParseError::badURL(*address);
        }
        return ComputerAction::open(*url);
    }
    const std::optional<std::string> to = actionString(action, "to");
    const std::optional<std::string> text = actionString(action, "text");
    if (auto path = actionString(action, "write"); path && text) {
        return ComputerAction::file(FileOperation::write(std::move(*path), *text));
    }
    if (auto path = actionString(action, "move"); path && to) {
        return ComputerAction::file(FileOperation::move(*path, keepingExtension(*path, *to)));
    }
    if (auto path = actionString(action, "make")) {
        if (const Json* rows = actionMember(action, "rows"); rows != nullptr && rows->is_array()) {
            std::vector<std::vector<std::string>> cells;
            for (const Json& row : *rows) {
                cells.push_back(actionRow(row));
            }
            const Json* append = actionMember(action, "append");
            return ComputerAction::file(FileOperation::makeSheet(
                std::move(*path), std::move(cells),
                append != nullptr && append->is_boolean() && append->get<bool>()));
        }
        if (text) {
            return ComputerAction::file(FileOperation::makeDocument(std::move(*path), *text));
        }
        throw PlanParseError::unknownShape();
    }
    if (auto path = actionString(action, "convert")) {
        std::string format = to.value_or("pdf");
        if (!format.empty() && format.front() == '.') {
            format.erase(0, 1);
        }
        return ComputerAction::file(FileOperation::convert(std::move(*path), std::move(format)));
    }
    if (auto path = actionString(action, "rename"); path && to) {
        std::string renamed = *to;
        if (to->find('/') == std::string::npos) {
            // Beside the file; a path without a folder is renamed where it is, not at the root.
            std::string_view folder = *path;
            while (folder.size() > 1 && folder.back() == '/') {
                folder.remove_suffix(1);
            }
            const auto slash = folder.rfind('/');
            if (slash != std::string_view::npos) {
                renamed = std::string(folder.substr(0, slash)) + "/" + *to;
            }
        }
        return ComputerAction::file(FileOperation::rename(*path, keepingExtension(*path, renamed)));
    }
    if (auto path = actionString(action, "read")) {
        if (path->starts_with("http://") || path->starts_with("https://")) {
            throw PlanParseError::readPage(*path);
        }
        const std::int64_t from = actionReadOffset(actionMember(action, "from")).value_or(0);
        std::optional<std::string> lookingFor = actionString(action, "looking_for");
        if (lookingFor && text::trimWhitespace(*lookingFor).empty()) {
            lookingFor.reset();
        }
        if (from > 0 || lookingFor) {
            return ComputerAction::file(
                FileOperation::readPart(std::move(*path), from, std::move(lookingFor)));
        }
        return ComputerAction::file(FileOperation::read(std::move(*path)));
    }
    if (auto path = actionString(action, "delete")) {
        return ComputerAction::file(FileOperation::delete_(std::move(*path)));
    }
    if (auto folder = actionString(action, "list")) {
        return ComputerAction::file(FileOperation::list(std::move(*folder)));
    }
    if (auto path = actionString(action, "copy"); path && to) {
        return ComputerAction::file(FileOperation::copy(*path, keepingExtension(*path, *to)));
    }
    if (auto path = actionString(action, "make_folder")) {
        return ComputerAction::file(FileOperation::makeFolder(std::move(*path)));
    }
    if (const Json* entries = actionMember(action, "move_many");
        entries != nullptr && entries->is_array()) {
        std::vector<FileMove> moves;
        for (const Json& entry : *entries) {
            std::optional<std::string> from, destination;
            if (entry.is_object()) {
                from = actionString(entry, "path");
                if (!from) {
                    from = actionString(entry, "from");
                }
                destination = actionString(entry, "to");
            }
            if (!from || !destination) {
                throw PlanParseError::unknownShape();
            }
            moves.emplace_back(std::move(*from), std::move(*destination));
        }
        if (moves.empty()) {
            throw PlanParseError::unknownShape();
        }
        return ComputerAction::file(FileOperation::moveMany(std::move(moves)));
    }
    if (auto path = actionString(action, "extract"); path && to) {
        if (const Json* pages = actionMember(action, "pages");
            pages != nullptr && pages->is_array()) {
            std::vector<std::int64_t> numbers;
            for (const Json& page : *pages) {
                if (auto number = integer(&page)) {
                    numbers.push_back(*number);
                }
            }
            return ComputerAction::file(
                FileOperation::extractPages(std::move(*path), std::move(numbers), *to));
        }
    }
    if (auto folder = actionString(action, "find"); folder && text) {
        return ComputerAction::file(FileOperation::find(std::move(*folder), *text));
    }
    if (const Json* merged = actionMember(action, "merge");
        merged != nullptr && merged->is_array() && to) {
        std::vector<std::string> paths;
        bool allText = true;
        for (const Json& path : *merged) {
            allText = allText && path.is_string();
            if (allText) {
                paths.push_back(path.get<std::string>());
            }
        }
        if (allText) {
            return ComputerAction::file(FileOperation::mergePDFs(std::move(paths), *to));
        }
    }
    if (auto direction = actionString(action, "scroll")) {
        const std::int64_t amount =
            std::clamp<std::int64_t>(integer(actionMember(action, "amount")).value_or(1), 1, 5);
        const double distance = 600.0 * static_cast<double>(amount);
        return ComputerAction::scroll(0,
                                      text::lowercased(*direction) == "up" ? -distance : distance);
    }
    throw PlanParseError::unknownShape();
}

std::string defaultStatus(const ComputerAction& action) {
    struct Describe {
        std::string operator()(const ComputerAction::Open& open) const {
            // An address (127.0.0.1) names nothing a person knows; the step line names the page
            // once it is open.
            return "Opening " + SiteName::of(open.url).value_or("the page");
        }
        std::string operator()(const ComputerAction::Click& click) const {
            return click.target.label && !click.target.label->empty()
                       ? "Clicking " + *click.target.label
                       : std::string("Clicking");
        }
        std::string operator()(const ComputerAction::Type&) const { return "Typing"; }
        std::string operator()(const ComputerAction::Download& download) const {
            return "Downloading " + actionDownloadObject(download.target);
        }
        std::string operator()(const ComputerAction::Fill&) const { return "Filling in the form"; }
        std::string operator()(const ComputerAction::Key&) const { return "Pressing a key"; }
        std::string operator()(const ComputerAction::Select& select) const {
            return "Choosing " + select.option;
        }
        std::string operator()(const ComputerAction::Scroll&) const { return "Scrolling"; }
        std::string operator()(const ComputerAction::File& file) const {
            return std::visit(*this, file.operation.value());
        }
        std::string operator()(const ComputerAction::Wait&) const { return "Waiting"; }
        std::string operator()(const ComputerAction::Connector& connector) const {
            return "Using " + ConnectorName::fixed(connector.call.connector)
                                  .value_or(actionTitleCase(connector.call.connector));
        }
        std::string operator()(const ComputerAction::Command&) const { return "Running a command"; }
        std::string operator()(const ComputerAction::Browse& browse) const {
            return "Browsing " + (browse.goal.start && !browse.goal.start->host().empty()
                                      ? browse.goal.start->host()
                                      : std::string("the web"));
        }

        std::string operator()(const FileOperation::Write&) const { return "Writing a note"; }
        std::string operator()(const FileOperation::Rename& rename) const {
            return "Renaming to " + actionLastComponent(rename.to);
        }
        std::string operator()(const FileOperation::Move&) const { return "Moving a file"; }
        std::string operator()(const FileOperation::Delete&) const { return "Deleting a file"; }
        std::string operator()(const FileOperation::Read& read) const {
            return "Reading " + actionLastComponent(read.path);
        }
        std::string operator()(const FileOperation::ReadPart& read) const {
            return "Reading " + actionLastComponent(read.path);
        }
        std::string operator()(const FileOperation::MakeDocument& make) const {
            return "Making " + actionLastComponent(make.path);
        }
        std::string operator()(const FileOperation::MakeSheet& make) const {
            return "Making " + actionLastComponent(make.path);
        }
        std::string operator()(const FileOperation::Convert& convert) const {
            return "Saving " + actionLastComponent(convert.path) + " as " +
                   text::uppercased(convert.to);
        }
        std::string operator()(const FileOperation::List& list) const {
            return "Listing " + actionLastComponent(list.folder);
        }
        std::string operator()(const FileOperation::Copy&) const { return "Copying a file"; }
        std::string operator()(const FileOperation::MakeFolder& make) const {
            return "Making the folder " + actionLastComponent(make.path);
        }
        std::string operator()(const FileOperation::MergePDFs& merge) const {
            return "Joining PDFs into " + actionLastComponent(merge.to);
        }
        std::string operator()(const FileOperation::MoveMany&) const { return "Moving files"; }
        std::string operator()(const FileOperation::ExtractPages& extract) const {
            return "Taking pages from " + actionLastComponent(extract.path);
        }
        std::string operator()(const FileOperation::Find& find) const {
            return "Searching " + actionLastComponent(find.folder);
        }
    };
    return std::visit(Describe{}, action.value());
}

}  // namespace tovin::PlanParser
