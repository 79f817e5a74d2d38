#include <gtest/gtest.h>

#include <unordered_set>

#include "Support/FakeBrowserTab.h"
#include "TovinCore/Browsing/BrowseGoal.h"
#include "TovinCore/Browsing/BrowserTab.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

Url url(std::string_view text) {
    return *Url::parse(text);
}

TEST(BrowseGoalTest, WritesStartOnlyWhenPresent) {
    const BrowseGoal plain{"cheapest train to Florence"};
    EXPECT_EQ(encodeJson(plain), parseJson(R"({"goal":"cheapest train to Florence"})"));
    EXPECT_EQ(decodeJsonText<BrowseGoal>(R"({"goal":"cheapest train to Florence","start":null})"),
              plain);

    const BrowseGoal started{"g", url("https://trains.example/search?q=a%20b")};
    EXPECT_EQ(decodeJson<BrowseGoal>(encodeJson(started)), started);
    EXPECT_THROW(decodeJsonText<BrowseGoal>(R"({"start":"https://a.example"})"), DecodingError);
    EXPECT_THROW(decodeJsonText<BrowseGoal>(R"({"goal":"g","start":"not a url"})"), DecodingError);
}

TEST(BrowseGoalTest, EqualGoalsHashAlike) {
    const BrowseGoal a{"g", url("https://a.example")};
    const BrowseGoal b{"g", url("https://a.example")};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<BrowseGoal>{}(a), std::hash<BrowseGoal>{}(b));
    EXPECT_NE(a, BrowseGoal{"g"});
    EXPECT_EQ((std::unordered_set<BrowseGoal>{a, b, BrowseGoal{"g"}}.size()), 2u);
}

TEST(BrowseControlTest, KindsAreNamedExactly) {
    using Kind = BrowseControl::Kind;
    const std::vector<std::pair<std::string, Kind>> named = {
        {"click", Kind::click},   {"fill", Kind::fill}, {"select", Kind::select},
        {"scroll", Kind::scroll}, {"wait", Kind::wait}, {"key", Kind::key},
        {"back", Kind::back}};
    for (const auto& [name, kind] : named) {
        EXPECT_EQ(BrowseControl::kindNamed(name), kind) << name;
        EXPECT_EQ(BrowseControl::kindName(kind), name);
    }
    for (const std::string name : {"hover", "Click", "", "click "}) {
        EXPECT_FALSE(BrowseControl::kindNamed(name).has_value()) << name;
    }
}

TEST(BrowsePageTest, HasSignInWhenAnyFieldIsSecure) {
    EXPECT_FALSE(BrowsePage{}.hasSignIn());
    EXPECT_TRUE((BrowsePage{.fields = {{"Password", false, true}}}.hasSignIn()));
    EXPECT_FALSE((BrowsePage{.fields = {{"Search", true, false}}}.hasSignIn()));
}

TEST(BrowserTabTest, ATabWithoutPicturesAnswersNothing) {
    struct PlainTab : BrowserTab {
        void navigate(const Url&, std::stop_token) override {}
        BrowsePage observe(std::stop_token) override { return {}; }
        bool isFresh(const BrowsePage&, const BrowseControl*, std::stop_token) override {
            return true;
        }
        void perform(const BrowseControl&, const BrowsePage&, const std::optional<std::string>&,
                     std::stop_token) override {}
    } tab;
    EXPECT_FALSE(tab.screenshot({}).has_value());
}

// The fake stands in for real tabs in the loop tests, so it must keep the tab's contract.
TEST(FakeBrowserTabTest, KeepsTheFreshnessContract) {
    const BrowseControl button{.id = "b1", .kind = BrowseControl::Kind::click, .node = 4};
    const BrowseControl scroll{.id = "s", .kind = BrowseControl::Kind::scroll, .delta = 400};
    const BrowsePage before{.url = "https://a.example", .marker = "m1", .guards = {{4, "g1"}}};
    BrowsePage after = before;
    after.marker = "m2";  // something else on the page changed; the button did not

    test::FakeBrowserTab tab(before);
    tab.thenShow(after);
    const BrowsePage seen = tab.observe({});
    EXPECT_TRUE(tab.isFresh(seen, nullptr, {}));
    tab.perform(scroll, seen, std::nullopt, {});
    EXPECT_FALSE(tab.isFresh(seen, nullptr, {}));
    EXPECT_FALSE(tab.isFresh(seen, &scroll, {}));
    EXPECT_TRUE(tab.isFresh(seen, &button, {}));
    tab.perform(button, seen, std::nullopt, {});

    tab.show(BrowsePage{.marker = "m3", .guards = {{4, "g2"}}});
    try {
        tab.perform(button, seen, std::nullopt, {});
        ADD_FAILURE() << "acted on a changed element";
    } catch (const BrowseError& error) {
        EXPECT_EQ(error.kind(), BrowseError::Kind::stale);
    }
    EXPECT_EQ(tab.calls().back().kind, test::FakeBrowserTab::Call::Kind::perform);
    EXPECT_EQ(tab.calls().back().control, button);
}

TEST(FakeBrowserTabTest, NavigatesToScriptedPagesAndFailsAsScripted) {
    test::FakeBrowserTab tab;
    tab.script("https://a.example/", BrowsePage{.url = "https://a.example/", .title = "A"});
    tab.failNavigate(BrowseError::Kind::noBrowser);
    EXPECT_THROW(tab.navigate(url("https://a.example/"), {}), BrowseError);
    tab.navigate(url("https://a.example/"), {});
    EXPECT_EQ(tab.observe({}).title, "A");
    tab.navigate(url("https://b.example/"), {});
    EXPECT_EQ(tab.observe({}).url, "https://b.example/");

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(tab.observe(stop.get_token()), Cancelled);
    EXPECT_FALSE(tab.screenshot({}).has_value());
    tab.offerPicture(Bytes{0x89, 0x50});
    EXPECT_EQ(tab.screenshot({}), (Bytes{0x89, 0x50}));
}

}  // namespace
}  // namespace tovin
