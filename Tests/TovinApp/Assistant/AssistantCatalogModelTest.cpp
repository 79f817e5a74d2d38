#include "TovinApp/Assistant/AssistantCatalogModel.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "AssistantFixture.h"

namespace tovin {
namespace {

using Entry = AssistantCatalogModel::Entry;

// A small fixture catalogue, in the loader's order.
std::vector<Entry> catalogueFixture() {
    return {
        Entry{"anthropic/claude-sonnet-5.5", "Claude Sonnet 5.5", 3, 15, 200'000, true, true},
        Entry{"deepseek/deepseek-chat", "DeepSeek V3", 0.27, 1.1, 131'072, false, false},
        Entry{"qwen/qwen3-coder", "Qwen3 Coder", 0, 0, 262'144, false, true},
    };
}

class AssistantCatalogModelTest : public ::testing::Test {
  protected:
    AssistantCatalogModel& model() {
        if (!model_) {
            fixture.services.loadCatalogue = [this] {
                if (fails) {
                    throw std::runtime_error("no route to host");
                }
                return catalogueFixture();
            };
            model_ = std::make_unique<AssistantCatalogModel>(
                AssistantCatalogModel::fromSettings(fixture.services));
        }
        return *model_;
    }
    AssistantCatalogModel& loaded() {
        model();
        fixture.finishChecks();
        return *model_;
    }
    const AssistantSettings& assistant() { return fixture.store->settings().assistant; }
    std::vector<std::string> foundIds() {
        std::vector<std::string> ids;
        for (const Entry& entry : model().found()) {
            ids.push_back(entry.id);
        }
        return ids;
    }

    bool fails = false;
    test::AssistantFixture fixture;
    std::unique_ptr<AssistantCatalogModel> model_;
};

TEST(AssistantCatalogFormats, PricesAndSizesReadAsThePersonExpects) {
    const std::pair<double, std::string> prices[] = {
        {0, "free"}, {0.05, "$0.050"}, {0.1, "$0.10"}, {15, "$15.00"}, {-0.5, "$-0.500"}};
    for (const auto& [dollars, shown] : prices) {
        EXPECT_EQ(AssistantCatalogModel::price(dollars), shown) << dollars;
    }
    const std::pair<std::int64_t, std::string> sizes[] = {
        {8'192, "8k"}, {999'999, "999k"}, {131'072, "131k"}, {1'048'576, "1M"}, {2'000'000, "2M"}};
    for (const auto& [tokens, shown] : sizes) {
        EXPECT_EQ(AssistantCatalogModel::size(tokens), shown) << tokens;
    }
    EXPECT_EQ(AssistantCatalogModel::detail(catalogueFixture()[0]),
              "anthropic/claude-sonnet-5.5 \u00B7 $3.00 in, $15.00 out \u00B7 reads 200k");
}

TEST_F(AssistantCatalogModelTest, LoadsOnceAndCountsTheWholeList) {
    EXPECT_TRUE(model().loading());
    EXPECT_EQ(model().footer().substr(0, 2), "0 ");
    fixture.finishChecks();
    EXPECT_FALSE(model().loading());
    EXPECT_EQ(model().problem(), std::nullopt);
    model().setSearch("qwen");
    EXPECT_EQ(model().footer(),
              "3 assistants that can use Tovin\u2019s tools. Prices in US dollars per million "
              "words read and written.");
    EXPECT_TRUE(fixture.jobs.empty());
}

TEST_F(AssistantCatalogModelTest, AFailedLoadSaysToCheckTheConnection) {
    fails = true;
    loaded();
    EXPECT_FALSE(model().loading());
    EXPECT_EQ(model().problem(), "Check the connection and try again.");
    EXPECT_TRUE(model().entries().empty());
}

TEST_F(AssistantCatalogModelTest, SearchesNamesThenIdsIgnoringCaseAndOuterSpaces) {
    loaded();
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"   ", {"anthropic/claude-sonnet-5.5", "deepseek/deepseek-chat", "qwen/qwen3-coder"}},
        {"  claude ", {"anthropic/claude-sonnet-5.5"}},
        {"DEEPSEEK v3", {"deepseek/deepseek-chat"}},
        {"anthropic/", {"anthropic/claude-sonnet-5.5"}},  // only in the id
        {"gemini", {}},
    };
    for (const auto& [search, ids] : cases) {
        model().setSearch(search);
        EXPECT_EQ(foundIds(), ids) << '"' << search << '"';
    }
}

TEST_F(AssistantCatalogModelTest, RowActionsEditTheRecordButNotTheServiceOrProvider) {
    fixture.editAssistant([](AssistantSettings& a) {
        a.provider = AssistantSettings::Provider::local;
        a.service = OnlineService::openRouter;
        a.model = "";
    });
    loaded();
    const std::vector<Entry> entries = catalogueFixture();
    // An empty id means the router's default, which is in use.
    EXPECT_TRUE(model().inUse(entries[0]));
    EXPECT_FALSE(model().inUse(entries[1]));

    model().useForTasks(entries[1]);
    EXPECT_EQ(assistant().model, "deepseek/deepseek-chat");
    EXPECT_TRUE(model().inUse(entries[1]));
    EXPECT_EQ(assistant().provider, AssistantSettings::Provider::local);
    EXPECT_EQ(assistant().service, OnlineService::openRouter);

    ASSERT_EQ(assistant().browsing, AssistantSettings::BrowsingDecider::fast);
    std::vector<std::pair<AssistantSettings::BrowsingDecider, std::string>> seen;
    const auto token = fixture.store->observe(PrototypeStore::Field::settings, [&] {
        seen.emplace_back(assistant().browsing, assistant().browsingModel);
    });
    model().useForBrowserSteps(entries[2]);
    EXPECT_EQ(seen, (std::vector<std::pair<AssistantSettings::BrowsingDecider, std::string>>{
                        {AssistantSettings::BrowsingDecider::other, ""},
                        {AssistantSettings::BrowsingDecider::other, "qwen/qwen3-coder"}}));
    EXPECT_EQ(assistant().browsing, AssistantSettings::BrowsingDecider::other);
    EXPECT_EQ(assistant().browsingModel, "qwen/qwen3-coder");
}

TEST_F(AssistantCatalogModelTest, AtMostThreeBackupsAndNoneTwice) {
    loaded();
    const Entry entry = catalogueFixture()[2];
    fixture.editAssistant([](AssistantSettings& a) { a.fallbacks = {"a/1"}; });
    model().addBackup(entry);
    model().addBackup(entry);
    EXPECT_EQ(assistant().fallbacks, (std::vector<std::string>{"a/1", "qwen/qwen3-coder"}));
    EXPECT_TRUE(model().canAddBackup());
    fixture.editAssistant([](AssistantSettings& a) { a.fallbacks = {"a/1", "a/2", "a/3"}; });
    EXPECT_FALSE(model().canAddBackup());
    model().addBackup(entry);
    EXPECT_EQ(assistant().fallbacks.size(), 3U);
}

}  // namespace
}  // namespace tovin
