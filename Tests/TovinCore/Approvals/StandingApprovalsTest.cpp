#include "TovinCore/Approvals/StandingApprovals.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

TEST(StandingApprovalsTest, OnlyInternetAndChromeCanStand) {
    using Kind = Approval::Kind;
    MemoryUserDefaults defaults;
    for (Kind kind : Approval::allKinds) {
        EXPECT_FALSE(StandingApprovals::covers(kind, defaults));
    }

    StandingApprovals::set(Kind::useChrome, true, defaults);
    EXPECT_TRUE(StandingApprovals::chromeEverywhere(defaults));
    EXPECT_TRUE(StandingApprovals::covers(Kind::useChrome, defaults));
    EXPECT_FALSE(StandingApprovals::covers(Kind::internet, defaults));
    EXPECT_EQ(defaults.get("tovin.chrome.allSites"), nlohmann::json(true));

    StandingApprovals::setInternet(true, defaults);
    EXPECT_TRUE(StandingApprovals::internet(defaults));
    EXPECT_EQ(defaults.get("tovin.commands.alwaysOnline"), nlohmann::json(true));
    StandingApprovals::set(Kind::internet, false, defaults);
    EXPECT_FALSE(StandingApprovals::covers(Kind::internet, defaults));

    // Kinds that cannot stand store nothing, and nothing stored covers them.
    for (Kind kind : {Kind::send, Kind::buy, Kind::delete_}) {
        StandingApprovals::set(kind, true, defaults);
        EXPECT_FALSE(StandingApprovals::covers(kind, defaults));
    }
    for (Kind kind : Approval::allKinds) {
        EXPECT_EQ(StandingApprovals::covers(kind, defaults), kind == Kind::useChrome);
    }
}

}  // namespace
}  // namespace tovin
