#include "TovinApp/Settings/UsageCountsToggle.h"

#include <deque>

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>

#include "TovinUI/QtTestApp.h"

#include "TovinCore/Reporting/UsageCounts.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/Form/Switch.h"

namespace tovin {
namespace {

// The switch over defaults in memory and a real queue of events that never sends; the test
// runs the background discards by hand.
struct UsageFixture {
    UsageFixture() {
        UsageCounts::Options options;
        options.defaults = defaults;
        options.clock = &clock;
        options.wallClock = [] { return std::chrono::system_clock::time_point(); };
        options.send = [](const std::string&, std::stop_token) {};
        counts = std::make_unique<UsageCounts>(std::move(options));
        services.defaults = defaults;
        services.discard = [this] { counts->discard(); };
        services.worker = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }

    void runJobs() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }

    void recordOne() { counts->record("launch", {}, UsageCounts::isOn(*defaults)); }

    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    ManualClock clock;
    std::unique_ptr<UsageCounts> counts;
    std::deque<std::function<void()>> jobs;
    UsageCountsToggleModel::Services services;
};

TEST(UsageCountsToggleTest, SwitchingOnMakesAnIdentifierAndOffEmptiesTheQueueButKeepsIt) {
    UsageFixture fixture;
    UsageCountsToggleModel model(true, fixture.services);
    EXPECT_FALSE(model.on());
    EXPECT_FALSE(model.showsIdentifier());

    model.change(true);
    EXPECT_TRUE(fixture.defaults->boolean(std::string(UsageCounts::onKey)));
    ASSERT_TRUE(model.id());
    const std::string id = *model.id();
    EXPECT_EQ(model.shortID(), id.substr(0, 8) + "…");
    EXPECT_TRUE(model.showsIdentifier());
    EXPECT_TRUE(fixture.jobs.empty());  // switching on discards nothing

    fixture.recordOne();
    ASSERT_EQ(fixture.counts->queued().size(), 1u);
    model.change(false);
    fixture.runJobs();
    EXPECT_TRUE(fixture.counts->queued().empty());
    EXPECT_FALSE(model.showsIdentifier());
    EXPECT_EQ(UsageCounts::installID(*fixture.defaults), id);

    model.change(true);
    EXPECT_EQ(model.id(), id);
}

TEST(UsageCountsToggleTest, ResetGivesANewIdentifierAndDropsWhatWasQueuedUnderTheOld) {
    UsageFixture fixture;
    UsageCountsToggleModel model(true, fixture.services);
    model.change(true);
    const std::string old = *model.id();
    fixture.recordOne();
    model.reset();
    fixture.runJobs();
    EXPECT_NE(model.id(), old);
    EXPECT_EQ(UsageCounts::installID(*fixture.defaults), model.id());
    // Sent later, these would carry the new identifier.
    EXPECT_TRUE(fixture.counts->queued().empty());
}

TEST(UsageCountsToggleTest, TheIdentifierRowShowsOnlyDetailedOnAndStored) {
    testing::qtTestApp();
    const struct {
        bool detailed, on, stored, shown;
    } cases[] = {
        {true, true, true, true},   {false, true, true, false}, {false, false, true, false},
        {true, false, true, false}, {true, true, false, false},  // on, identifier removed by hand
    };
    for (const auto& each : cases) {
        UsageFixture fixture;
        fixture.defaults->set(std::string(UsageCounts::onKey), each.on);
        if (each.stored) {
            fixture.defaults->set(std::string(UsageCounts::installKey),
                                  std::string("0123456789abcdef"));
        }
        UsageCountsToggle toggle(each.detailed, fixture.services);
        EXPECT_EQ(toggle.toggle()->isOn(), each.on);
        EXPECT_EQ(!toggle.identifierRow()->isHidden(), each.shown)
            << each.detailed << each.on << each.stored;
        if (each.shown) {
            EXPECT_EQ(toggle.identifier()->text(), QStringLiteral("01234567…"));
            EXPECT_EQ(toggle.identifier()->toolTip(), QStringLiteral("0123456789abcdef"));
        }
    }
}

TEST(UsageCountsToggleTest, TheViewFollowsTheSwitchAndReset) {
    testing::qtTestApp();
    UsageFixture fixture;
    UsageCountsToggle toggle(true, fixture.services);
    toggle.toggle()->click();
    EXPECT_TRUE(toggle.model().on());
    EXPECT_FALSE(toggle.identifierRow()->isHidden());
    const QString before = toggle.identifier()->text();
    toggle.resetButton()->click();
    EXPECT_NE(toggle.identifier()->text(), before);
    EXPECT_EQ(toggle.identifier()->toolTip().toStdString(), *toggle.model().id());
}

}  // namespace
}  // namespace tovin
