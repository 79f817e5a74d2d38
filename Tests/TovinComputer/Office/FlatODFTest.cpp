#include "TovinComputer/Office/FlatODF.h"

#include <gtest/gtest.h>

#include "Support/CommaDecimalLocale.h"
#include "Support/Fixtures.h"

namespace tovin {
namespace {

using FlatODF::Cell;

std::string fixture(const std::string& name) {
    return test::fixture("TovinComputer/Office/Fixtures/" + name);
}

TEST(FlatODFTest, JudgesCellTexts) {
    struct Case {
        std::string text;
        Cell expected;
    };
    const Case cases[] = {
        {" 12 ", Cell::number(12)},
        {"€ 5", Cell::number(5)},
        {"$-3.25", Cell::number(-3.25)},
        {"£1.234,56", Cell::number(1234.56)},
        {"1.234,56", Cell::number(1234.56)},
        {"12,5", Cell::number(12.5)},
        {"1,234", Cell::number(1.234)},
        {"-0,5", Cell::number(-0.5)},
        {"1,234.56", Cell::text("1,234.56")},
        {"1.234.567", Cell::text("1.234.567")},
        {"+5", Cell::text("+5")},
        {"5%", Cell::text("5%")},
        {".5", Cell::text(".5")},
        {"5.", Cell::text("5.")},
        {"1e3", Cell::text("1e3")},
        {"\t€ many ", Cell::text("€ many")},
        {"", Cell::text("")},
        {"1" + std::string(400, '0'), Cell::text("1" + std::string(400, '0'))},
        {" =SUM(B2:B4) ", Cell::formula("=SUM(B2:B4)")},
        {"=hyperlink(\"https://x\")", Cell::text("=hyperlink(\"https://x\")")},
    };
    test::CommaDecimalLocale comma;  // the person's locale changes nothing
    for (const auto& c : cases) {
        EXPECT_EQ(FlatODF::cell(c.text), c.expected) << c.text;
    }
}

TEST(FlatODFTest, LetsOnlySafeFormulasThrough) {
    struct Case {
        std::string formula;
        bool safe;
        std::string open;  // for safe ones
    };
    const Case cases[] = {
        {"=SUM(B2:B4)", true, "of:=SUM([.B2:.B4])"},
        {"=A1*2", true, "of:=[.A1]*2"},
        {"= 3*(A1+AB12)/2", true, "of:= 3*([.A1]+[.AB12])/2"},
        {"=IF(A1>0,ROUND(A2,2),MEDIAN(B1:B9))", true,
         "of:=IF([.A1]>0,ROUND([.A2],2),MEDIAN([.B1:.B9]))"},
        {"=sum(a1:a3)", true, "of:=sum(a1:a3)"},
        {"=COUNTA(A:A)", false, ""},
        {"=HYPERLINK(\"http://x\",\"y\")", false, ""},
        {"=SUM(A1;A2)", false, ""},
        {"=Sheet2!A1", false, ""},
        {"=$A$1", false, ""},
        {"=A1&B1", false, ""},
        // Names after the first token must be safe too.
        {"=1+COM.MICROSOFT.WEBSERVICE(A2)", false, ""},
        {"=0+INDIRECT(A1)", false, ""},
        {"=SUM(A1)+WEBSERVICE(A2)", false, ""},
        {"=A1+TRUE", false, ""},
        {"=ABCD1", false, ""},
        {"=A1B", false, ""},
        {"=SUMX(A1)", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FlatODF::isSafeFormula(c.formula), c.safe) << c.formula;
        EXPECT_EQ(FlatODF::cell(c.formula).kind, c.safe ? Cell::Kind::formula : Cell::Kind::text)
            << c.formula;
        if (c.safe) {
            EXPECT_EQ(FlatODF::openFormula(c.formula), c.open) << c.formula;
        }
    }
}

TEST(FlatODFTest, EscapesForXmlAndDropsWhatXmlForbids) {
    EXPECT_EQ(FlatODF::escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    EXPECT_EQ(FlatODF::escape("tab\tlf\ncr\r"), "tab\tlf\ncr\r");
    EXPECT_EQ(FlatODF::escape(std::string("x\0y\x01\x1Fz", 7)), "xyz");
    EXPECT_EQ(FlatODF::escape("a\uFFFEb\uFFFFc\uFFFDd"), "abc\uFFFDd");
    EXPECT_EQ(FlatODF::escape("bad\xFF"), "bad\uFFFD");
}

TEST(FlatODFTest, WritesSpreadsheetsByteForByte) {
    test::CommaDecimalLocale comma;
    EXPECT_EQ(FlatODF::spreadsheet({{"Item", "Price", "=SUM(B2:B3)"},
                                    {"Tea & \"cake\" <fresh>", "1200", "=B2*2"},
                                    {},
                                    {"=WEBSERVICE(\"x\")", " 12,5 "}},
                                   "Q1 <\"&\">"),
              fixture("spreadsheet.fods"));
    EXPECT_EQ(FlatODF::spreadsheet(std::vector<std::vector<std::string>>{}, "Sheet1"),
              fixture("empty.fods"));
}

TEST(FlatODFTest, CutsMarkdownIntoSlides) {
    const std::string markdown =
        "Intro line\n"
        "# First\n"
        "## Second\n"
        "- **bold** item\n"
        "12. numbered\n"
        "\n"
        "  #### not a title  \n"
        "### **Kept** & \"odd\"\n"
        "#NoSpace\n";
    const std::vector<FlatODF::Slide> expected = {
        {"", {"Intro line"}},
        {"First", {}},
        {"Second", {"bold item", "numbered", "#### not a title"}},
        {"**Kept** & \"odd\"", {"#NoSpace"}},
    };
    EXPECT_EQ(FlatODF::slides(markdown), expected);
    EXPECT_EQ(FlatODF::presentation(markdown), fixture("presentation.fodp"));
    EXPECT_EQ(FlatODF::presentation(""), fixture("empty.fodp"));
    EXPECT_EQ(FlatODF::slides(" \n\t\n"), std::vector<FlatODF::Slide>{});
}

}  // namespace
}  // namespace tovin
