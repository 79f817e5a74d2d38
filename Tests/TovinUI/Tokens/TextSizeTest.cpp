#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinUI/TextSize.h"

namespace tovin {
namespace {

// Counts every write, including one of an equal value (which the defaults' observers never see).
class CountingDefaults final : public UserDefaults {
  public:
    CountingDefaults() : UserDefaults(nlohmann::json()) {}

    int writes = 0;

  protected:
    std::optional<nlohmann::json> load(const std::string& key) const override {
        const auto found = values_.find(key);
        if (found == values_.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    StoreResult store(const std::string& key, const nlohmann::json* value) override {
        ++writes;
        if (value == nullptr) {
            values_.erase(key);
        } else {
            values_[key] = *value;
        }
        return StoreResult{true, nullptr};
    }

  private:
    std::map<std::string, nlohmann::json> values_;
};

struct TextSizeFixture {
    explicit TextSizeFixture(std::optional<double> stored = std::nullopt) {
        if (stored) {
            defaults->set(TextSize::key, *stored);
            defaults->writes = 0;
        }
        size = std::make_unique<TextSize>(defaults);
        token = size->observe([this] { ++told; });
    }

    std::shared_ptr<CountingDefaults> defaults = std::make_shared<CountingDefaults>();
    std::unique_ptr<TextSize> size;
    TextSize::Token token;
    int told = 0;
};

TEST(TextSizeTest, StartsFromAStoredStepOnlyAndWritesNothing) {
    struct Case {
        std::optional<double> stored;
        double scale;
    };
    for (const Case& c : {Case{1.3, 1.3}, Case{1.2, 1.0}, Case{std::nullopt, 1.0}, Case{0.85, 0.85},
                          Case{0.0, 1.0}}) {
        TextSizeFixture fixture(c.stored);
        EXPECT_EQ(fixture.size->scale(), c.scale) << c.stored.value_or(-1);
        EXPECT_EQ(fixture.defaults->writes, 0);
    }
}

TEST(TextSizeTest, GrowsAndShrinksByStepsAndStopsAtTheEnds) {
    struct Case {
        double from;
        bool grow;
        double to;
        bool told;
    };
    for (const Case& c : {Case{1.0, true, 1.15, true}, Case{1.5, true, 1.5, false},
                          Case{1.0, false, 0.85, true}, Case{0.85, false, 0.85, false},
                          Case{1.2, true, 1.3, true}, Case{1.2, false, 1.15, true}}) {
        TextSizeFixture fixture;
        fixture.size->setScale(c.from);
        fixture.told = 0;
        const int writes = fixture.defaults->writes;
        c.grow ? fixture.size->grow() : fixture.size->shrink();
        EXPECT_EQ(fixture.size->scale(), c.to) << c.from << (c.grow ? " grow" : " shrink");
        EXPECT_EQ(fixture.told, c.told ? 1 : 0);
        EXPECT_EQ(fixture.defaults->writes, writes + (c.told ? 1 : 0));
        EXPECT_EQ(fixture.defaults->real(TextSize::key), c.to);
    }
    TextSizeFixture ends;
    ends.size->setScale(1.5);
    EXPECT_FALSE(ends.size->canGrow());
    EXPECT_TRUE(ends.size->canShrink());
    ends.size->setScale(0.85);
    EXPECT_TRUE(ends.size->canGrow());
    EXPECT_FALSE(ends.size->canShrink());
}

TEST(TextSizeTest, AnEqualValueIsWrittenAgainButTellsNoObserver) {
    TextSizeFixture fixture(1.15);
    fixture.size->setScale(1.15);
    EXPECT_EQ(fixture.told, 0);
    EXPECT_EQ(fixture.defaults->writes, 1);
    fixture.size->reset();
    EXPECT_EQ(fixture.told, 1);
    EXPECT_EQ(fixture.defaults->writes, 2);
}

TEST(TextSizeTest, KeepsTheScaleWithinTheStepsRangeAndIgnoresNonNumbers) {
    struct Case {
        double given;
        double kept;
    };
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{0, 0.85}, Case{-2, 0.85}, Case{9, 1.5}, Case{1.2, 1.2},
                          Case{nan, 1.0}, Case{inf, 1.0}, Case{-inf, 1.0}}) {
        TextSizeFixture fixture;
        fixture.size->setScale(c.given);
        EXPECT_EQ(fixture.size->scale(), c.kept) << c.given;
        EXPECT_TRUE(std::isfinite(fixture.defaults->real(TextSize::key).value_or(1.0)));
    }
}

TEST(TextSizeTest, NamesTheSteps) {
    EXPECT_EQ(TextSize::label(0.85), "Smaller");
    EXPECT_EQ(TextSize::label(1.0), "Default");
    EXPECT_EQ(TextSize::label(1.15), "Large");
    EXPECT_EQ(TextSize::label(1.3), "Larger");
    EXPECT_EQ(TextSize::label(1.5), "Largest");
}

}  // namespace
}  // namespace tovin
