#include <gtest/gtest.h>

#include "Browser/HeldCards.h"
#include "TovinPlatform/Text/Base64.h"

namespace tovin::driver {
namespace {

TEST(HeldCardsTest, KeepsCardNumbersAndSecurityCodesOnly) {
    HeldCards cards;
    EXPECT_FALSE(cards.note("4111 1111 1111 1112", "Card number"));  // fails the Luhn check
    EXPECT_FALSE(cards.note("123", "Quantity"));
    EXPECT_FALSE(cards.note("Via Roma 12", "Address"));
    EXPECT_TRUE(cards.empty());
    EXPECT_TRUE(cards.note("4111-1111-1111-1111", "Reference"));
    EXPECT_FALSE(cards.note("4111 1111 1111 1111", "Card"));  // already kept
    EXPECT_TRUE(cards.note("737", "CVC"));
    EXPECT_TRUE(cards.note("0421", "Pr\u00FCfnummer"));
    EXPECT_FALSE(cards.empty());
}

TEST(HeldCardsTest, FindsTheCardInEveryEncodingAPageSendsItIn) {
    const std::vector<std::string> numbers{"4111111111111111"};
    const std::vector<std::string> codes{"737"};
    struct Case {
        std::string url;
        std::string body;
        bool carries;
    };
    const std::string json = R"({"pan":"4111 1111 1111 1111","note":"x"})";
    const std::vector<Case> cases = {
        {"https://pay.example/charge", "number=4111111111111111", true},
        {"https://pay.example/charge", "number=4111+1111+1111+1111", true},
        {"https://pay.example/charge", "number=4111%201111%201111%201111", true},
        {"https://pay.example/charge", json, true},
        {"https://pay.example/charge", "d=" + text::base64Encode(json), true},
        {"https://pay.example/charge?d=" +
             text::base64Encode(std::string_view("cc=4111111111111111")),
         "", true},
        {"https://pay.example/charge", R"({"cvc":"737"})", true},
        {"https://pay.example/charge", "cvc%3D737", true},
        // Other numbers, and the code only inside a longer one.
        {"https://pay.example/charge", R"({"order":"4111111111","qty":2})", false},
        {"https://shop.example/log?t=17371", "", false},
        {"https://shop.example/", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HeldCards::carries(c.url, c.body, numbers, codes), c.carries)
            << c.url << " " << c.body;
    }
    EXPECT_FALSE(HeldCards::carries("https://pay.example/?n=4111111111111111", "", {}, {}));
}

TEST(HeldCardsTest, HeldRequestsAreTakenOnce) {
    HeldCards cards;
    EXPECT_FALSE(cards.watching("s1"));
    EXPECT_TRUE(cards.watching("s1"));
    cards.hold({"r1", "s1", "https://pay.example"});
    EXPECT_EQ(cards.held().size(), 1u);
    EXPECT_EQ(cards.take().size(), 1u);
    EXPECT_TRUE(cards.take().empty());
}

}  // namespace
}  // namespace tovin::driver
