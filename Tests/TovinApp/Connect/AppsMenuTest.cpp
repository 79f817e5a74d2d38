#include "TovinApp/Connect/AppsMenu.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

SkillGuide skill(std::string name, std::string description) {
    return SkillGuide(std::move(name), std::move(description), "Body.", false);
}

std::vector<std::string> namesOf(const std::vector<SkillGuide>& skills) {
    std::vector<std::string> names;
    for (const SkillGuide& guide : skills) {
        names.push_back(guide.name);
    }
    return names;
}

TEST(AppsMenuTest, NamesComeFromTheCatalogueElseTheIdCapitalised) {
    EXPECT_EQ(AppsMenu::name("notion"), "Notion");
    EXPECT_EQ(AppsMenu::name("mac-apps"), "Desktop Apps");
    EXPECT_EQ(AppsMenu::name("my server"), "My Server");
    EXPECT_EQ(AppsMenu::name("ÉCOLE notes"), "École Notes");
}

TEST(AppsMenuTest, OfferedSkillsDropRepeatedDescriptionsAndSortByTitle) {
    const std::vector<SkillGuide> offered = AppsMenu::offered({
        skill("weekly-report", "Write the weekly report"),
        skill("Zebra", "Stripes"),
        skill("report-copy", "WRITE THE WEEKLY REPORT"),
        skill("apple", "Fruit"),
        skill("Apple", "Another fruit"),
        skill("ab", "Small letters"),
        skill("aB", "Big letter"),
    });
    // Titles "Ab" and "AB": code-point order puts upper case first. "apple" and "Apple" have the
    // same title and keep their order.
    EXPECT_EQ(namesOf(offered),
              (std::vector<std::string>{"aB", "ab", "apple", "Apple", "weekly-report", "Zebra"}));
}

TEST(AppsMenuTest, WithoutTakesOffALeadingSkillCommand) {
    const std::vector<SkillGuide> skills{skill("weekly-report", "Write the weekly report")};
    struct Case {
        const char* text;
        const char* left;
    };
    const Case cases[] = {
        {"  /weekly-report \n", ""},
        {"/weekly-report for March", "for March"},
        {"/Weekly-Report", "Write the weekly report"},
        {"Please /weekly-report", "Please /weekly-report"},
        {"/unknown thing", "/unknown thing"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppsMenu::without(c.text, skills), c.left) << c.text;
    }
}

TEST(AppsMenuTest, TheLastListsStartEmptyAndKeepWhatAMenuLoaded) {
    EXPECT_TRUE(AppsMenu::lastApps().empty());
    EXPECT_TRUE(AppsMenu::lastSkills().empty());
    ConnectorConfig calendar;
    calendar.name = "calendar";
    AppsMenu::setLastApps({calendar});
    AppsMenu::setLastSkills({skill("weekly-report", "Write the weekly report")});
    EXPECT_EQ(AppsMenu::lastApps(), std::vector<ConnectorConfig>{calendar});
    EXPECT_EQ(namesOf(AppsMenu::lastSkills()), std::vector<std::string>{"weekly-report"});
    AppsMenu::setLastApps({});
    AppsMenu::setLastSkills({});
}

}  // namespace
}  // namespace tovin
