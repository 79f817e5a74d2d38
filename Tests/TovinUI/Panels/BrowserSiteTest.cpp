#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TovinUI/BrowserCard.h"
#include "TovinUI/BrowserSite.h"

namespace tovin {
namespace {

TEST(BrowserSiteTest, NamesTheSiteFromTheDetailOrTheText) {
    struct Case {
        const char* text;
        std::optional<std::string> detail;
        const char* site;
    };
    for (const Case& c : {
             // A web address in the detail gives its bare host, without path, query or "www.".
             Case{"Opening the page", " \thttps://www.example.com/news/today?page=2&q=a \n",
                  "example.com"},
             // A later whole "www" label goes too; "www" inside a label stays, or the card would
             // name a site the page is not on.
             Case{"x", "https://shop.www.example.com/", "shop.example.com"},
             Case{"x", "https://shop.mywww.example.com/cart", "shop.mywww.example.com"},
             Case{"x", "https://WWW.example.com/", "WWW.example.com"},
             // A bare domain has no host, so the text decides.
             Case{"Reading news.example.net today", "example.com", "news.example.net"},
             Case{"Checking the order", "not an address", "Checking the order"},
             // The first word with a full stop, trimmed of punctuation and quotes.
             Case{"Look at example.org, then stop", std::nullopt, "example.org"},
             Case{"Open \u201Cexample.org\u201D now", std::nullopt, "example.org"},
             // A whole web address ending in a full stop gives its host, keeping "www.".
             Case{"Reading https://www.example.com/page.", std::nullopt, "www.example.com"},
             // Cut words and version numbers are no site names.
             Case{"Opening shop.exam\u2026", std::nullopt, "Opening shop.exam\u2026"},
             Case{"Upgrading to 3.5 now", std::nullopt, "Upgrading to 3.5 now"},
             Case{"", std::nullopt, ""},
         }) {
        EXPECT_EQ(BrowserSite::name(c.text, c.detail), c.site)
            << c.text << " / " << c.detail.value_or("(none)");
    }
}

TEST(BrowserSiteTest, TitlePrefersCustomThenChromeThenOwner) {
    EXPECT_EQ(BrowserCard::title("Booking the train", true, "Ada"), "Booking the train");
    EXPECT_EQ(BrowserCard::title("", false, "Ada"), "");
    EXPECT_EQ(BrowserCard::title(std::nullopt, true, "Ada"), "Opened in your Chrome");
    EXPECT_EQ(BrowserCard::title(std::nullopt, false, "Ada"), "Opened in Ada\u2019s browser");
}

}  // namespace
}  // namespace tovin
