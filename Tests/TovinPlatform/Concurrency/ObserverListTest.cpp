#include "TovinPlatform/Concurrency/ObserverList.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovin {
namespace {

// Views come and go all day while a list is seldom told (the desktop's appearance): what the
// list keeps of them stays in proportion to the views that still follow it, and those are told.
TEST(ObserverListTest, DroppedTokensAreNotKeptUntilTheNextChange) {
    ObserverList<> list;
    int told = 0;
    std::vector<ObserverList<>::Token> living;
    for (int i = 0; i < 10; ++i) {
        living.push_back(list.add([&] { ++told; }));
    }
    for (int view = 0; view < 10'000; ++view) {
        const ObserverList<>::Token gone = list.add([&] { told += 1000; });
    }
    EXPECT_LT(list.kept(), 100u);
    list.notify();
    EXPECT_EQ(told, 10);
    EXPECT_EQ(list.kept(), 10u);
}

}  // namespace
}  // namespace tovin
