#include "TovinPlatform/Defaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Defaults/UserDefaultsError.h"

namespace tovin {
namespace {

using nlohmann::json;

struct TypedCase {
    std::string name;
    json stored;
    bool boolean;
    std::optional<std::string> string;
    std::optional<std::int64_t> integer;
    std::optional<double> real;
};

void PrintTo(const TypedCase& c, std::ostream* out) {
    *out << c.name;
}

class UserDefaultsTypedTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(UserDefaultsTypedTest, ReadsLikeThePlatform) {
    const TypedCase& c = GetParam();
    MemoryUserDefaults defaults;
    defaults.set("k", c.stored);
    EXPECT_EQ(defaults.boolean("k"), c.boolean);
    EXPECT_EQ(defaults.string("k"), c.string);
    EXPECT_EQ(defaults.integer("k"), c.integer);
    EXPECT_EQ(defaults.real("k"), c.real);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserDefaultsTypedTest,
    ::testing::Values(
        TypedCase{"True", true, true, std::nullopt, std::nullopt, std::nullopt},
        TypedCase{"False", false, false, std::nullopt, std::nullopt, std::nullopt},
        TypedCase{"Zero", 0, false, "0", 0, 0.0}, TypedCase{"Integer", 12, true, "12", 12, 12.0},
        TypedCase{"NegativeReal", -3.9, true, "-3.9", -3, -3.9},
        TypedCase{"RealTooBigForInteger", 1e300, true, "1e+300", std::nullopt, 1e300},
        TypedCase{"UnsignedTooBigForInteger", std::numeric_limits<std::uint64_t>::max(), true,
                  "18446744073709551615", std::nullopt, 1.8446744073709552e19},
        TypedCase{"Yes", "YES", true, "YES", std::nullopt, std::nullopt},
        TypedCase{"LowerTrue", "true", true, "true", std::nullopt, std::nullopt},
        TypedCase{"No", "no", false, "no", std::nullopt, std::nullopt},
        TypedCase{"PaddedNumberText", "  -0012", true, "  -0012", std::nullopt, std::nullopt},
        TypedCase{"WholeNumberText", "+42", true, "+42", 42, 42.0},
        TypedCase{"FractionText", "0.5", false, "0.5", std::nullopt, 0.5},
        TypedCase{"ZeroText", "000", false, "000", 0, 0.0},
        TypedCase{"EmptyText", "", false, "", std::nullopt, std::nullopt},
        TypedCase{"Array", json::array({"a"}), false, std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(UserDefaultsTest, MissingKeysReadAsFalseOrNothing) {
    MemoryUserDefaults defaults;
    EXPECT_FALSE(defaults.boolean("tovin.chrome.enabled"));
    EXPECT_EQ(defaults.get("k"), std::nullopt);
    EXPECT_EQ(defaults.string("k"), std::nullopt);
    EXPECT_EQ(defaults.integer("k"), std::nullopt);
    EXPECT_EQ(defaults.stringArray("k"), std::nullopt);
    EXPECT_EQ(defaults.data("k"), std::nullopt);
}

TEST(UserDefaultsTest, StringArrayNeedsEveryElementToBeAString) {
    MemoryUserDefaults defaults;
    defaults.set("sites", json::array({"shop.example", "docs.example"}));
    defaults.set("mixed", json::array({"shop.example", 1}));
    defaults.set("single", "shop.example");
    EXPECT_EQ(defaults.stringArray("sites"),
              (std::vector<std::string>{"shop.example", "docs.example"}));
    EXPECT_EQ(defaults.stringArray("mixed"), std::nullopt);
    EXPECT_EQ(defaults.stringArray("single"), std::nullopt);
}

TEST(UserDefaultsTest, DataIsKeptApartFromText) {
    MemoryUserDefaults defaults;
    const std::string bytes("{\"a\":1}\0\xff", 9);
    defaults.setData("tovin.settings", bytes);
    defaults.set("text", "abc");

    EXPECT_EQ(defaults.data("tovin.settings"), bytes);
    EXPECT_EQ(defaults.string("tovin.settings"), std::nullopt);
    EXPECT_EQ(defaults.data("text"), std::nullopt);
}

TEST(UserDefaultsTest, SettingNullRemovesAndNonFiniteNumbersAreRefused) {
    MemoryUserDefaults defaults;
    defaults.set("k", 1);
    EXPECT_THROW(defaults.set("k", json::array({1.0, std::nan("")})), UserDefaultsError);
    EXPECT_THROW(defaults.set("k", {{"x", std::numeric_limits<double>::infinity()}}),
                 UserDefaultsError);
    EXPECT_EQ(defaults.integer("k"), 1);

    defaults.set("k", nullptr);
    EXPECT_EQ(defaults.get("k"), std::nullopt);
}

TEST(UserDefaultsTest, LaunchArgumentsWinOverStoredValuesForTheRun) {
    MemoryUserDefaults defaults(json{{"demo", true}, {"AppleLanguages", {"de"}}});
    EXPECT_TRUE(defaults.boolean("demo"));
    EXPECT_EQ(defaults.persistentValue("demo"), std::nullopt);

    defaults.set("demo", false);
    EXPECT_TRUE(defaults.boolean("demo"));
    EXPECT_EQ(defaults.persistentValue("demo"), json(false));

    defaults.remove("demo");
    EXPECT_TRUE(defaults.boolean("demo"));
    EXPECT_EQ(defaults.stringArray("AppleLanguages"), std::vector<std::string>{"de"});
}

TEST(UserDefaultsTest, ObserversHearRealChangesOnly) {
    MemoryUserDefaults defaults;
    std::vector<std::string> heard;
    auto subscription = defaults.observe([&](const std::string& key) { heard.push_back(key); });

    defaults.set("a", 1);
    defaults.set("a", 1);    // same value: nothing to tell
    defaults.set("a", 1.0);  // same number, different type: a change
    defaults.remove("a");
    defaults.remove("a");  // already gone
    defaults.set("b", {{"x", json::array({1})}});
    defaults.set("b", {{"x", json::array({1})}});
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "a", "a", "b"}));

    subscription.reset();
    defaults.set("c", true);
    EXPECT_EQ(heard.size(), 4u);
}

TEST(UserDefaultsTest, ObserversMayUseTheDefaultsAndDropThemselves) {
    MemoryUserDefaults defaults;
    UserDefaults::Subscription self;
    int calls = 0;
    self = defaults.observe([&](const std::string& key) {
        ++calls;
        if (key == "source") {
            defaults.set("mirror", defaults.integer("source").value_or(0) * 2);
        }
        if (key == "stop") {
            self.reset();
        }
    });

    defaults.set("source", 21);
    EXPECT_EQ(defaults.integer("mirror"), 42);
    EXPECT_EQ(calls, 2);  // "source", then the nested "mirror"

    defaults.set("stop", true);
    defaults.set("after", true);
    EXPECT_EQ(calls, 3);
}

TEST(UserDefaultsTest, AThrowingObserverDoesNotSilenceTheOthers) {
    MemoryUserDefaults defaults;
    auto failing = defaults.observe([](const std::string&) { throw std::runtime_error("boom"); });
    bool told = false;
    auto listening = defaults.observe([&](const std::string&) { told = true; });

    EXPECT_THROW(defaults.set("k", 1), std::runtime_error);
    EXPECT_TRUE(told);
    EXPECT_EQ(defaults.integer("k"), 1);
}

TEST(UserDefaultsTest, DroppingASubscriptionWaitsForItsRunningCallback) {
    MemoryUserDefaults defaults;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> callbackDone = false;
    auto subscription = defaults.observe([&](const std::string&) {
        entered.set_value();
        released.wait();
        callbackDone = true;
    });

    std::thread writer([&] { defaults.set("k", 1); });
    entered.get_future().wait();
    std::atomic<bool> dropped = false;
    std::thread dropper([&] {
        subscription.reset();
        dropped = true;
    });
    // A wrong implementation returns from reset() at once; give it the chance to show that.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(dropped);
    release.set_value();
    dropper.join();
    writer.join();
    EXPECT_TRUE(callbackDone);
    EXPECT_TRUE(dropped);
}

TEST(UserDefaultsTest, StandardIsTheOneTheAppSets) {
    auto mine = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(mine);
    EXPECT_EQ(UserDefaults::standard(), mine);
    UserDefaults::setStandard(nullptr);
    EXPECT_NE(UserDefaults::standard(), nullptr);
    UserDefaults::setStandard(nullptr);
}

}  // namespace
}  // namespace tovin
