#include "TovinCore/Approvals/ChromeAccess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

using Strings = std::vector<std::string>;

TEST(ChromeAccessTest, TheSwitchIsUndecidedUntilSetEitherWay) {
    MemoryUserDefaults defaults;
    EXPECT_FALSE(ChromeAccess::isDecided(defaults));
    EXPECT_FALSE(ChromeAccess::isEnabled(defaults));

    ChromeAccess::setEnabled(false, defaults);
    EXPECT_TRUE(ChromeAccess::isDecided(defaults));
    EXPECT_FALSE(ChromeAccess::isEnabled(defaults));

    ChromeAccess::setEnabled(true, defaults);
    EXPECT_TRUE(ChromeAccess::isEnabled(defaults));
    EXPECT_EQ(defaults.get("tovin.chrome.enabled"), nlohmann::json(true));
}

TEST(ChromeAccessTest, SiteLowerCasesAndDropsOneLeadingWww) {
    const std::pair<const char*, const char*> cases[] = {
        {"WWW.Shop.Example", "shop.example"},     {"www.www.example", "www.example"},
        {"mail.www.example", "mail.www.example"}, {"wwwshop.example", "wwwshop.example"},
        {"ÉCOLE.example", "école.example"},       {"www.", ""},
    };
    for (const auto& [host, site] : cases) {
        EXPECT_EQ(ChromeAccess::site(host), site) << host;
    }
}

TEST(ChromeAccessTest, AllowsTheEntryAndItsSubdomainsOnly) {
    const Strings list{"shop.example"};
    for (const char* site : {"shop.example", "SHOP.example", "a.b.shop.example"}) {
        EXPECT_TRUE(ChromeAccess::allows(site, list)) << site;
    }
    for (const char* site : {"myshop.example", "shop.example.other", "example", ""}) {
        EXPECT_FALSE(ChromeAccess::allows(site, list)) << site;
    }
    EXPECT_FALSE(ChromeAccess::allows("shop.example", {}));
}

TEST(ChromeAccessTest, AllowAddsEachSiteOnce) {
    MemoryUserDefaults defaults;
    ChromeAccess::allow("www.shop.example", defaults);
    ChromeAccess::allow("docs.shop.example", defaults);
    ChromeAccess::allow("News.Example", defaults);
    ChromeAccess::allow("news.example", defaults);
    EXPECT_EQ(ChromeAccess::sites(defaults), (Strings{"shop.example", "news.example"}));
}

TEST(ChromeAccessTest, SetSitesStoresEntriesInTheFormThatMatches) {
    MemoryUserDefaults defaults;
    ChromeAccess::setSites({"Example.com", "www.Docs.example", "", "www.", "b.example"}, defaults);
    const Strings stored = ChromeAccess::sites(defaults);
    EXPECT_EQ(stored, (Strings{"example.com", "docs.example", "b.example"}));

    // What the person typed now matches the hosts they meant, and no host-less address slips in.
    EXPECT_TRUE(ChromeAccess::allows("www.example.com", stored));
    EXPECT_TRUE(ChromeAccess::allows("DOCS.example", stored));
    EXPECT_FALSE(ChromeAccess::allows("", stored));

    // allow() on top neither repeats nor disturbs them.
    ChromeAccess::allow("EXAMPLE.com", defaults);
    EXPECT_EQ(ChromeAccess::sites(defaults), stored);
}

// A list written by something else is read in the form that matches, so an empty entry cannot
// let an address without a host through.
TEST(ChromeAccessTest, AStoredListIsNormalisedOnReading) {
    MemoryUserDefaults defaults;
    defaults.set("tovin.chrome.sites", nlohmann::json::array({"", "WWW.Shop.example", "www."}));
    const Strings stored = ChromeAccess::sites(defaults);
    EXPECT_EQ(stored, Strings{"shop.example"});
    EXPECT_FALSE(ChromeAccess::allows("", stored));
    EXPECT_TRUE(ChromeAccess::allows("mail.shop.example", stored));
    EXPECT_FALSE(ChromeAccess::allows("", {""}));
    EXPECT_FALSE(ChromeAccess::allows("a.example", {""}));
}

TEST(ChromeAccessTest, AStoredValueThatIsNotAListOfTextsReadsAsNoSites) {
    MemoryUserDefaults defaults;
    for (const nlohmann::json& value :
         {nlohmann::json("shop.example"), nlohmann::json::array({"a.example", 3})}) {
        defaults.set("tovin.chrome.sites", value);
        EXPECT_TRUE(ChromeAccess::sites(defaults).empty()) << value.dump();
    }
    ChromeAccess::allow("a.example", defaults);
    EXPECT_EQ(ChromeAccess::sites(defaults), Strings{"a.example"});
}

}  // namespace
}  // namespace tovin
