#include "TovinOska/Plan/PlanParser.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

PlanParseError::PlanParseError(Case kind, Payload payload)
    : Error([&] {
          static constexpr std::array<const char*, 10> names{
              "badElement", "badURL",      "badLabel", "ambiguousLabel", "readPage",
              "staleLook",  "unknownTool", "noJSON",   "unknownShape",   "notAControl"};
          std::string text = names[static_cast<std::size_t>(kind)];
          if (const auto* index = std::get_if<std::int64_t>(&payload)) {
              text += "(" + std::to_string(*index) + ")";
          } else if (const auto* value = std::get_if<std::string>(&payload)) {
              text += "(" + *value + ")";
          } else if (const auto* look = std::get_if<std::optional<std::string>>(&payload)) {
              text += "(" + look->value_or("none") + ")";
          }
          return text;
      }()),
      case_(kind),
      payload_(std::move(payload)) {}

namespace PlanParser {
namespace {

// ---- Characters of a reply ---------------------------------------------------------------------

// What the object scan needs to know of one character (grapheme cluster). A brace or quote with a
// combining mark on it is another character, as a person would read it.
enum class PlanGlyph : std::uint8_t { other, open, close, quote, backslash };

PlanGlyph planGlyphOf(char c) {
    switch (c) {
        case '{':
            return PlanGlyph::open;
        case '}':
            return PlanGlyph::close;
        case '"':
            return PlanGlyph::quote;
        case '\\':
            return PlanGlyph::backslash;
        default:
            return PlanGlyph::other;
    }
}

// The characters of a text, split once per call. ASCII text (nearly every reply) is its own
// character table: each byte is a character, and "\r\n" counts the same as two; its glyphs are
// read from the bytes, so a long reply costs no table beside it.
class PlanGlyphs {
  public:
    explicit PlanGlyphs(std::string_view text) : text_(text), ascii_(text::isAscii(text)) {
        if (ascii_) {
            return;
        }
        bounds_ = text::characterBoundaries(text);
        glyphs_.resize(bounds_.size() - 1, PlanGlyph::other);
        for (std::size_t i = 0; i < glyphs_.size(); ++i) {
            if (bounds_[i + 1] - bounds_[i] == 1) {
                glyphs_[i] = planGlyphOf(text[bounds_[i]]);
            }
        }
    }

    std::size_t size() const { return ascii_ ? text_.size() : glyphs_.size(); }
    PlanGlyph operator[](std::size_t i) const {
        return ascii_ ? planGlyphOf(text_[i]) : glyphs_[i];
    }
    // The byte offset where character `i` starts (the text's size for i == count).
    std::size_t start(std::size_t i) const { return ascii_ ? i : bounds_[i]; }

  private:
    std::string_view text_;
    bool ascii_;
    std::vector<std::size_t> bounds_;
    std::vector<PlanGlyph> glyphs_;
};

constexpr std::uint32_t kPlanNoClose = std::numeric_limits<std::uint32_t>::max();

// For each character position, where a scan at depth 1 meets its closing brace, if ever: from
// outside a string, and from inside one (just after a backslash inside a string is inside one a
// character later). Filled from the end in one pass: a brace opened on the way closes where the
// scan from just after it says, and the scan goes on from there. Every candidate's end is then one
// look-up, so text full of braces that never close costs one pass instead of one scan per brace.
struct PlanCloseTable {
    std::vector<std::uint32_t> outside, inside;

    explicit PlanCloseTable(const PlanGlyphs& glyphs) {
        const std::size_t count = glyphs.size();
        if (count >= kPlanNoClose - 1) {
            throw std::length_error("Reply too long to search for an object");
        }
        outside.resize(count + 2, kPlanNoClose);
        inside.resize(count + 2, kPlanNoClose);
        for (std::size_t i = count; i-- > 0;) {
            switch (glyphs[i]) {
                case PlanGlyph::backslash:
                    inside[i] = inside[i + 2];  // the next character is skipped
                    outside[i] = outside[i + 1];
                    break;
                case PlanGlyph::quote:
                    inside[i] = outside[i + 1];
                    outside[i] = inside[i + 1];
                    break;
                case PlanGlyph::open: {
                    inside[i] = inside[i + 1];
                    const std::uint32_t inner = outside[i + 1];
                    outside[i] = inner == kPlanNoClose ? kPlanNoClose : outside[inner + 1];
                    break;
                }
                case PlanGlyph::close:
                    inside[i] = inside[i + 1];
                    outside[i] = static_cast<std::uint32_t>(i);
                    break;
                case PlanGlyph::other:
                    inside[i] = inside[i + 1];
                    outside[i] = outside[i + 1];
                    break;
            }
        }
    }
};

// Where a scan from just after an opening brace meets its closing brace, if ever.
std::uint32_t planScanToClose(const PlanGlyphs& glyphs, std::size_t from) {
    std::size_t depth = 1;
    bool inString = false;
    for (std::size_t i = from; i < glyphs.size(); ++i) {
        const PlanGlyph glyph = glyphs[i];
        if (inString) {
            if (glyph == PlanGlyph::backslash) {
                ++i;
            } else if (glyph == PlanGlyph::quote) {
                inString = false;
            }
        } else if (glyph == PlanGlyph::quote) {
            inString = true;
        } else if (glyph == PlanGlyph::open) {
            ++depth;
        } else if (glyph == PlanGlyph::close && --depth == 0) {
            return static_cast<std::uint32_t>(i);
        }
    }
    return kPlanNoClose;
}

// ---- Typed reading of a reply object -----------------------------------------------------------

const Json* planMember(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> planString(const Json& object, std::string_view key) {
    const Json* value = planMember(object, key);
    return value != nullptr && value->is_string() ? std::optional(value->get<std::string>())
                                                  : std::nullopt;
}

// As planString, the text moved out of `object`: a long answer is never copied.
std::optional<std::string> planTakeString(Json& object, std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return std::move(found->get_ref<std::string&>());
}

const Json* planObject(const Json& object, std::string_view key) {
    const Json* value = planMember(object, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

// The top-level keys that mark an action written flat, next to "status".
constexpr std::array<std::string_view, 22> kPlanFlatActionKeys{
    "click",       "download", "type",      "fill",    "key",  "open",    "scroll", "write",
    "move",        "rename",   "delete",    "read",    "make", "convert", "list",   "copy",
    "make_folder", "merge",    "move_many", "extract", "find", "select"};

// Step 1 of reading a reply, without the salvage.
std::optional<Json> planReplyObject(std::string_view reply) {
    if (auto object = firstJSONObject(reply)) {
        return object;
    }
    return firstJSONObject(repaired(reply));
}

std::optional<std::string> planSnapshotHost(const ScreenSnapshot& snapshot) {
    if (snapshot.context.url && !snapshot.context.url->host().empty()) {
        return snapshot.context.url->host();
    }
    return std::nullopt;
}

text::Regex planRepairPattern(std::string_view pattern) {
    text::RegexOptions options;
    options.limits.onLimit = text::RegexLimits::OnLimit::noMatch;
    return text::Regex(pattern, options);
}

}  // namespace

std::optional<Json> firstJSONObject(std::string_view text) {
    const PlanGlyphs glyphs(text);
    // Each candidate costs a parse of its whole length, and nested candidates overlap: text such
    // as {"a":{"a":{"a":…x holds as many of them as braces. The parses of one search together
    // read at most this much, so a reply costs time in proportion to its length.
    const std::size_t budget = 8 * text.size() + 64 * 1024;
    std::size_t spent = 0;
    bool scannedFirst = false;
    std::optional<PlanCloseTable> closes;
    for (std::size_t start = 0; start < glyphs.size(); ++start) {
        if (glyphs[start] != PlanGlyph::open) {
            continue;
        }
        // The first candidate, usually the only one, is scanned directly; the table pays off only
        // once the search has to go on.
        std::uint32_t end = kPlanNoClose;
        if (!scannedFirst) {
            end = planScanToClose(glyphs, start + 1);
            scannedFirst = true;
        } else {
            if (!closes) {
                closes.emplace(glyphs);
            }
            end = closes->outside[start + 1];
        }
        if (end == kPlanNoClose) {
            continue;
        }
        const std::size_t from = glyphs.start(start);
        const std::string_view candidate = text.substr(from, glyphs.start(end + 1) - from);
        spent += candidate.size();
        if (spent > budget) {
            break;
        }
        if (std::optional<Json> parsed = tryParseJson(candidate); parsed && parsed->is_object()) {
            return parsed;
        }
    }
    return std::nullopt;
}

std::string closingBraces(std::string_view text) {
    const PlanGlyphs glyphs(text);
    std::int64_t count = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const PlanGlyph glyph = glyphs[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (glyph == PlanGlyph::backslash) {
                escaped = true;
            } else if (glyph == PlanGlyph::quote) {
                inString = false;
            }
        } else if (glyph == PlanGlyph::quote) {
            inString = true;
        } else if (glyph == PlanGlyph::open) {
            ++count;
        } else if (glyph == PlanGlyph::close) {
            --count;
        }
    }
    if (count < 1) {
        return std::string(text);
    }
    std::string result = text::trimWhitespaceAndNewlines(text);
    if (inString) {
        result += '"';
    }
    result.append(static_cast<std::size_t>(count), '}');
    return result;
}

std::string repaired(std::string_view text) {
    static const text::Regex strayQuote = planRepairPattern(R"(,\s*"\s*\})");
    static const text::Regex trailingComma = planRepairPattern(R"(,\s*\})");
    static const text::Regex openKey = planRepairPattern(
        R"re("(status|action|open|click|type|into|fill|key|scroll|write|text|move|to|delete|read|make|rows|convert|download|near|note|done|fail|help|site|question|options|done_step):(?=[\s"\[{0-9tfn-]))re");
    std::string result = strayQuote.replaceAll(text, "}");
    result = trailingComma.replaceAll(result, "}");
    result = openKey.replaceAll(result, "\"$1\":");
    return closingBraces(result);
}

std::optional<Json> salvaged(std::string_view text) {
    if (text.find("help:login") != std::string_view::npos ||
        text.find(R"("help":"login")") != std::string_view::npos) {
        return Json{{"help", "login"}};
    }
    return std::nullopt;
}

Reply::Reply(std::string_view text) {
    std::optional<Json> found = planReplyObject(text);
    if (!found) {
        found = salvaged(text);
    }
    if (found) {
        object_ = std::make_unique<Json>(std::move(*found));
    }
}

Reply::~Reply() = default;
Reply::Reply(Reply&&) noexcept = default;
Reply& Reply::operator=(Reply&&) noexcept = default;

std::optional<std::string> note(std::string_view reply) {
    return note(Reply(reply));
}

std::optional<std::string> note(const Reply& reply) {
    // The salvaged login request holds no note, no step and no action.
    const Json* object = reply.object();
    if (object == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> found = planString(*object, "note");
    if (!found) {
        if (const Json* action = planObject(*object, "action")) {
            found = planString(*action, "note");
        }
    }
    if (!found || text::trimWhitespace(*found).empty()) {
        return std::nullopt;
    }
    return found;
}

std::optional<std::int64_t> doneStep(std::string_view reply) {
    return doneStep(Reply(reply));
}

std::optional<std::int64_t> doneStep(const Reply& reply) {
    const Json* object = reply.object();
    if (object == nullptr) {
        return std::nullopt;
    }
    if (auto step = integer(planMember(*object, "done_step"))) {
        return step;
    }
    if (const Json* action = planObject(*object, "action")) {
        return integer(planMember(*action, "done_step"));
    }
    return std::nullopt;
}

std::optional<std::int64_t> integer(const Json* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_integer()) {
        if (value->is_number_unsigned() &&
            value->get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        const double number = value->get<double>();
        if (std::trunc(number) == number && std::abs(number) < 9.2e18) {
            return static_cast<std::int64_t>(number);
        }
        return std::nullopt;
    }
    if (value->is_string()) {
        std::string_view text = value->get_ref<const std::string&>();
        const auto trimmed = [](char c) { return c == '[' || c == ']' || c == ' '; };
        while (!text.empty() && trimmed(text.front())) {
            text.remove_prefix(1);
        }
        while (!text.empty() && trimmed(text.back())) {
            text.remove_suffix(1);
        }
        if (!text.empty() && text.front() == '+') {
            text.remove_prefix(1);
            if (!text.empty() && text.front() == '-') {
                return std::nullopt;
            }
        }
        std::int64_t number = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, number);
        if (text.empty() || error != std::errc() || stop != end) {
            return std::nullopt;
        }
        return number;
    }
    if (value->is_array() && value->size() == 1) {
        return integer(&(*value)[0]);
    }
    return std::nullopt;
}

std::string shortStatus(const std::optional<std::string>& status) {
    static const text::Regex outcomeMarks =
        planRepairPattern(R"(\s*\((ok|no change|declined|blocked|failed|stopped|performed)\))");
    const std::string cleaned = outcomeMarks.replaceAll(status.value_or("Working"), "");
    std::string result;
    std::size_t words = 0;
    std::size_t offset = 0;
    std::size_t wordStart = std::string::npos;
    const auto endWord = [&](std::size_t at) {
        if (wordStart != std::string::npos) {
            if (words < 7) {
                if (!result.empty()) {
                    result += ' ';
                }
                result.append(cleaned, wordStart, at - wordStart);
            }
            ++words;
            wordStart = std::string::npos;
        }
    };
    while (offset < cleaned.size()) {
        const text::DecodedChar c = text::decodeUtf8(cleaned, offset);
        if (c.valid && text::isWhitespaceOrNewline(c.codePoint)) {
            endWord(offset);
        } else if (wordStart == std::string::npos) {
            wordStart = offset;
        }
        offset += c.length;
    }
    endWord(cleaned.size());
    return words == 0 ? std::string("Working") : result;
}

PlannedStep parse(std::string_view reply, const ScreenSnapshot& snapshot) {
    return parse(Reply(reply), snapshot);
}

PlannedStep parse(Reply&& reply, const ScreenSnapshot& snapshot) {
    if (!reply.object_) {
        throw PlanParseError::noJSON();
    }
    Json object = std::move(*reply.object_);
    reply.object_.reset();

    // A finish, give-up or help request nested in "action" counts as if written at the top.
    if (const Json* action = planObject(object, "action")) {
        if (action->contains("done") || action->contains("fail") || action->contains("help")) {
            Json nested = std::move(object["action"]);
            object.erase("action");
            for (auto member = nested.begin(); member != nested.end(); ++member) {
                if (!object.contains(member.key())) {
                    object[member.key()] = std::move(member.value());
                }
            }
        }
    }

    if (auto summary = planTakeString(object, "done")) {
        return PlannedStep::finish(std::move(*summary), {});
    }
    if (auto reason = planTakeString(object, "fail")) {
        return PlannedStep::giveUp(std::move(*reason));
    }
    if (auto help = planString(object, "help")) {
        if (*help == "login") {
            std::string site = planString(object, "site")
                                   .value_or(planSnapshotHost(snapshot).value_or("the site"));
            return PlannedStep::askForHelp(HelpRequest::login(std::move(site)),
                                           "Waiting for you to sign in");
        }
        std::vector<std::string> options;
        if (const Json* offered = planMember(object, "options"); offered && offered->is_array()) {
            for (const Json& option : *offered) {
                if (!option.is_string()) {
                    options.clear();
                    break;
                }
                options.push_back(option.get<std::string>());
            }
        }
        return PlannedStep::askForHelp(
            HelpRequest::choice(planString(object, "question").value_or("Which one?"),
                                std::move(options)),
            planString(object, "status").value_or("Waiting for you"));
    }

    if (object.contains("action") && object["action"].is_object()) {
        Json& action = object["action"];
        action.erase("note");
        action.erase("done_step");
        if (action.empty()) {
            object.erase("action");
        }
    }
    const Json* actionObject = planObject(object, "action");
    if (actionObject == nullptr) {
        for (const std::string_view key : kPlanFlatActionKeys) {
            if (object.contains(key)) {
                actionObject = &object;
                break;
            }
        }
    }
    if (actionObject == nullptr) {
        throw PlanParseError::unknownShape();
    }
    ComputerAction action = parseAction(*actionObject, snapshot);
    std::optional<std::string> status = planString(object, "status");
    if (!status) {
        status = defaultStatus(action);
    }
    return PlannedStep::act(std::move(action), shortStatus(status));
}

std::optional<PlannedStep::Act> unseen(
    const std::function<PlannedStep(const ScreenSnapshot&)>& read, const ScreenSnapshot& snapshot) {
    ScreenSnapshot meant = snapshot;
    // Each missing label is added as a control of its own, as many as the step names.
    for (int label = 0; label < 8; ++label) {
        try {
            PlannedStep step = read(meant);
            const auto* act = step.as<PlannedStep::Act>();
            if (act == nullptr) {
                return std::nullopt;
            }
            PlannedStep::Act found = *act;
            found.action = found.action.withoutRefs();
            return found;
        } catch (const PlanParseError& error) {
            const auto* missing = std::get_if<std::string>(&error.payload());
            if (missing == nullptr) {
                return std::nullopt;
            }
            if (error.kind() == PlanParseError::Case::notAControl) {
                // The words named stand for the control the reply meant there.
                bool marked = false;
                for (ScreenElement& element : meant.elements) {
                    if (!element.ref && element.x >= 0 && element.label == *missing) {
                        element.ref = "unseen:" + std::to_string(label);
                        marked = true;
                    }
                }
                if (!marked) {
                    return std::nullopt;
                }
                continue;
            }
            if (error.kind() != PlanParseError::Case::badLabel) {
                return std::nullopt;
            }
            meant.elements.emplace_back("push button", *missing, 0, 0,
                                        "unseen:" + std::to_string(label));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string notAControlSentence(std::string_view words) {
    return "\u201C" + std::string(words) +
           "\u201D is text, not a control: there is nothing to click there.";
}

std::optional<PlannedStep::Act> unseen(std::string_view reply, const ScreenSnapshot& snapshot) {
    return unseen([reply](const ScreenSnapshot& on) { return parse(reply, on); }, snapshot);
}

std::optional<std::string> unknownAction(std::string_view reply) {
    return unknownAction(Reply(reply));
}

std::optional<std::string> unknownAction(const Reply& reply) {
    // Every key that an action object may hold, so a known action missing a companion key (a
    // rename without "to") is never reported as an unknown action.
    static const RoleSet known{
        "click",  "download", "type", "into",       "fill",        "key",       "open",    "scroll",
        "write",  "text",     "move", "to",         "delete",      "read",      "make",    "rows",
        "append", "convert",  "near", "folder",     "note",        "done_step", "select",  "option",
        "amount", "rename",   "list", "copy",       "make_folder", "move_many", "extract", "pages",
        "find",   "merge",    "from", "looking_for"};
    const Json* object = reply.object();
    if (object == nullptr) {
        return std::nullopt;
    }
    const Json* action = planObject(*object, "action");
    if (action == nullptr) {
        return std::nullopt;
    }
    // nlohmann's objects iterate in ascending key order.
    for (const auto& [key, value] : action->items()) {
        if (!known.contains(key)) {
            return key;
        }
    }
    return std::nullopt;
}

}  // namespace PlanParser
}  // namespace tovin
