#include "TovinPlatform/Json/Codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

namespace tovin {
namespace {

enum class Mood { calm, needsYou };

struct Sample {
    std::string name;
    std::int64_t count = 0;
    double ratio = 0;
    bool on = false;
    Uuid id;
    Date when;
    Url link;
    Bytes data;
    Mood mood = Mood::calm;
    std::vector<std::string> tags;
    std::map<std::string, int> scores;
    std::optional<std::string> note;
    friend bool operator==(const Sample&, const Sample&) = default;
};

// A tagged union with a case without payload, one with unlabelled values and one with labels.
struct Shape {
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };
    struct Pair {
        std::string first;
        std::int64_t second = 0;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    struct Labelled {
        std::string site;
        friend bool operator==(const Labelled&, const Labelled&) = default;
    };
    std::variant<Empty, Pair, Labelled> value;
    friend bool operator==(const Shape&, const Shape&) = default;
};

}  // namespace

template <>
struct EnumCases<Mood> {
    static constexpr std::array<std::string_view, 2> names{"calm", "needsYou"};
};

template <>
struct Codec<Sample> {
    static void encode(Json& out, const Sample& v, const CodecOptions& o) {
        ObjectWriter w(out, o);
        w.required("name", v.name);
        w.required("count", v.count);
        w.required("ratio", v.ratio);
        w.required("on", v.on);
        w.required("id", v.id);
        w.required("when", v.when);
        w.required("link", v.link);
        w.required("data", v.data);
        w.required("mood", v.mood);
        w.required("tags", v.tags);
        w.required("scores", v.scores);
        w.optional("note", v.note);
    }
    static Sample decode(const Json& in, const CodecOptions& o) {
        ObjectReader r(in, o);
        return Sample{r.required<std::string>("name"),
                      r.required<std::int64_t>("count"),
                      r.required<double>("ratio"),
                      r.required<bool>("on"),
                      r.required<Uuid>("id"),
                      r.required<Date>("when"),
                      r.required<Url>("link"),
                      r.required<Bytes>("data"),
                      r.required<Mood>("mood"),
                      r.required<std::vector<std::string>>("tags"),
                      r.required<std::map<std::string, int>>("scores"),
                      r.optional<std::string>("note")};
    }
};

template <>
struct Codec<Shape> {
    static constexpr std::array<std::string_view, 3> cases{"empty", "pair", "labelled"};
    static void encode(Json& out, const Shape& v, const CodecOptions& o) {
        if (std::holds_alternative<Shape::Empty>(v.value)) {
            UnionWriter u(out, "empty", o);
        } else if (const auto* pair = std::get_if<Shape::Pair>(&v.value)) {
            UnionWriter u(out, "pair", o);
            u.payload().required("_0", pair->first);
            u.payload().required("_1", pair->second);
        } else {
            UnionWriter u(out, "labelled", o);
            u.payload().required("site", std::get<Shape::Labelled>(v.value).site);
        }
    }
    static Shape decode(const Json& in, const CodecOptions& o) {
        UnionReader u(in, cases, o);
        const ObjectReader p = u.payload();
        switch (u.caseIndex()) {
            case 0:
                return Shape{Shape::Empty{}};
            case 1:
                return Shape{
                    Shape::Pair{p.required<std::string>("_0"), p.required<std::int64_t>("_1")}};
            default:
                return Shape{Shape::Labelled{p.required<std::string>("site")}};
        }
    }
};

namespace {

Json sampleJson() {
    return Json::parse(R"({
        "name": "report", "count": 3, "ratio": 0.5, "on": true,
        "id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "when": 700000000.25,
        "link": "https://example.com/a?b=c", "data": "AAEC", "mood": "needsYou",
        "tags": ["a", "b"], "scores": {"x": 1}
    })");
}

Json with(Json base, const std::string& key, Json value) {
    base[key] = std::move(value);
    return base;
}

Json without(Json base, const std::string& key) {
    base.erase(key);
    return base;
}

TEST(CodecTest, RecordRoundTripsAndWritesNoKeyForAbsentOptional) {
    const Sample sample = decodeJson<Sample>(sampleJson());
    EXPECT_EQ(sample.count, 3);
    EXPECT_EQ(sample.data, (Bytes{0, 1, 2}));
    EXPECT_EQ(sample.mood, Mood::needsYou);
    const Json written = encodeJson(sample);
    EXPECT_FALSE(written.contains("note"));
    EXPECT_EQ(decodeJson<Sample>(written), sample);
}

TEST(CodecTest, AbsentAndNullOptionalsReadAlike) {
    const Sample absent = decodeJson<Sample>(sampleJson());
    const Sample null = decodeJson<Sample>(with(sampleJson(), "note", nullptr));
    EXPECT_EQ(absent, null);
    EXPECT_FALSE(null.note.has_value());
    EXPECT_EQ(decodeJson<Sample>(with(sampleJson(), "note", "hi")).note, "hi");
}

TEST(CodecTest, UnknownKeysAreIgnoredAndLostOnWriting) {
    const Sample sample = decodeJson<Sample>(with(sampleJson(), "later", 42));
    EXPECT_FALSE(encodeJson(sample).contains("later"));
}

struct FailureCase {
    const char* what;
    Json json;
    DecodingError::Kind kind;
    const char* path;
};

TEST(CodecTest, StrictReadingFailsWholeRecordWithPath) {
    const std::vector<FailureCase> cases{
        {"required key missing", without(sampleJson(), "name"), DecodingError::Kind::keyNotFound,
         "name"},
        {"required key null", with(sampleJson(), "name", nullptr),
         DecodingError::Kind::valueNotFound, "name"},
        {"string where a number is due", with(sampleJson(), "count", "3"),
         DecodingError::Kind::typeMismatch, "count"},
        {"fraction where a whole number is due", with(sampleJson(), "count", 3.5),
         DecodingError::Kind::dataCorrupted, "count"},
        {"number where a truth value is due", with(sampleJson(), "on", 1),
         DecodingError::Kind::typeMismatch, "on"},
        {"truth value where a number is due", with(sampleJson(), "ratio", true),
         DecodingError::Kind::typeMismatch, "ratio"},
        {"optional of the wrong type", with(sampleJson(), "note", 5),
         DecodingError::Kind::typeMismatch, "note"},
        {"bad identifier", with(sampleJson(), "id", "0F8FAD5B-D9CB-469F-A165-70867728950"),
         DecodingError::Kind::dataCorrupted, "id"},
        {"bad URL", with(sampleJson(), "link", "not a url"), DecodingError::Kind::dataCorrupted,
         "link"},
        {"bad base64", with(sampleJson(), "data", "A"), DecodingError::Kind::dataCorrupted, "data"},
        {"unknown case name", with(sampleJson(), "mood", "Calm"),
         DecodingError::Kind::dataCorrupted, "mood"},
        {"bad list element", with(sampleJson(), "tags", Json::array({"a", 1})),
         DecodingError::Kind::typeMismatch, "tags[1]"},
        {"map value of the wrong type", with(sampleJson(), "scores", Json{{"x", "1"}}),
         DecodingError::Kind::typeMismatch, "scores.x"},
        {"not an object", Json::array(), DecodingError::Kind::typeMismatch, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            decodeJson<Sample>(c.json);
            ADD_FAILURE() << "read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.path(), c.path);
        }
    }
}

TEST(CodecTest, WholeNumbersReadWhereRealsAreDueAndNotTheOtherWay) {
    EXPECT_EQ(decodeJson<Sample>(with(sampleJson(), "ratio", 2)).ratio, 2.0);
    EXPECT_EQ(decodeJson<Sample>(with(sampleJson(), "count", 4.0)).count, 4);
    EXPECT_THROW(decodeJson<int>(Json(4294967296LL)), DecodingError);
    EXPECT_THROW(decodeJson<std::int64_t>(Json(18446744073709551615ULL)), DecodingError);
}

TEST(CodecTest, IdentifiersReadInEitherCaseAndAreWrittenUpperCase) {
    const Sample sample =
        decodeJson<Sample>(with(sampleJson(), "id", "0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(encodeJson(sample)["id"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
}

TEST(CodecTest, DatesAsNumbersAndIsoTextDoNotReadEachOther) {
    const CodecOptions iso{DateForm::iso8601};
    const Date date(700000000);
    const Json asNumber = encodeJson(date);
    const Json asText = encodeJson(date, iso);
    EXPECT_TRUE(asNumber.is_number());
    EXPECT_EQ(asText, "2023-03-08T20:26:40Z");
    EXPECT_EQ(decodeJson<Date>(asNumber), date);
    EXPECT_EQ(decodeJson<Date>(asText, iso), date);
    EXPECT_THROW(decodeJson<Date>(asText), DecodingError);
    EXPECT_THROW(decodeJson<Date>(asNumber, iso), DecodingError);
}

TEST(CodecTest, NonFiniteRealsFailOnWriting) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        Sample sample = decodeJson<Sample>(sampleJson());
        sample.ratio = bad;
        EXPECT_THROW(encodeJson(sample), EncodingError);
        EXPECT_THROW(dumpJson(Json{{"x", bad}}), EncodingError);
    }
}

TEST(CodecTest, TaggedUnionForms) {
    struct Case {
        Shape shape;
        const char* json;
    };
    const std::vector<Case> cases{
        {Shape{Shape::Empty{}}, R"({"empty":{}})"},
        {Shape{Shape::Pair{"a", 2}}, R"({"pair":{"_0":"a","_1":2}})"},
        {Shape{Shape::Labelled{"example.com"}}, R"({"labelled":{"site":"example.com"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(encodeJsonText(c.shape), c.json);
        EXPECT_EQ(decodeJsonText<Shape>(c.json), c.shape);
    }
}

TEST(CodecTest, TaggedUnionNeedsExactlyOneCaseKey) {
    EXPECT_EQ(decodeJsonText<Shape>(R"({"labelled":{"site":"s"},"other":1})"),
              Shape{Shape::Labelled{"s"}});
    for (const char* json :
         {R"({})", R"({"other":{}})", R"({"empty":{},"labelled":{"site":"s"}})"}) {
        SCOPED_TRACE(json);
        try {
            decodeJsonText<Shape>(json);
            ADD_FAILURE() << "read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    // Inside the payload the record rules hold.
    EXPECT_THROW(decodeJsonText<Shape>(R"({"labelled":{}})"), DecodingError);
    EXPECT_THROW(decodeJsonText<Shape>(R"({"pair":{"_0":"a"}})"), DecodingError);
}

TEST(CodecTest, WriterStyles) {
    const Json value{{"b", "a/b"}, {"a", 1}};
    EXPECT_EQ(dumpJson(value), R"({"a":1,"b":"a/b"})");
    EXPECT_EQ(dumpJson(value, {.escapeSlashes = true}), R"({"a":1,"b":"a\/b"})");
    EXPECT_THROW(parseJson("{nope"), DecodingError);
    // Broken UTF-8 from outside never makes writing throw.
    EXPECT_NO_THROW(dumpJson(Json("\xff")));
}

// Whatever the JSON library throws on the way becomes our DecodingError, so callers that catch
// it (stores that keep an unreadable file aside) see every failure.
TEST(CodecTest, EveryReadingFailureIsADecodingError) {
    for (const char* text : {"1e400", "[1e400]", R"({"ratio":-1e999})", "{nope", "", "[1,]"}) {
        SCOPED_TRACE(text);
        try {
            (void)decodeJsonText<Json>(text);
            ADD_FAILURE() << "read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_TRUE(std::string(error.what()).starts_with("The given data was not valid JSON"))
                << error.what();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "foreign exception: " << error.what();
        }
    }
    EXPECT_THROW(decodeJsonText<Sample>(R"({"ratio":1e400})"), DecodingError);
}

std::string nested(std::size_t depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// JSON from outside is read whole or not at all: a NUL byte ends no text early, and nesting past
// the bound fails instead of building a value that overflows the stack when written or copied.
TEST(CodecTest, ReadsOnlyWholeTextWithinTheNestingBound) {
    using namespace std::string_literals;
    struct Case {
        std::string name;
        std::string text;
        bool reads;
    };
    const std::vector<Case> cases{
        {"bytes after a NUL", "{\"a\":1}\0garbage"s, false},
        {"a NUL at the end", "[1]\0"s, false},
        {"a NUL alone", "\0"s, false},
        {"a NUL inside a string", "\"a\0b\""s, false},
        {"an escaped NUL", R"("a\u0000b")", true},
        {"as deep as the bound", nested(kJsonNestingLimit), true},
        {"one level deeper", nested(kJsonNestingLimit + 1), false},
        {"objects one level deeper",
         [] {
             std::string text;
             for (int i = 0; i <= kJsonNestingLimit; ++i) {
                 text += R"({"a":)";
             }
             return text + "1" + std::string(kJsonNestingLimit + 1, '}');
         }(),
         false},
        {"100,000 deep", nested(100'000, "1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tryParseJson(c.text).has_value(), c.reads);
        if (c.reads) {
            EXPECT_NO_THROW((void)parseJson(c.text));
            continue;
        }
        try {
            (void)parseJson(c.text);
            ADD_FAILURE() << "read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        }
        EXPECT_EQ(tryParseOrderedJson(c.text), std::nullopt);
    }
}

// A long string is read apart from the library's reader, a piece at a time: every literal reads
// (or is refused) as the library alone reads it, whatever the pieces, escapes and characters that
// fall on their edges. Here every literal counts as long, in pieces of a few bytes.
TEST(CodecTest, LongStringsReadAsTheLibraryReadsThem) {
    const std::vector<std::string> literals{
        R"("plain text, long enough to cut")",
        R"("escapes \" \\ \/ \b \f \n \r \t and \u0041\u00e9\u20ac")",
        R"("a pair \ud83d\ude00 then more, and \\\\ then \\u0041")",
        "\"raw characters: é € 😀 and e\u0301\"",
        R"("a lone high \ud83d then text")",
        R"("a lone low \ude00 here")",
        R"("a high \ud83d\u0041 then no low")",
        R"("a bad escape \x here")",
        R"("a short \u12G4 escape")",
        "\"a control \x01 character\"",
        "\"a lone continuation \x80 byte\"",
        "\"a cut lead \xC3 then a\"",
        "\"an overlong \xC0\xAF slash\"",
        "\"an encoded surrogate \xED\xA0\x80 here\"",
        "\"ends on a cut lead \xE2\x82\"",
        R"("ends inside an escape \u00")",
    };
    std::vector<std::string> texts;
    for (const std::string& literal : literals) {
        texts.push_back(literal);
        texts.push_back("{" + literal + ":[" + literal + ",1e400]}");  // a key; a number too big
        texts.push_back("[" + literal + "," + literal + "]");
        texts.push_back(nested(kJsonNestingLimit + 1, literal));  // read, but left out
    }
    texts.push_back(R"({"a":"unclosed)");
    texts.push_back(R"(["a" "b"])");
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::optional<Json> library = codec::tryParseJson(text, {.longString = 0});
        for (const std::size_t piece : {1, 2, 5, 64}) {
            EXPECT_EQ(codec::tryParseJson(text, {.longString = 1, .piece = piece}), library);
        }
    }
    // As the default reads a reply of a megabyte: the value is the same, and a bad byte at its
    // very end still refuses it.
    std::string reply(1 << 20, 'x');
    std::size_t escapes = 0;
    for (std::size_t i = 0; i + 2 <= reply.size(); i += 97, ++escapes) {
        reply.replace(i, 2, "\\n");
    }
    const std::string text = R"({"done":")" + reply + R"(","note":"ok"})";
    const std::optional<Json> read = tryParseJson(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read, codec::tryParseJson(text, {.longString = 0}));
    EXPECT_EQ(read->at("done").get_ref<const std::string&>().size(),
              reply.size() - escapes);
    EXPECT_EQ(tryParseJson(R"({"done":")" + reply + "\x01\"}"), std::nullopt);
}

// The ordered reading keeps members where they stand, a repeated key's last value in its first
// place, at any width.
TEST(CodecTest, OrderedReadingKeepsTheOrderOfAWideObject) {
    EXPECT_EQ(dumpJson(*tryParseOrderedJson(R"({"b":1,"a":{"y":1,"x":2},"b":3})")),
              R"({"b":3,"a":{"y":1,"x":2}})");
    std::string wide = "{";
    for (int i = 50'000; i > 0; --i) {
        wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + (i > 1 ? "," : "}");
    }
    const auto ordered = tryParseOrderedJson(wide);
    ASSERT_TRUE(ordered);
    ASSERT_EQ(ordered->size(), 50'000u);
    EXPECT_EQ(ordered->begin().key(), "k50000");
    EXPECT_EQ(ordered->back(), 1);
}

// A reader that must still answer a message too deep to keep (by its id) gets the shallow parts.
TEST(CodecTest, ShallowReadingLeavesOutWhatIsTooDeep) {
    bool tooDeep = false;
    const auto shallow =
        codec::parseJsonShallow(R"({"id":7,"result":)" + nested(100'000) + "}", tooDeep);
    ASSERT_TRUE(shallow);
    EXPECT_TRUE(tooDeep);
    EXPECT_EQ((*shallow)["id"], 7);
    // What follows a value left out still lands where it stands, and a member left out takes its
    // key with it.
    std::string objects;
    for (int i = 2; i < kJsonNestingLimit; ++i) {  // the innermost at the last level kept
        objects += R"({"x":)";
    }
    objects += R"({"gone":[1],"kept":1})" + std::string(kJsonNestingLimit - 2, '}');
    const auto siblings = codec::parseJsonShallow(
        R"([1,)" + nested(kJsonNestingLimit) + "," + objects + ",2]", tooDeep);
    ASSERT_TRUE(siblings);
    EXPECT_TRUE(tooDeep);
    ASSERT_EQ(siblings->size(), 4u);
    EXPECT_EQ((*siblings)[3], 2);
    const Json* inner = &(*siblings)[2];
    while (inner->contains("x")) {
        inner = &(*inner)["x"];
    }
    EXPECT_EQ(*inner, Json({{"kept", 1}}));
    EXPECT_EQ(codec::parseJsonShallow(R"({"id":7})", tooDeep), Json({{"id", 7}}));
    EXPECT_FALSE(tooDeep);
    EXPECT_EQ(codec::parseJsonShallow("{nope", tooDeep), std::nullopt);
    EXPECT_FALSE(tooDeep);
}

TEST(CodecTest, RealsWithoutAFractionAreWrittenAsWholeNumbers) {
    struct Case {
        double value;
        const char* text;
    };
    const std::vector<Case> cases{
        {0.0, "0"},
        {-0.0, "0"},
        {600.0, "600"},
        {-3.0, "-3"},
        {0.5, "0.5"},
        {9007199254740992.0, "9007199254740992"},         // 2^53
        {-9007199254740992.0, "-9007199254740992"},       //
        {18014398509481984.0, "1.8014398509481984e+16"},  // beyond 2^53 a real stays a real
        {1e300, "1e+300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encodeJsonText(c.value), c.text);
        EXPECT_EQ(dumpJson(Json::array({c.value})), std::string("[") + c.text + "]");
        EXPECT_EQ(dumpJson(OrderedJson{{"x", c.value}}), std::string(R"({"x":)") + c.text + "}");
        // Reading is unchanged: the whole number reads back as the same real.
        EXPECT_EQ(decodeJsonText<double>(c.text), c.value);
    }
    Sample sample = decodeJson<Sample>(sampleJson());
    sample.ratio = 2.0;
    sample.when = Date(700000000);
    const Json written = Json::parse(encodeJsonText(sample));
    EXPECT_TRUE(written["ratio"].is_number_integer());
    EXPECT_TRUE(written["when"].is_number_integer());
    EXPECT_EQ(decodeJson<Sample>(written), sample);
}

TEST(CodecTest, FieldOrderKeepsTheOrderRecordsAreWrittenIn) {
    Sample sample = decodeJson<Sample>(sampleJson());
    sample.scores = {{"z", 1}, {"a", 2}};
    sample.note = "n";
    const std::string sampleText =
        R"({"name":"report","count":3,"ratio":0.5,"on":true,)"
        R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E","when":700000000.25,)"
        R"("link":"https://example.com/a?b=c","data":"AAEC","mood":"needsYou","tags":["a","b"],)"
        R"("scores":{"a":2,"z":1},"note":"n"})";
    EXPECT_EQ(encodeJsonText(sample, {}, {.fieldOrder = true}), sampleText);
    // Sorted stays the default.
    EXPECT_TRUE(encodeJsonText(sample).starts_with(R"({"count":3,"data":"AAEC")"));

    // Nested records, in lists and in unions, each keep their own order.
    const std::vector<Shape> shapes{Shape{Shape::Pair{"a", 2}}, Shape{Shape::Labelled{"s"}}};
    EXPECT_EQ(encodeJsonText(shapes, {}, {.fieldOrder = true}),
              R"([{"pair":{"_0":"a","_1":2}},{"labelled":{"site":"s"}}])");
    std::vector<Sample> samples(3, sample);
    const OrderedJson ordered = encodeOrderedJson(samples);
    for (const OrderedJson& element : ordered) {
        EXPECT_EQ(element.begin().key(), "name");
        EXPECT_EQ(std::prev(element.end()).key(), "note");
    }
    EXPECT_EQ(decodeJsonText<std::vector<Sample>>(dumpJson(ordered)), samples);
}

}  // namespace
}  // namespace tovin
