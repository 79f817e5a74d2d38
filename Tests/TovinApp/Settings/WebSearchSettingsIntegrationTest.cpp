#include "TovinApp/Settings/WebSearchSettings.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "SettingsFixture.h"
#include "Support/FakeSearchServices.h"
#include "TovinApp/Settings/SearchKeySheet.h"
#include "TovinDaemon/Web/WebLookup.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinUI/Form/CheckStatus.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

using test::FakeSearchServices;
using test::LoopbackReply;

// The search services as loopback stand-ins, and the settings pointed at them.
class WebSearchSettingsIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::qtTestApp();
        fixture.services.web = std::make_shared<WebContext>(
            WebPolicy{
                [](const Url& url) { return url.host() == "127.0.0.1" || WebLookup::allowed(url); },
                [](const std::string& a) {
                    return a == "127.0.0.1" || WebLookup::publicAddress(a);
                }},
            WebEndpoints{.resultsPage = services.resultsPageUrl(),
                         .resultsDomain = "duckduckgo.com",
                         .brave = services.braveUrl(),
                         .tavily = services.tavilyUrl(),
                         .exa = services.exaUrl()});
    }

    void choose(WebSearchProvider provider) {
        TovinSettings settings = fixture.store->settings();
        settings.assistant.webSearch = provider;
        fixture.store->setSettings(settings);
    }

    void servePage(const std::vector<FakeSearchServices::Item>& items) {
        services.resultsPage(
            LoopbackReply::text(FakeSearchServices::resultsPageHtml(items, "duckduckgo.com")));
    }

    FakeSearchServices services{"brave-key"};
    test::SettingsFixture fixture;
};

TEST_F(WebSearchSettingsIntegrationTest, EachProviderShowsItsKeyRowNoticeAndFooter) {
    const struct {
        WebSearchProvider provider;
        const char* picker;
        bool keyRow;
        const char* placeholder;
        const char* link;
        bool notice;
        const char* footer;
    } cases[] = {
        {WebSearchProvider::parallel, "Parallel (default)", true, "Optional",
         "Get a key at platform.parallel.ai", false,
         "Results picked for the question. Works without a key; a key gives higher limits.\n"
         "Your searches go to Parallel, with a short line from your request. Memories, files "
         "and the conversation never do. When it can\u2019t answer, DuckDuckGo does."},
        {WebSearchProvider::brave, "Brave Search", true, "Required", "Get a key at brave.com", true,
         "Brave's own index of the web. Needs a key.\nYour searches go to Brave Search, with a "
         "short line from your request. Memories, files and the conversation never do. When it "
         "can\u2019t answer, DuckDuckGo does."},
        {WebSearchProvider::tavily, "Tavily", true, "Required", "Get a key at app.tavily.com", true,
         nullptr},
        {WebSearchProvider::exa, "Exa", true, "Required", "Get a key at dashboard.exa.ai", true,
         nullptr},
        {WebSearchProvider::duckDuckGo, "DuckDuckGo", false, nullptr, nullptr, false,
         "DuckDuckGo's plain results. No key.\nYour searches go to DuckDuckGo."},
    };
    WebSearchSettings section(fixture.services);
    section.show();
    for (const auto& each : cases) {
        const std::string name(WebSearchProviders::label(each.provider));
        section.picker()->pick(section.picker()->findText(each.picker));
        EXPECT_EQ(fixture.store->settings().assistant.webSearch, each.provider) << name;
        EXPECT_EQ(section.keyRow()->isVisible(), each.keyRow) << name;
        EXPECT_EQ(section.notice()->isVisible(), each.notice) << name;
        if (each.keyRow) {
            EXPECT_EQ(section.keyField()->placeholderText(), each.placeholder) << name;
            EXPECT_EQ(section.keyField()->accessibleName().toStdString(), name + " key");
            bool found = false;
            for (const QPushButton* button : section.keyRow()->findChildren<QPushButton*>()) {
                found = found || (button->isVisible() && button->text() == each.link);
            }
            EXPECT_TRUE(found) << name;
        }
        if (each.footer != nullptr) {
            EXPECT_EQ(section.section()->footerLabel()->text(), each.footer) << name;
        }
    }
}

TEST_F(WebSearchSettingsIntegrationTest, ATrialSaysWhoAnsweredOrWhyNot) {
    WebSearchSettingsModel model(fixture.services);
    // Brave without a key: the results page answers.
    choose(WebSearchProvider::brave);
    servePage({{"Apple", "https://www.apple.com/mac/", "Mac"}});
    model.tryIt();
    EXPECT_EQ(model.check(), CheckState::checking("Searching\u2026"));
    fixture.finishChecks();
    EXPECT_EQ(model.check(), CheckState::works("Works \u00B7 DuckDuckGo"));

    // No results anywhere.
    servePage({});
    model.tryIt();
    fixture.finishChecks();
    EXPECT_EQ(model.check(), CheckState::failed("No results came back"));

    // The fallback itself fails.
    services.resultsPage(LoopbackReply::text("down", 503));
    model.tryIt();
    fixture.finishChecks();
    EXPECT_EQ(model.check(), CheckState::failed("Search didn\u2019t answer"));
}

TEST_F(WebSearchSettingsIntegrationTest, ASavedKeyTurnsTheRowAndStartsATrialWithIt) {
    services.brave(LoopbackReply::json(
        FakeSearchServices::braveBody({{"Mac", "https://www.apple.com/mac/", "Mac"}})));
    choose(WebSearchProvider::brave);
    WebSearchSettings section(fixture.services);
    section.show();

    // Blank: refused by the store, no trial, the text stays.
    section.keyField()->setText("   ");
    emit section.keyField()->textEdited("   ");
    EXPECT_TRUE(section.saveButton()->isEnabled());
    section.saveButton()->click();
    EXPECT_FALSE(WebSearchKey::exists(WebSearchProvider::brave, fixture.keychain));
    EXPECT_TRUE(fixture.jobs.empty());
    EXPECT_EQ(section.keyField()->text(), "   ");

    section.keyField()->setText(" brave-key\n");
    emit section.keyField()->textEdited(section.keyField()->text());
    emit section.keyField()->returnPressed();
    EXPECT_EQ(WebSearchKey::load(WebSearchProvider::brave, fixture.keychain), "brave-key");
    EXPECT_FALSE(section.keyField()->isVisible());
    EXPECT_FALSE(section.notice()->isVisible());
    EXPECT_EQ(section.status()->state(), CheckState::checking("Searching\u2026"));
    EXPECT_FALSE(section.searchButton()->isEnabled());
    fixture.finishChecks();
    EXPECT_EQ(section.status()->state(), CheckState::works("Works \u00B7 Brave Search"));

    // Change, cancel, then remove without a question.
    section.findChild<QPushButton*>("changeKey")->click();
    EXPECT_TRUE(section.keyField()->isVisible());
    section.model().cancelChange();
    EXPECT_FALSE(section.keyField()->isVisible());
    section.findChild<QPushButton*>("removeKey")->click();
    EXPECT_FALSE(WebSearchKey::exists(WebSearchProvider::brave, fixture.keychain));
    EXPECT_TRUE(section.keyField()->isVisible());
    EXPECT_TRUE(section.notice()->isVisible());
    EXPECT_EQ(section.status()->state(), CheckState::idle());
}

TEST_F(WebSearchSettingsIntegrationTest, TheKeySheetSaysAddOrChangeAndTellsARefusal) {
    QWidget window;
    int saved = 0;
    auto* sheet = new SearchKeySheet(
        WebSearchProvider::tavily, fixture.keychain, [&] { ++saved; }, fixture.services.openAddress,
        &window);
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    std::unique_ptr<SearchKeySheet> owned(sheet);
    sheet->show();
    EXPECT_EQ(sheet->titleLabel()->text(), "Add a Tavily Key");
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());

    // Return in a blank field saves, is refused, and says so; the sheet stays.
    QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(sheet->field(), &returnKey);
    EXPECT_EQ(sheet->problem()->text(), "Tovin couldn\u2019t save the key in your keyring.");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(saved, 0);

    sheet->field()->setText("tvly-key");
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
    QApplication::sendEvent(sheet->field(), &returnKey);
    EXPECT_EQ(saved, 1);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(WebSearchKey::load(WebSearchProvider::tavily, fixture.keychain), "tvly-key");

    SearchKeySheet again(WebSearchProvider::tavily, fixture.keychain, {}, {}, nullptr);
    EXPECT_EQ(again.titleLabel()->text(), "Change the Tavily Key");
}

}  // namespace
}  // namespace tovin
