#include "TovinPlatform/Json/Codec.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>

#include "TovinPlatform/Text/Base64.h"

namespace tovin {

DecodingError::DecodingError(Kind kind, std::string message, std::string path)
    : Error(path.empty() ? message : message + " (at " + path + ")"),
      kind_(kind),
      message_(std::move(message)),
      path_(std::move(path)) {}

DecodingError DecodingError::within(std::string_view component) const {
    std::string path(component);
    if (!path_.empty()) {
        if (path_.front() != '[') {
            path += '.';
        }
        path += path_;
    }
    return DecodingError(kind_, message_, std::move(path));
}

namespace codec {

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::object:
            return "a dictionary";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        default:
            return "an unknown value";
    }
}

void typeMismatch(std::string_view expected, const Json& found) {
    throw DecodingError(DecodingError::Kind::typeMismatch,
                        "Expected to decode " + std::string(expected) + " but found " +
                            describe(found) + " instead.");
}

void dataCorrupted(std::string message) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, std::move(message));
}

std::int64_t decodeWhole(const Json& in, std::int64_t min, std::int64_t max) {
    std::int64_t value = 0;
    if (in.is_number_integer() && !in.is_number_unsigned()) {
        value = in.get<std::int64_t>();
    } else if (in.is_number_unsigned()) {
        const auto unsignedValue = in.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(max)) {
            dataCorrupted("Parsed JSON number <" + in.dump() + "> does not fit.");
        }
        value = static_cast<std::int64_t>(unsignedValue);
    } else if (in.is_number_float()) {
        // A whole number written with a point ("3.0") is still a whole number; a fraction is not.
        const double real = in.get<double>();
        if (std::trunc(real) != real || real < static_cast<double>(min) ||
            real >= 9223372036854775808.0) {
            dataCorrupted("Parsed JSON number <" + in.dump() + "> does not fit.");
        }
        value = static_cast<std::int64_t>(real);
    } else {
        typeMismatch("a whole number", in);
    }
    if (value < min || value > max) {
        dataCorrupted("Parsed JSON number <" + in.dump() + "> does not fit.");
    }
    return value;
}

void rethrowAsDecodingError(const std::exception& error) {
    // The library's text begins with its own tag ("[json.exception.out_of_range.406] …").
    std::string_view reason = error.what();
    if (const auto tagEnd = reason.find("] ");
        reason.starts_with("[json.") && tagEnd != std::string_view::npos) {
        reason.remove_prefix(tagEnd + 2);
    }
    dataCorrupted("The given data was not valid JSON: " + std::string(reason) + ".");
}

// Keys in the order ObjectWriters wrote them, per object. An object is known by its map, which
// stays where it is while the value holding it moves (into an array, out of a temporary).
class FieldOrder {
  public:
    std::vector<std::string>* begin(Json& object) {
        auto& keys = keys_[object.get_ptr<Json::object_t*>()];
        if (object.empty()) {
            keys.clear();  // a new object where an earlier one stood
        }
        return &keys;
    }

    const std::vector<std::string>* find(const Json& object) const {
        auto found = keys_.find(object.get_ptr<const Json::object_t*>());
        return found == keys_.end() ? nullptr : &found->second;
    }

  private:
    std::unordered_map<const Json::object_t*, std::vector<std::string>> keys_;
};

namespace {

thread_local FieldOrder* activeFieldOrder = nullptr;

OrderedJson orderedCopy(const Json& value, const FieldOrder& order) {
    if (value.is_object()) {
        OrderedJson out = OrderedJson::object();
        const std::vector<std::string>* keys = order.find(value);
        std::set<std::string_view> written;
        if (keys != nullptr) {
            for (const std::string& key : *keys) {
                auto member = value.find(key);
                if (member != value.end() && written.insert(key).second) {
                    out[key] = orderedCopy(*member, order);
                }
            }
        }
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!written.contains(it.key())) {
                out[it.key()] = orderedCopy(it.value(), order);
            }
        }
        return out;
    }
    if (value.is_array()) {
        OrderedJson out = OrderedJson::array();
        for (const Json& element : value) {
            out.push_back(orderedCopy(element, order));
        }
        return out;
    }
    return OrderedJson(value);
}

// A whole real within this bound is exact as a whole number and is written as one.
constexpr double largestWholeReal = 9007199254740992.0;  // 2^53

bool isWholeReal(double value) {
    return std::isfinite(value) && std::trunc(value) == value &&
           std::fabs(value) <= largestWholeReal;
}

// Throws for a real that JSON cannot hold; answers whether a whole real is to be rewritten.
bool checkNumbers(const auto& value) {
    if (value.is_number_float()) {
        const double real = value.template get<double>();
        if (!std::isfinite(real)) {
            throw EncodingError("Unable to encode a number that is not finite in JSON.");
        }
        return isWholeReal(real);
    }
    bool whole = false;
    if (value.is_structured()) {
        for (const auto& element : value) {
            whole = checkNumbers(element) || whole;
        }
    }
    return whole;
}

void checkFinite(const auto& value) {
    (void)checkNumbers(value);
}

template <class J>
void wholeRealsAsIntegers(J& value) {
    if (value.is_number_float()) {
        const double real = value.template get<double>();
        if (isWholeReal(real)) {
            value = static_cast<std::int64_t>(real);
        }
    } else if (value.is_structured()) {
        for (auto& element : value) {
            wholeRealsAsIntegers(element);
        }
    }
}

std::string escapeSlashes(std::string text) {
    // Outside strings JSON text has no "/", so every one stands inside a string.
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '/') {
            out += "\\/";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

template <class J>
std::string dumpAny(const J& value, const JsonStyle& style) {
    const int indent = style.pretty ? 2 : -1;
    std::string text;
    if (checkNumbers(value)) {
        J copy = value;
        wholeRealsAsIntegers(copy);
        text = copy.dump(indent, ' ', false, J::error_handler_t::replace);
    } else {
        text = value.dump(indent, ' ', false, J::error_handler_t::replace);
    }
    return style.escapeSlashes ? escapeSlashes(std::move(text)) : text;
}

}  // namespace

bool allNumbersFinite(const Json& value) {
    if (value.is_number_float()) {
        return std::isfinite(value.get<double>());
    }
    if (value.is_structured()) {
        for (const Json& element : value) {
            if (!allNumbersFinite(element)) {
                return false;
            }
        }
    }
    return true;
}

FieldOrderScope::FieldOrderScope()
    : order_(std::make_unique<FieldOrder>()), previous_(activeFieldOrder) {
    activeFieldOrder = order_.get();
}

FieldOrderScope::~FieldOrderScope() {
    activeFieldOrder = previous_;
}

OrderedJson FieldOrderScope::ordered(const Json& value) const {
    return orderedCopy(value, *order_);
}

}  // namespace codec

namespace {

// ---- Long strings, read apart ------------------------------------------------------------------

// A string literal long enough to be read apart: its ordinal among the text's string literals
// (keys and values alike, from 0) and where its text lies, between the quotes.
struct LongLiteral {
    std::size_t ordinal;
    std::size_t begin;
    std::size_t end;
};

// The literals of `text` of `least` bytes or more, in order. Outside a string only a quote
// matters, inside one a backslash takes the next byte with it: that is how the library cuts valid
// text into tokens, and where the text is not valid the library refuses it before it gets there.
std::vector<LongLiteral> longLiterals(std::string_view text, std::size_t least) {
    std::vector<LongLiteral> found;
    if (least == 0 || text.size() < least) {
        return found;
    }
    std::size_t ordinal = 0;
    std::size_t at = text.find('"');
    while (at != std::string_view::npos) {
        const std::size_t begin = at + 1;
        std::size_t end = begin;
        while (end < text.size() && text[end] != '"') {
            end += text[end] == '\\' ? 2 : 1;
        }
        if (end >= text.size()) {
            break;  // never closed: the library refuses it
        }
        if (end - begin >= least) {
            found.push_back({ordinal, begin, end});
        }
        ++ordinal;
        at = text.find('"', end + 1);
    }
    return found;
}

// How many bytes of a literal's text the unit at `at` takes: an escape whole, and the two escapes
// of a surrogate pair together, or else one byte. A piece ends only between units, so an escape
// is never cut however densely they come.
std::size_t literalUnit(std::string_view text, std::size_t at) {
    if (text[at] != '\\' || at + 1 >= text.size()) {
        return 1;
    }
    if (text[at + 1] != 'u') {
        return 2;
    }
    const std::size_t left = text.size() - at;
    const auto highSurrogate = [&] {
        const char first = text[at + 2];
        const char second = text[at + 3];
        return (first == 'd' || first == 'D') &&
               std::string_view("89abAB").find(second) != std::string_view::npos;
    };
    if (left >= 8 && highSurrogate() && text.substr(at + 6, 2) == "\\u") {
        return std::min<std::size_t>(12, left);
    }
    return std::min<std::size_t>(6, left);
}

// A literal's text unescaped, read by the library `piece` bytes at a time. Each piece holds whole
// characters and escapes, so the pieces read to the whole's value, and a piece is refused exactly
// where the whole would be. Throws the library's parse_error.
std::string readLongLiteral(std::string_view text, std::size_t piece) {
    std::string value;
    value.reserve(text.size());  // an escape never reads longer than it is written
    std::string quoted;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t least = from + std::max<std::size_t>(piece, 1);
        std::size_t to = from;
        while (to < text.size() &&
               (to < least || (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80)) {
            to += literalUnit(text, to);
        }
        to = std::min(to, text.size());
        quoted.assign(1, '"');
        quoted.append(text.substr(from, to - from));
        quoted.push_back('"');
        value += Json::parse(quoted).get_ref<const std::string&>();
        from = to;
    }
    return value;
}

// The text as the library reads it: the bytes of the long literals are passed over, so that each
// reads as an empty string in its place and is read apart when the builder meets it.
class SkippingLongLiterals {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    SkippingLongLiterals(const char* base, std::size_t at, const std::vector<LongLiteral>& skipped)
        : base_(base),
          at_(base + at),
          next_(skipped.data()),
          stop_(skipped.data() + skipped.size()) {}

    reference operator*() const { return *at_; }
    SkippingLongLiterals& operator++() {
        ++at_;
        if (next_ != stop_ && at_ == base_ + next_->begin) {
            at_ = base_ + next_->end;
            ++next_;
        }
        return *this;
    }
    SkippingLongLiterals operator++(int) {
        SkippingLongLiterals before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const SkippingLongLiterals& a, const SkippingLongLiterals& b) {
        return a.at_ == b.at_;
    }

  private:
    const char* base_;
    const char* at_;
    const LongLiteral* next_;
    const LongLiteral* stop_;
};

// Builds a value from the library's reading events, leaving out every array and object that opens
// deeper than the bound (and, in an object, its key). The open containers are kept on the heap,
// so deep text costs no stack, and each event costs the same however many values came before:
// the library's own builder with a depth callback walks the whole parent after every object that
// closes, which makes a reply of n objects cost n² / 2.
template <class J>
class BoundedJsonBuilder {
  public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    BoundedJsonBuilder(J& root, std::string_view text, const std::vector<LongLiteral>& longs,
                       std::size_t piece)
        : root_(root), text_(text), longs_(longs), piece_(piece) {}

    bool tooDeep() const { return tooDeep_; }

    bool null() { return value(nullptr); }
    bool boolean(bool value) { return this->value(value); }
    bool number_integer(number_integer_t value) { return this->value(value); }
    bool number_unsigned(number_unsigned_t value) { return this->value(value); }
    bool number_float(number_float_t value, const string_t&) { return this->value(value); }
    bool string(string_t& value) {
        if (std::optional<string_t> whole = longLiteral()) {
            return this->value(std::move(*whole));
        }
        return this->value(value);
    }
    bool binary(binary_t& value) { return this->value(std::move(value)); }

    bool start_object(std::size_t) { return open(J::value_t::object); }
    bool start_array(std::size_t) { return open(J::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        std::optional<string_t> whole = longLiteral();
        if (skipped_ == 0) {
            key_ = whole ? std::move(*whole) : name;
        }
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

  private:
    // The string the library has just read, when it is a long literal read apart (the library saw
    // it empty). Read even where the value is left out, as the library checks every string.
    std::optional<string_t> longLiteral() {
        const std::size_t ordinal = strings_++;
        if (nextLong_ == longs_.size() || longs_[nextLong_].ordinal != ordinal) {
            return std::nullopt;
        }
        const LongLiteral& literal = longs_[nextLong_++];
        return readLongLiteral(text_.substr(literal.begin, literal.end - literal.begin), piece_);
    }

    template <class V>
    J* insert(V&& value) {
        if (open_.empty()) {
            root_ = J(std::forward<V>(value));
            return &root_;
        }
        J& parent = *open_.back();
        if (parent.is_array()) {
            auto& elements = parent.template get_ref<typename J::array_t&>();
            elements.emplace_back(std::forward<V>(value));
            return &elements.back();
        }
        // A repeated key keeps its last value, as the library's own reading does.
        if constexpr (kOrdered) {
            // The ordered object looks a key up by walking its members: an index of its keys
            // keeps a wide one from costing its square.
            auto& members = static_cast<typename J::object_t::Container&>(
                parent.template get_ref<typename J::object_t&>());
            const auto [found, added] = keys_.back().try_emplace(key_, members.size());
            if (added) {
                members.emplace_back(key_, J(std::forward<V>(value)));
                return &members.back().second;
            }
            J& slot = members[found->second].second;
            slot = J(std::forward<V>(value));
            return &slot;
        } else {
            J& slot = parent.template get_ref<typename J::object_t&>()[key_];
            slot = J(std::forward<V>(value));
            return &slot;
        }
    }

    template <class V>
    bool value(V&& value) {
        if (skipped_ == 0) {
            insert(std::forward<V>(value));
        }
        return true;
    }

    bool open(typename J::value_t kind) {
        if (skipped_ > 0 || open_.size() >= static_cast<std::size_t>(kJsonNestingLimit)) {
            tooDeep_ = true;
            ++skipped_;
        } else {
            open_.push_back(insert(kind));
            if constexpr (kOrdered) {
                keys_.emplace_back();
            }
        }
        return true;
    }

    bool close() {
        if (skipped_ > 0) {
            --skipped_;
        } else {
            open_.pop_back();
            if constexpr (kOrdered) {
                keys_.pop_back();
            }
        }
        return true;
    }

    static constexpr bool kOrdered = std::is_same_v<J, OrderedJson>;

    J& root_;
    std::vector<J*> open_;  // the arrays and objects being filled, outermost first
    // For ordered objects: where each key of each open one stands among its members.
    std::vector<std::unordered_map<string_t, std::size_t>> keys_;
    std::size_t skipped_ = 0;  // levels open inside one left out
    string_t key_;
    bool tooDeep_ = false;
    std::string_view text_;
    const std::vector<LongLiteral>& longs_;
    std::size_t piece_;
    std::size_t strings_ = 0;   // the strings read so far, keys included
    std::size_t nextLong_ = 0;  // the first of longs_ not read yet
};

// The library's own reader with the builder above. Throws the library's errors. Text holding a
// NUL byte is refused first: the library's reader takes a NUL for the end.
template <class J>
J parseWithinNestingLimit(std::string_view text, bool& tooDeep,
                          const codec::LongStrings& reading = {}) {
    tooDeep = false;
    if (text.find('\0') != std::string_view::npos) {
        throw std::invalid_argument("NUL byte");
    }
    const std::vector<LongLiteral> longs = longLiterals(text, reading.longString);
    J value;
    BoundedJsonBuilder<J> builder(value, text, longs, reading.piece);
    J::sax_parse(SkippingLongLiterals(text.data(), 0, longs),
                 SkippingLongLiterals(text.data(), text.size(), longs), &builder,
                 J::input_format_t::json, /*strict=*/true);
    tooDeep = builder.tooDeep();
    return value;
}

template <class J>
std::optional<J> tryParseWithinNestingLimit(std::string_view text,
                                            const codec::LongStrings& reading = {}) {
    bool tooDeep = false;
    try {
        J value = parseWithinNestingLimit<J>(text, tooDeep, reading);
        if (!tooDeep) {
            return value;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

Json parseJson(std::string_view text) {
    bool tooDeep = false;
    Json value;
    try {
        value = parseWithinNestingLimit<Json>(text, tooDeep);
    } catch (const Json::parse_error&) {
        codec::dataCorrupted("The given data was not valid JSON.");
    } catch (const Json::exception& error) {
        // Not a syntax error but as fatal: a number beyond a real's range ("1e400").
        codec::rethrowAsDecodingError(error);
    } catch (const std::invalid_argument&) {
        codec::dataCorrupted("The given data was not valid JSON: it holds a NUL byte.");
    }
    if (tooDeep) {
        codec::dataCorrupted(
            "The given data was not valid JSON: arrays and objects nest more "
            "than " +
            std::to_string(kJsonNestingLimit) + " deep.");
    }
    return value;
}

std::optional<Json> tryParseJson(std::string_view text) {
    return tryParseWithinNestingLimit<Json>(text);
}

std::optional<OrderedJson> tryParseOrderedJson(std::string_view text) {
    return tryParseWithinNestingLimit<OrderedJson>(text);
}

namespace codec {

std::optional<Json> tryParseJson(std::string_view text, const LongStrings& reading) {
    return tryParseWithinNestingLimit<Json>(text, reading);
}

std::optional<Json> parseJsonShallow(std::string_view text, bool& tooDeep) {
    try {
        return parseWithinNestingLimit<Json>(text, tooDeep);
    } catch (const std::exception&) {
        tooDeep = false;
        return std::nullopt;
    }
}

}  // namespace codec

std::string dumpJson(const Json& value, const JsonStyle& style) {
    return codec::dumpAny(value, style);
}

std::string dumpJson(const OrderedJson& value, const JsonStyle& style) {
    return codec::dumpAny(value, style);
}

// ---- ObjectReader / ObjectWriter ---------------------------------------------------------------

ObjectReader::ObjectReader(const Json& in, const CodecOptions& options)
    : in_(in), options_(options) {
    if (!in.is_object()) {
        codec::typeMismatch("a dictionary", in);
    }
}

const Json* ObjectReader::find(std::string_view key) const {
    auto it = in_.find(key);
    return it == in_.end() ? nullptr : &*it;
}

bool ObjectReader::has(std::string_view key) const {
    const Json* value = find(key);
    return value != nullptr && !value->is_null();
}

ObjectWriter::ObjectWriter(Json& out, const CodecOptions& options) : out_(out), options_(options) {
    if (!out_.is_object()) {
        out_ = Json::object();
    }
    if (codec::activeFieldOrder != nullptr) {
        keyOrder_ = codec::activeFieldOrder->begin(out_);
    }
}

Json& ObjectWriter::slot(std::string_view key) {
    std::string name(key);
    if (keyOrder_ != nullptr && !out_.contains(name)) {
        keyOrder_->push_back(name);
    }
    return out_[std::move(name)];
}

// ---- Unions ------------------------------------------------------------------------------------

UnionReader::UnionReader(const Json& in, std::span<const std::string_view> caseNames,
                         const CodecOptions& options)
    : options_(options) {
    if (!in.is_object()) {
        codec::typeMismatch("a dictionary", in);
    }
    std::size_t found = 0;
    for (std::size_t i = 0; i < caseNames.size(); ++i) {
        auto it = in.find(caseNames[i]);
        if (it != in.end()) {
            ++found;
            index_ = i;
            name_ = caseNames[i];
            payload_ = &*it;
        }
    }
    if (found != 1) {
        throw DecodingError(DecodingError::Kind::typeMismatch,
                            std::string(codec::invalidNumberOfKeys));
    }
}

ObjectReader UnionReader::payload() const {
    try {
        return ObjectReader(*payload_, options_);
    } catch (const DecodingError& error) {
        throw error.within(name_);
    }
}

namespace {

Json& caseSlot(Json& out, std::string_view caseName) {
    out = Json::object();
    Json& slot = out[std::string(caseName)];
    slot = Json::object();
    return slot;
}

}  // namespace

UnionWriter::UnionWriter(Json& out, std::string_view caseName, const CodecOptions& options)
    : slot_(caseSlot(out, caseName)), payload_(slot_, options) {}

// ---- Built-in kinds ----------------------------------------------------------------------------

void Codec<std::string>::encode(Json& out, const std::string& value, const CodecOptions&) {
    out = value;
}

std::string Codec<std::string>::decode(const Json& in, const CodecOptions&) {
    if (!in.is_string()) {
        codec::typeMismatch("a string", in);
    }
    return in.get<std::string>();
}

void Codec<bool>::encode(Json& out, const bool& value, const CodecOptions&) {
    out = value;
}

bool Codec<bool>::decode(const Json& in, const CodecOptions&) {
    if (!in.is_boolean()) {
        codec::typeMismatch("a boolean", in);
    }
    return in.get<bool>();
}

void Codec<double>::encode(Json& out, const double& value, const CodecOptions&) {
    if (!std::isfinite(value)) {
        throw EncodingError("Unable to encode a number that is not finite in JSON.");
    }
    if (codec::isWholeReal(value)) {
        out = static_cast<std::int64_t>(value);
    } else {
        out = value;
    }
}

double Codec<double>::decode(const Json& in, const CodecOptions&) {
    if (!in.is_number()) {
        codec::typeMismatch("a number", in);
    }
    return in.get<double>();
}

void Codec<Uuid>::encode(Json& out, const Uuid& value, const CodecOptions&) {
    out = value.string();
}

Uuid Codec<Uuid>::decode(const Json& in, const CodecOptions&) {
    if (!in.is_string()) {
        codec::typeMismatch("a string", in);
    }
    auto id = Uuid::parse(in.get_ref<const std::string&>());
    if (!id) {
        codec::dataCorrupted("Attempted to decode UUID from invalid UUID string.");
    }
    return *id;
}

void Codec<Date>::encode(Json& out, const Date& value, const CodecOptions& options) {
    if (options.dates == DateForm::iso8601) {
        out = value.iso8601();
    } else {
        Codec<double>::encode(out, value.secondsSinceReference(), options);
    }
}

Date Codec<Date>::decode(const Json& in, const CodecOptions& options) {
    if (options.dates == DateForm::iso8601) {
        if (!in.is_string()) {
            codec::typeMismatch("a string", in);
        }
        auto date = Date::parseIso8601(in.get_ref<const std::string&>());
        if (!date) {
            codec::dataCorrupted("Expected date string to be ISO8601-formatted.");
        }
        return *date;
    }
    return Date(Codec<double>::decode(in, options));
}

void Codec<Url>::encode(Json& out, const Url& value, const CodecOptions&) {
    out = value.string();
}

Url Codec<Url>::decode(const Json& in, const CodecOptions&) {
    if (!in.is_string()) {
        codec::typeMismatch("a string", in);
    }
    auto url = Url::parse(in.get_ref<const std::string&>());
    if (!url) {
        codec::dataCorrupted("Invalid URL string.");
    }
    return *url;
}

void Codec<Bytes>::encode(Json& out, const Bytes& value, const CodecOptions&) {
    out = text::base64Encode(value);
}

Bytes Codec<Bytes>::decode(const Json& in, const CodecOptions&) {
    if (!in.is_string()) {
        codec::typeMismatch("a string", in);
    }
    auto bytes = text::base64Decode(in.get_ref<const std::string&>());
    if (!bytes) {
        codec::dataCorrupted("Encountered Data is not valid Base64.");
    }
    return *bytes;
}

void Codec<Json>::encode(Json& out, const Json& value, const CodecOptions&) {
    codec::checkFinite(value);
    out = value;
}

}  // namespace tovin
