#include "TovinDaemon/Loop/FilledFields.h"

#include <algorithm>
#include <cctype>

#include "TovinDaemon/Gates/Vocabulary.h"
#include "TovinDaemon/Loop/FinishCheck.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

// The most fields a run keeps; the oldest go first.
constexpr std::size_t kMostFilledFields = 200;

bool filledValueRole(std::string_view role) {
    return role == "entry" || role == "combo box" || role == "spin button" || role == "slider";
}

// Words that name a secret or a payment card's field: what is typed there is never kept.
bool filledSecretLabel(std::string_view label) {
    const std::string lower = text::lowercased(label);
    for (const char* part : {"password", "passcode", "secure", "card", "cvc", "cvv", "csc",
                             "security code", "expir", "iban"}) {
        if (lower.find(part) != std::string::npos) {
            return true;
        }
    }
    // Short words only whole: "PIN", not "Shipping".
    std::string word;
    for (const char c : lower + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            word += c;
            continue;
        }
        if (word == "pin" || word == "otp") {
            return true;
        }
        word.clear();
    }
    return false;
}

// A field's place among the look's fields of its label.
std::size_t filledOrdinal(const ScreenSnapshot& look, const ScreenElement& element) {
    std::size_t ordinal = 0;
    for (const ScreenElement& other : look.elements) {
        if (&other == &element) {
            break;
        }
        if (other.ref && other.label == element.label && filledValueRole(other.role)) {
            ++ordinal;
        }
    }
    return ordinal;
}

// The control a target names in a look: by its reference, else by its label; none when the look
// does not show it. Without a target, the field that holds the focus.
const ScreenElement* filledElement(const ScreenSnapshot& look,
                                   const std::optional<ActionTarget>& target) {
    if (!target) {
        for (const FormField& field : look.context.formFields) {
            if (field.isFocused && field.ref) {
                return filledElement(look, ActionTarget{.ref = field.ref});
            }
        }
        return nullptr;
    }
    if (target->ref) {
        for (const ScreenElement& element : look.elements) {
            if (element.ref == target->ref) {
                return &element;
            }
        }
    }
    if (target->label) {
        const std::string wanted =
            text::lowercased(text::trimWhitespaceAndNewlines(*target->label));
        for (const ScreenElement& element : look.elements) {
            if (element.ref && text::lowercased(element.label) == wanted &&
                (!target->role || element.role == *target->role || filledValueRole(element.role))) {
                return &element;
            }
        }
    }
    return nullptr;
}

// Whether what is typed into `element` must not be kept: a secret's or a card's field.
bool filledSecret(const ScreenSnapshot& look, const ScreenElement& element) {
    if (element.role == "password text" || filledSecretLabel(element.label)) {
        return true;
    }
    return std::any_of(look.context.formFields.begin(), look.context.formFields.end(),
                       [&](const FormField& field) {
                           return (field.ref && field.ref == element.ref) &&
                                  (field.isSecure || field.isCard);
                       });
}

// The value the field `label` (the `ordinal`-th of that label) shows in a look; none when the
// look does not show it.
std::optional<std::string> filledShown(const ScreenSnapshot& look, const std::string& label,
                                       std::size_t ordinal) {
    std::size_t seen = 0;
    for (const ScreenElement& element : look.elements) {
        if (!element.ref || element.label != label || !filledValueRole(element.role)) {
            continue;
        }
        if (seen++ == ordinal) {
            return FinishCheck::shownValue(element.detail);
        }
    }
    return std::nullopt;
}

std::string filledNormal(std::string_view text) {
    std::string out;
    bool blank = false;
    for (const char c : text::lowercased(text::trimWhitespaceAndNewlines(text))) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) {
            out += ' ';
        }
        blank = false;
        out += c;
    }
    return out;
}

std::string filledAlnum(std::string_view text) {
    std::string out;
    for (const char c : text::lowercased(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || byte >= 0x80) {
            out += c;
        }
    }
    return out;
}

// The numbers of a text without their leading zeros, sorted: a date's parts in any order.
std::vector<std::string> filledNumbers(std::string_view text) {
    std::vector<std::string> numbers;
    std::string number;
    const auto end = [&] {
        if (!number.empty()) {
            const std::size_t first = number.find_first_not_of('0');
            numbers.push_back(first == std::string::npos ? "0" : number.substr(first));
            number.clear();
        }
    };
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            number += c;
        } else {
            end();
        }
    }
    end();
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool filledLetters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return std::isalpha(byte) != 0 || byte >= 0x80;
    });
}

// Whether a field showing `now` holds `value` as set or as the page wrote it back.
bool filledSame(const std::string& now, const std::string& value) {
    if (value.empty()) {
        return now.empty();
    }
    const std::string a = filledNormal(now);
    const std::string b = filledNormal(value);
    constexpr std::string_view ellipsis = "\u2026";
    if (a == b || (!b.empty() && a.find(b) != std::string::npos)) {
        return true;
    }
    if (a.size() > ellipsis.size() && a.ends_with(ellipsis) &&
        b.starts_with(a.substr(0, a.size() - ellipsis.size()))) {
        return true;
    }
    const std::string alnumA = filledAlnum(now);
    if (!alnumA.empty() && alnumA == filledAlnum(value)) {
        return true;
    }
    // A date written back in the page's order: "15/01/2027" for "2027-01-15".
    const std::vector<std::string> numbers = filledNumbers(now);
    return numbers.size() >= 3 && !filledLetters(now) && numbers == filledNumbers(value);
}

std::string filledWith(const ComputerAction::Type& type) {
    std::string_view text = type.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

bool filledBreaks(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The targets an action sets and the texts it sets them to.
std::vector<std::pair<std::optional<ActionTarget>, std::string>> filledSets(
    const ComputerAction& action) {
    std::vector<std::pair<std::optional<ActionTarget>, std::string>> sets;
    if (const auto* type = action.as<ComputerAction::Type>()) {
        sets.emplace_back(type->into, filledWith(*type));
    } else if (const auto* fill = action.as<ComputerAction::Fill>()) {
        for (const FieldValue& value : fill->values) {
            sets.emplace_back(value.target, value.text);
        }
    } else if (const auto* select = action.as<ComputerAction::Select>()) {
        sets.emplace_back(select->target, select->option);
    }
    return sets;
}

// Whether `text` shows on the look other than in the field `except`: a value the page turned
// into a chip or a tag.
bool filledShowsElsewhere(const ScreenSnapshot& look, const std::string& text,
                          const ScreenElement* except) {
    const std::string wanted = filledNormal(text);
    if (wanted.empty()) {
        return false;
    }
    return std::any_of(look.elements.begin(), look.elements.end(), [&](const ScreenElement& e) {
        return &e != except && filledNormal(e.label).find(wanted) != std::string::npos;
    });
}

std::string filledPlain(const std::string& text) {
    return "\"" + text + "\"";
}

std::string filledQuoted(const std::string& text) {
    return "\u201C" + text + "\u201D";
}

}  // namespace

bool FilledFields::presses(const ComputerAction& action, const ScreenSnapshot& look) {
    if (const auto* key = action.as<ComputerAction::Key>()) {
        return Vocabulary::isSubmitKey(key->name);
    }
    if (const auto* type = action.as<ComputerAction::Type>()) {
        return filledBreaks(type->text);
    }
    if (const auto* click = action.as<ComputerAction::Click>()) {
        const ScreenElement* element = filledElement(look, click->target);
        return element == nullptr || element->role == "push button" || element->role == "link";
    }
    return false;
}

std::optional<FilledFields::Changed> FilledFields::firstChanged(
    const ScreenSnapshot& look,
    const std::optional<std::pair<std::string, std::size_t>>& except) const {
    const std::string page = FinishCheck::pageOf(look.context.url);
    if (page.empty()) {
        return std::nullopt;
    }
    for (const Field& field : fields_) {
        if (field.page != page ||
            (except && except->first == field.label && except->second == field.ordinal)) {
            continue;
        }
        const std::optional<std::string> now = filledShown(look, field.label, field.ordinal);
        if (!now) {
            continue;
        }
        const bool holds = (now->empty() && field.sent) || filledSame(*now, field.asked) ||
                           filledSame(*now, field.shown);
        if (!holds) {
            return Changed{field.label, field.asked, *now};
        }
    }
    return std::nullopt;
}

std::optional<FilledFields::Changed> FilledFields::beforePress(const ComputerAction& action,
                                                               const ScreenSnapshot& look) const {
    if (fields_.empty() || !presses(action, look)) {
        return std::nullopt;
    }
    std::optional<std::pair<std::string, std::size_t>> except;
    if (const auto* type = action.as<ComputerAction::Type>()) {
        if (const ScreenElement* into = filledElement(look, type->into)) {
            except.emplace(into->label, filledOrdinal(look, *into));
        }
    }
    return firstChanged(look, except);
}

std::optional<FilledFields::Changed> FilledFields::atFinish(const ScreenSnapshot& look) const {
    return firstChanged(look, std::nullopt);
}

void FilledFields::keep(Field field) {
    // A field set again keeps its place in the order the task set them.
    for (Field& kept : fields_) {
        if (kept.page == field.page && kept.label == field.label && kept.ordinal == field.ordinal) {
            kept = std::move(field);
            return;
        }
    }
    if (fields_.size() >= kMostFilledFields) {
        fields_.erase(fields_.begin());
    }
    fields_.push_back(std::move(field));
}

std::optional<FilledFields::Changed> FilledFields::carriedOut(const ComputerAction& action,
                                                              const ScreenSnapshot& before,
                                                              const ScreenSnapshot* after) {
    const std::string page = FinishCheck::pageOf(before.context.url);
    if (page.empty()) {
        return std::nullopt;
    }
    const ScreenSnapshot* same =
        after != nullptr && FinishCheck::pageOf(after->context.url) == page ? after : nullptr;
    const bool press = presses(action, before);

    // What the task's own click or key did to the fields it set before is its choice; an emptied
    // one was sent by its press, or is the page's doing.
    const bool chose = action.as<ComputerAction::Click>() != nullptr ||
                       action.as<ComputerAction::Key>() != nullptr;
    for (Field& field : fields_) {
        if (field.page != page) {
            continue;
        }
        if (chose && same != nullptr) {
            const auto was = filledShown(before, field.label, field.ordinal);
            const auto now = filledShown(*same, field.label, field.ordinal);
            if (was && now && *was != *now && !now->empty()) {
                field.asked = *now;
                field.shown = *now;
            }
        }
        if (press) {
            field.sent = true;
        }
    }

    std::optional<Changed> emptied;
    for (const auto& [target, text] : filledSets(action)) {
        const ScreenElement* element = filledElement(before, target);
        if (element == nullptr || !filledValueRole(element->role) ||
            filledSecret(before, *element)) {
            continue;
        }
        Field field{.page = page,
                    .label = element->label,
                    .ordinal = filledOrdinal(before, *element),
                    .asked = text,
                    .shown = text,
                    .sent = press};
        const std::optional<std::string> now =
            same != nullptr ? filledShown(*same, field.label, field.ordinal) : std::nullopt;
        if (now && !now->empty()) {
            field.shown = *now;
        } else if (now && !text.empty() && !press) {
            if (filledShowsElsewhere(*same, text, nullptr)) {
                field.sent = true;  // taken into a chip or a tag
            } else if (!emptied) {
                emptied = Changed{field.label, text, ""};
            }
        }
        keep(std::move(field));
    }
    return emptied;
}

std::vector<std::pair<std::string, std::string>> FilledFields::on(
    const ScreenSnapshot& look) const {
    std::vector<std::pair<std::string, std::string>> set;
    const std::string page = FinishCheck::pageOf(look.context.url);
    for (const Field& field : fields_) {
        if (field.page == page && !page.empty() && !field.shown.empty()) {
            set.emplace_back(field.label, field.shown);
        }
    }
    return set;
}

std::string FilledFields::reason(const Changed& changed) {
    const std::string now =
        changed.shown.empty() ? " is empty" : " shows " + filledPlain(changed.shown);
    return "The field " + filledPlain(changed.label) + now + ", but it was set to " +
           filledPlain(changed.asked) + ": the page " +
           (changed.shown.empty() ? "emptied" : "changed") + " it. Set it again, then go on.";
}

std::string FilledFields::hint(const Changed& changed) {
    const std::string now =
        changed.shown.empty() ? " is empty" : " shows " + filledPlain(changed.shown);
    return "The field " + filledPlain(changed.label) + now + ", not " + filledPlain(changed.asked) +
           " as it was set. Set it again and do what it was for, or reply done and say plainly "
           "that it isn't set.";
}

std::string FilledFields::notice(const Changed& changed) {
    const std::string now =
        changed.shown.empty() ? " is empty" : " shows " + filledQuoted(changed.shown);
    return "Not done: " + filledQuoted(changed.label) + now + ", not " +
           filledQuoted(changed.asked) + " as asked. Check before relying on the answer below.";
}

}  // namespace tovin
