#include "TovinDaemon/Connectors/AppsOff.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

TEST(AppsOff, PinsTheNextTaskSetAtTheFirstAsk) {
    AppsOff apps;
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    apps.set({"github"}, std::nullopt);
    EXPECT_EQ(apps.off(first), (std::set<std::string>{"github"}));
    apps.set({"notes"}, std::nullopt);
    EXPECT_EQ(apps.off(first), (std::set<std::string>{"github"}));
    EXPECT_EQ(apps.off(second), (std::set<std::string>{"notes"}));

    apps.set({}, first);  // every connector back on for that task
    EXPECT_EQ(apps.off(first), std::set<std::string>{});
    apps.set({"mail"}, Uuid::zero());
    EXPECT_EQ(apps.off(Uuid::zero()), (std::set<std::string>{"mail"}));
    EXPECT_EQ(apps.off(second), (std::set<std::string>{"notes"}));
}

}  // namespace
}  // namespace tovin
