#include "TovinDaemon/Loop/FilledFields.h"

#include <algorithm>
#include <cctype>

#include "TovinDaemon/Gates/Vocabulary.h"
#include "TovinDaemon/Loop/FinishCheck.h"
#include "TovinPlatform/Text/CardNumber.h"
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

// Whether a value has the shape of a payment card's number (13 to 19 digits, blanks or dashes
// between them, that pass the Luhn check) or, typed into a field named for it, of a card's
// security code: such a value is never kept, whatever hints the page gave its field.
bool filledCardShaped(std::string_view value, std::string_view label) {
    if (text::isCardNumber(value)) {
        return true;
    }
    std::string digits;
    for (const char c : value) {
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            digits += c;
        } else if (c != ' ' && c != '-') {
            return false;
        }
    }
    if (digits.size() < 3 || digits.size() > 4) {
        return false;
    }
    const std::string lower = text::lowercased(label);
    for (const char* part : {"cvc", "cvv", "cvn", "csc", "security", "sicurezza", "prüf",
                             "seguridad", "cryptogramme", "verification"}) {
        if (lower.find(part) != std::string::npos) {
            return true;
        }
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

// The words of a text (runs of letters, lower case) and its numbers (runs of digits), in order.
struct FilledParts {
    std::vector<std::string> words;
    std::vector<std::string> numbers;
    bool clock = false;     // a number followed by ":" and another: a time of day
    bool separated = true;  // only blanks and the signs of dates and times between the parts
};

FilledParts filledParts(std::string_view text) {
    FilledParts parts;
    std::string run;
    bool digits = false;
    const auto end = [&] {
        if (!run.empty()) {
            (digits ? parts.numbers : parts.words).push_back(text::lowercased(run));
            run.clear();
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool digit = std::isdigit(byte) != 0;
        const bool letter = std::isalpha(byte) != 0 || byte >= 0x80;
        if (digit || letter) {
            if (!run.empty() && digit != digits) {
                end();
            }
            digits = digit;
            run += text[i];
            continue;
        }
        end();
        if (text[i] == ':' && !parts.numbers.empty() && i + 1 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0) {
            parts.clock = true;
        }
        if (std::string_view(" \t-/.,:").find(text[i]) == std::string_view::npos) {
            parts.separated = false;
        }
    }
    end();
    return parts;
}

int filledInt(const std::string& digits) {
    return digits.size() > 6 ? -1 : std::stoi(digits);
}

// The month a word names (1 to 12), in the five languages' full or short forms; 0 for none.
int filledMonth(const std::string& word) {
    static const std::vector<std::vector<std::string_view>> months{
        {"january", "jan", "gennaio", "gen", "januar", "janvier", "janv", "enero", "ene"},
        {"february", "feb", "febbraio", "februar", "février", "fevrier", "févr", "fev", "febrero"},
        {"march", "mar", "marzo", "märz", "marz", "mars"},
        {"april", "apr", "aprile", "avril", "avr", "abril", "abr"},
        {"may", "maggio", "mag", "mai", "mayo"},
        {"june", "jun", "giugno", "giu", "juni", "juin", "junio"},
        {"july", "jul", "luglio", "lug", "juli", "juillet", "juil", "julio"},
        {"august", "aug", "agosto", "ago", "août", "aout", "agosto"},
        {"september", "sep", "sept", "settembre", "set", "septembre", "septiembre"},
        {"october", "oct", "ottobre", "ott", "oktober", "okt", "octobre", "octubre"},
        {"november", "nov", "novembre", "noviembre"},
        {"december", "dec", "dicembre", "dic", "dezember", "dez", "décembre", "déc", "diciembre"},
    };
    for (std::size_t m = 0; m < months.size(); ++m) {
        if (std::find(months[m].begin(), months[m].end(), word) != months[m].end()) {
            return static_cast<int>(m) + 1;
        }
    }
    return 0;
}

bool filledWeekdayOrFiller(const std::string& word) {
    static const std::vector<std::string_view> words{
        "mon",   "monday",   "tue", "tues",   "tuesday", "wed",      "wednesday", "thu",    "thur",
        "thurs", "thursday", "fri", "friday", "sat",     "saturday", "sun",       "sunday", "st",
        "nd",    "rd",       "th",  "of",     "the",     "de",       "del",       "di"};
    return std::find(words.begin(), words.end(), word) != words.end();
}

struct FilledDay {
    int year;  // 0: not written
    int month;
    int day;
    friend bool operator==(const FilledDay&, const FilledDay&) = default;
};

// The days a text may mean (a numeric date may be read day first or month first); none when it
// is no date.
std::vector<FilledDay> filledDays(const FilledParts& parts) {
    std::vector<FilledDay> days;
    if (!parts.separated || parts.clock) {
        return days;
    }
    int month = 0;
    for (const std::string& word : parts.words) {
        if (const int m = filledMonth(word); m != 0 && month == 0) {
            month = m;
        } else if (!filledWeekdayOrFiller(word)) {
            return days;
        }
    }
    std::vector<int> numbers;
    for (const std::string& number : parts.numbers) {
        numbers.push_back(filledInt(number));
    }
    const auto add = [&](int year, int m, int day) {
        if (m >= 1 && m <= 12 && day >= 1 && day <= 31) {
            days.push_back({year < 100 && year > 0 ? year + 2000 : year, m, day});
        }
    };
    if (month != 0) {
        // "15 January 2027", "January 15, 2027", "15 Jan".
        if (numbers.size() == 1) {
            add(0, month, numbers[0]);
        } else if (numbers.size() == 2) {
            if (parts.numbers[0].size() == 4) {
                add(numbers[0], month, numbers[1]);
            } else {
                add(numbers[1], month, numbers[0]);
            }
        }
        return days;
    }
    if (numbers.size() != 3 || !parts.words.empty()) {
        return days;
    }
    if (parts.numbers[0].size() == 4) {
        add(numbers[0], numbers[1], numbers[2]);
    } else {
        add(numbers[2], numbers[1], numbers[0]);
        add(numbers[2], numbers[0], numbers[1]);
    }
    return days;
}

bool filledSameDay(const FilledDay& a, const FilledDay& b) {
    return a.month == b.month && a.day == b.day && (a.year == 0 || b.year == 0 || a.year == b.year);
}

// The minute of the day a time names ("9:00", "09:00", "9:00 PM", "21.00 Uhr" aside); none when
// the text is no time.
std::optional<int> filledMinute(const FilledParts& parts) {
    if (!parts.clock || parts.numbers.size() < 2 || parts.numbers.size() > 3) {
        return std::nullopt;
    }
    int hour = filledInt(parts.numbers[0]);
    const int minute = filledInt(parts.numbers[1]);
    bool pm = false;
    bool am = false;
    for (const std::string& word : parts.words) {
        if (word == "pm" || word == "p") {
            pm = true;
        } else if (word == "am" || word == "a") {
            am = true;
        } else if (word != "m" && word != "h" && word != "uhr") {
            return std::nullopt;
        }
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        return std::nullopt;
    }
    if ((pm || am) && hour == 12) {
        hour = 0;
    }
    if (pm) {
        hour += 12;
    }
    return hour * 60 + minute;
}

// The values a plain number may mean, written without separators and leading or trailing
// zeros ("1,500" is fifteen hundred or one and a half); none when the text is no plain number.
std::vector<std::string> filledQuantities(std::string_view text) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    std::vector<std::string> values;
    if (trimmed.empty() || std::isdigit(static_cast<unsigned char>(trimmed.front())) == 0 ||
        std::isdigit(static_cast<unsigned char>(trimmed.back())) == 0 ||
        !std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.' || c == ',';
        })) {
        return values;
    }
    // Read with `decimal` as the decimal sign, the other sign groups thousands: three digits
    // after each, or the reading is none ("1.5" is never fifteen).
    const auto grouped = [&](char decimal) {
        const char thousands = decimal == '.' ? ',' : '.';
        for (std::size_t at = trimmed.find(thousands); at != std::string::npos;
             at = trimmed.find(thousands, at + 1)) {
            std::size_t digits = 0;
            while (at + 1 + digits < trimmed.size() &&
                   std::isdigit(static_cast<unsigned char>(trimmed[at + 1 + digits])) != 0) {
                ++digits;
            }
            if (digits != 3) {
                return false;
            }
        }
        return std::count(trimmed.begin(), trimmed.end(), decimal) <= 1;
    };
    const auto value = [&](char decimal) {
        std::string whole;
        std::string fraction;
        bool after = false;
        for (const char c : trimmed) {
            if (c == decimal) {
                after = true;
            } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
                (after ? fraction : whole) += c;
            }
        }
        whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
        while (!fraction.empty() && fraction.back() == '0') {
            fraction.pop_back();
        }
        return (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
    };
    for (const char decimal : {'.', ','}) {
        if (grouped(decimal)) {
            values.push_back(value(decimal));
        }
    }
    return values;
}

// Whether a field showing `now` holds `value` as asked: the same text (case, blanks and
// punctuation aside), the same day, time or number written another way, or what the field shows
// cut short. A value is never held by a longer one that contains it, nor by its digits in
// another order: "2" is not "12", "9:00" is not "19:00", 4 March is not 3 April.
bool filledSame(const std::string& now, const std::string& value) {
    if (value.empty()) {
        return now.empty();
    }
    const std::string a = filledNormal(now);
    const std::string b = filledNormal(value);
    constexpr std::string_view ellipsis = "\u2026";
    if (a == b) {
        return true;
    }
    if (a.size() > ellipsis.size() && a.ends_with(ellipsis) &&
        b.starts_with(a.substr(0, a.size() - ellipsis.size()))) {
        return true;
    }
    const FilledParts shown = filledParts(now);
    const FilledParts asked = filledParts(value);
    const std::vector<FilledDay> shownDays = filledDays(shown);
    const std::vector<FilledDay> askedDays = filledDays(asked);
    if (!shownDays.empty() || !askedDays.empty()) {
        return std::any_of(shownDays.begin(), shownDays.end(), [&](const FilledDay& day) {
            return std::any_of(askedDays.begin(), askedDays.end(),
                               [&](const FilledDay& other) { return filledSameDay(day, other); });
        });
    }
    const std::optional<int> shownMinute = filledMinute(shown);
    const std::optional<int> askedMinute = filledMinute(asked);
    if (shownMinute || askedMinute) {
        return shownMinute == askedMinute;
    }
    const std::vector<std::string> shownValues = filledQuantities(now);
    const std::vector<std::string> askedValues = filledQuantities(value);
    if (!shownValues.empty() && !askedValues.empty()) {
        return std::any_of(shownValues.begin(), shownValues.end(), [&](const std::string& v) {
            return std::find(askedValues.begin(), askedValues.end(), v) != askedValues.end();
        });
    }
    const std::string alnumA = filledAlnum(now);
    return !alnumA.empty() && alnumA == filledAlnum(value);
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

// Whether the action presses a control whose words delete or close something ("Delete
// account"): such a press sends none of the values the task typed.
bool filledDeletes(const ComputerAction& action, const ScreenSnapshot& look) {
    const auto* click = action.as<ComputerAction::Click>();
    if (click == nullptr) {
        return false;
    }
    const ScreenElement* element = filledElement(look, click->target);
    const std::string label =
        element != nullptr ? element->label : click->target.label.value_or(std::string());
    return Vocabulary::irreversibleKind(label) == Approval::Kind::delete_;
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
            if (kept.original) {
                field.original = std::move(kept.original);
            }
            kept = std::move(field);
            return;
        }
    }
    if (fields_.size() >= kMostFilledFields) {
        fields_.erase(fields_.begin());
    }
    fields_.push_back(std::move(field));
}

std::optional<FilledFields::Changed> FilledFields::chosenByClick(const ComputerAction& action,
                                                                 const ScreenSnapshot& before,
                                                                 const ScreenSnapshot* after) {
    const auto* click = action.as<ComputerAction::Click>();
    if (click == nullptr || after == nullptr) {
        return std::nullopt;
    }
    const ScreenElement* pressed = filledElement(before, click->target);
    const std::string label = text::trimWhitespaceAndNewlines(
        pressed != nullptr ? pressed->label : click->target.label.value_or(""));
    const FilledParts chosen = filledParts(label);
    const std::vector<FilledDay> chosenDays = filledDays(chosen);
    const std::optional<int> chosenMinute = filledMinute(chosen);
    const std::vector<std::string> chosenValues = filledQuantities(label);
    if (chosenDays.empty() && !chosenMinute && chosenValues.empty()) {
        return std::nullopt;
    }
    const std::string page = FinishCheck::pageOf(before.context.url);
    std::optional<Changed> unheld;
    for (const ScreenElement& element : after->elements) {
        if (!element.ref || !filledValueRole(element.role) || filledSecret(*after, element)) {
            continue;
        }
        const std::size_t ordinal = filledOrdinal(*after, element);
        const std::optional<std::string> was = filledShown(before, element.label, ordinal);
        const std::optional<std::string> now = filledShown(*after, element.label, ordinal);
        if (!was || !now || now->empty() || filledNormal(*was) == filledNormal(*now)) {
            continue;
        }
        // The value the click chose, read back as a typed one is: a day of the month picked on a
        // grid is the day of the date the field now shows.
        const FilledParts shown = filledParts(*now);
        const std::vector<FilledDay> shownDays = filledDays(shown);
        bool agrees = true;
        if (!shownDays.empty() && chosenDays.empty() && label.size() <= 2 &&
            std::all_of(label.begin(), label.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
            const int day = filledInt(label);
            agrees = std::any_of(shownDays.begin(), shownDays.end(),
                                 [&](const FilledDay& d) { return d.day == day; });
        } else if (!shownDays.empty() && !chosenDays.empty()) {
            agrees = filledSame(*now, label);
        } else if (chosenMinute && filledMinute(shown)) {
            agrees = filledMinute(shown) == chosenMinute;
        } else if (!chosenValues.empty() && !filledQuantities(*now).empty()) {
            agrees = filledSame(*now, label);
        }
        if (!agrees && !unheld) {
            unheld = Changed{element.label, label, *now};
        }
        keep(Field{.page = page,
                   .label = element.label,
                   .ordinal = ordinal,
                   .asked = agrees ? *now : label,
                   .shown = *now,
                   .sent = false,
                   .original = was});
    }
    return unheld;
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
    // A press that deletes sends no form the task filled: what it typed was never saved.
    const bool press = presses(action, before) && !filledDeletes(action, before);

    // What the task's own click or key did to the fields it set before is its choice; an emptied
    // one was sent by its press, or is the page's doing, and so is one put back to what it showed
    // before the task set it (a coupon's "Apply" that resets the time).
    const bool chose = action.as<ComputerAction::Click>() != nullptr ||
                       action.as<ComputerAction::Key>() != nullptr;
    for (Field& field : fields_) {
        if (field.page != page) {
            continue;
        }
        if (chose && same != nullptr) {
            const auto was = filledShown(before, field.label, field.ordinal);
            const auto now = filledShown(*same, field.label, field.ordinal);
            if (was && now && *was != *now && !now->empty() &&
                !(field.original && filledNormal(*now) == filledNormal(*field.original))) {
                field.asked = *now;
                field.shown = *now;
            }
        }
        if (press) {
            field.sent = true;
        }
    }

    std::optional<Changed> emptied = chosenByClick(action, before, same);

    for (const auto& [target, text] : filledSets(action)) {
        const ScreenElement* element = filledElement(before, target);
        if (element == nullptr || !filledValueRole(element->role) ||
            filledSecret(before, *element) || filledCardShaped(text, element->label)) {
            continue;
        }
        Field field{
            .page = page,
            .label = element->label,
            .ordinal = filledOrdinal(before, *element),
            .asked = text,
            .shown = text,
            .sent = press,
            .original = filledShown(before, element->label, filledOrdinal(before, *element))};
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
        if (field.page == page && !page.empty() && !field.shown.empty() &&
            !filledCardShaped(field.shown, field.label) &&
            !filledCardShaped(field.asked, field.label)) {
            set.emplace_back(field.label, field.shown);
        }
    }
    return set;
}

bool FilledFields::typedUnsent(const ScreenSnapshot& look) const {
    const std::string page = FinishCheck::pageOf(look.context.url);
    // What was typed to look something up is no work of the person's to lose: a search box's
    // words, a suggestion list's.
    const auto looksUp = [&](const Field& field) {
        const std::string lower = text::lowercased(field.label);
        for (const char* word : {"search", "cerca", "buscar", "suche", "recherche", "find"}) {
            if (lower.find(word) != std::string::npos) {
                return true;
            }
        }
        return std::any_of(look.elements.begin(), look.elements.end(),
                           [&](const ScreenElement& element) {
                               return element.label == field.label && element.role == "combo box";
                           });
    };
    return !page.empty() && std::any_of(fields_.begin(), fields_.end(), [&](const Field& field) {
        if (field.page != page || field.sent || field.givenUp || looksUp(field)) {
            return false;
        }
        const std::optional<std::string> shown = filledShown(look, field.label, field.ordinal);
        return shown && !shown->empty();
    });
}

void FilledFields::giveUp(const ScreenSnapshot& look) {
    const std::string page = FinishCheck::pageOf(look.context.url);
    for (Field& field : fields_) {
        if (field.page == page) {
            field.givenUp = true;
        }
    }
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
