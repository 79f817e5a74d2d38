#include "TovinComputer/Office/CSV.h"

#include <gtest/gtest.h>

#include <random>

namespace tovin {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(CSVTest, Writes) {
    struct Case {
        Rows rows;
        std::string separator;
        std::string written;
    };
    const Case cases[] = {
        {{}, ",", "\n"},
        {{{}, {"a"}}, ",", "\na\n"},
        {{{"a,b", "say \"hi\"", "line\nbreak", "cr\r", " sp ", ""}},
         ",",
         "\"a,b\",\"say \"\"hi\"\"\",\"line\nbreak\",\"cr\r\", sp ,\n"},
        {{{"a,b", "c\td"}, {"e"}}, "\t", "a,b\t\"c\td\"\ne\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSV::write(c.rows, c.separator), c.written) << c.written;
    }
}

TEST(CSVTest, Reads) {
    struct Case {
        std::string text;
        Rows rows;
    };
    const Case cases[] = {
        {"", {}},
        {"a,b\n", {{"a", "b"}}},
        {"a,b", {{"a", "b"}}},
        {"a\r\nb\r\n", {{"a"}, {"b"}}},
        {"a\n\nb\n", {{"a"}, {""}, {"b"}}},
        {"a,\n", {{"a", ""}}},
        {"\"x,y\",\"l\nf\",\"q\"\"q\"\n", {{"x,y", "l\nf", "q\"q"}}},
        {"\"ab\"c,d\"e\"f\n", {{"abc", "def"}}},
        {"a,\"open,\nrest\r\n", {{"a", "open,\nrest\r\n"}}},
        {"a\rb\rc", {{"abc"}}},
        {"a\tb\nc\td\n", {{"a\tb"}, {"c\td"}}},
        {"x,\u0301y,z", {{"x,\u0301y", "z"}}},
        {"\"\"\"\"", {{"\""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSV::read(c.text), c.rows) << c.text;
    }
}

TEST(CSVTest, RowsWrittenWithCommasReadBackUnchanged) {
    const std::vector<std::string> pieces = {
        "a",  "Z",   " ", ",", "\"", "\n", "\r", "\r\n", "é", "日", "\U0001F1EB\U0001F1F7",
        "\t", "x,y", ""};
    std::mt19937 random(35);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 5);
    for (int round = 0; round < 300; ++round) {
        Rows rows(static_cast<std::size_t>(count(random)));
        for (auto& row : rows) {
            row.resize(static_cast<std::size_t>(count(random)));
            for (auto& field : row) {
                for (int k = count(random) - 1; k > 0; --k) {
                    field += pieces[piece(random)];
                }
            }
        }
        const std::string written = CSV::write(rows, ",");
        ASSERT_EQ(CSV::read(written), rows) << written;
    }
}

}  // namespace
}  // namespace tovin
