#include "TovinCore/Updates/AppVersion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Support/Printable.h"
#include "TovinCore/Updates/BuildInfo.h"

namespace tovin {
namespace {

struct ReadCase {
    std::string text;
    std::vector<std::int64_t> parts;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << test::printable(c.text);
}

class AppVersionReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(AppVersionReadTest, ReadsTheLeadingNumberOfEachPiece) {
    EXPECT_EQ(AppVersion(GetParam().text).parts(), GetParam().parts) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppVersionReadTest,
    ::testing::Values(ReadCase{"1.10.2", {1, 10, 2}}, ReadCase{"2.0-beta", {2, 0}},
                      ReadCase{"1.2a3", {1, 2}}, ReadCase{"ver2.1", {0, 1}}, ReadCase{"", {}},
                      ReadCase{"...", {}}, ReadCase{"1..2", {1, 2}}, ReadCase{".5", {5}},
                      ReadCase{"3.", {3}}, ReadCase{"007.08", {7, 8}},
                      ReadCase{"9223372036854775807", {9223372036854775807}},
                      ReadCase{"9223372036854775808", {0}},  // beyond 64 bits
                      ReadCase{"12345678901234567890.1", {0, 1}},
                      ReadCase{"1.\u00BD", {1, 0}},   // a fraction sign is a number, not digits
                      ReadCase{"1.\u0663", {1, 0}},   // an Arabic-Indic three likewise
                      ReadCase{"4\u00BD.2", {0, 2}},  // and it spoils the run it ends
                      ReadCase{"1.2\u00E9", {1, 2}}, ReadCase{"-1.2", {0, 2}},
                      ReadCase{" 1.2", {0, 2}}, ReadCase{"1.\xFF", {1, 0}}));

struct OrderCase {
    std::string a;
    std::string b;
    int order;  // -1: a < b, 0: equal, 1: a > b
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << test::printable(c.a) << " vs " << test::printable(c.b);
}

class AppVersionOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(AppVersionOrderTest, ComparesNumerically) {
    const AppVersion a(GetParam().a);
    const AppVersion b(GetParam().b);
    const int order = GetParam().order;
    EXPECT_EQ(a < b, order < 0);
    EXPECT_EQ(a == b, order == 0);
    EXPECT_EQ(a > b, order > 0);
    EXPECT_EQ(a <= b, order <= 0);
    EXPECT_EQ(a >= b, order >= 0);
    EXPECT_EQ(b<a, order> 0);  // and the other way round
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppVersionOrderTest,
    ::testing::Values(OrderCase{"1.10", "1.9", 1}, OrderCase{"1.2", "1.2.0", 0},
                      OrderCase{"2", "2.0.1", -1}, OrderCase{"2.0-beta", "2.0", 0},
                      OrderCase{"ver2.1", "0.2", -1}, OrderCase{"", "0", 0},
                      OrderCase{"", "0.0", 0}, OrderCase{"", "0.0.1", -1},
                      OrderCase{"1.4.9", "1.5", -1}, OrderCase{"10.0", "9.99.99", 1},
                      OrderCase{"1.0.0.0.1", "1", 1}));

TEST(AppVersionTest, RunningVersionAndBuildComeFromTheBuild) {
    EXPECT_EQ(AppVersion::running(), BuildInfo::main().shortVersion.value_or("0"));
    EXPECT_EQ(AppVersion::build(), BuildInfo::main().buildNumber.value_or("0"));
    EXPECT_FALSE(AppVersion(AppVersion::running()).parts().empty());
}

}  // namespace
}  // namespace tovin
