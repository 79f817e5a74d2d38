#include "TovinApp/Settings/MemorySettingsView.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "SettingsFixture.h"
#include "Support/LoopbackPort.h"
#include "Support/LoopbackServer.h"
#include "TovinApp/Settings/MemoryKey.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinUI/Form/CheckStatus.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackServer;

// A Qdrant stand-in over https, and the settings around it pointed at it.
class MemorySettingsIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::qtTestApp();
        HttpClient::Options options;
        options.extraTrustedCertificatePem = qdrant.certificatePem();
        options.noProxy = true;
        fixture.services.qdrantClient = std::make_shared<HttpClient>(options);
        useQdrant(qdrant.url(""));
    }

    void useQdrant(const std::string& server) {
        TovinSettings settings = fixture.store->settings();
        settings.memory.place = MemorySettings::Place::qdrant;
        settings.memory.server = server;
        fixture.store->setSettings(settings);
    }

    CheckState checkNow(MemorySettingsModel& model) {
        model.runCheck();
        fixture.finishChecks();
        return model.check();
    }

    LoopbackServer qdrant{LoopbackServer::Options{.tls = true}};
    test::SettingsFixture fixture;
};

TEST_F(MemorySettingsIntegrationTest, EachAnswerOfTheServerHasItsSentence) {
    MemorySettingsModel model(fixture.services);
    const struct {
        int status;
        const char* shown;
    } answers[] = {
        {200, "Works"},
        {401, "The key isn\u2019t valid"},
        {403, "The key isn\u2019t valid"},
        {404, "The server answered 404"},
        {500, "The server answered 500"},
    };
    for (const auto& each : answers) {
        qdrant.reply("GET", "/collections", LoopbackReply::json("{}", each.status));
        const CheckState outcome = checkNow(model);
        EXPECT_EQ(outcome.text, each.shown) << each.status;
        EXPECT_EQ(outcome.kind,
                  each.status == 200 ? CheckState::Kind::works : CheckState::Kind::failed);
    }
    const auto refusing = test::LoopbackPort::refusing();
    const std::string closed = "https://127.0.0.1:" + std::to_string(refusing.port());
    const struct {
        std::string server;
        const char* shown;
    } addresses[] = {
        {"", "That address isn\u2019t valid"},
        {"  \t ", "That address isn\u2019t valid"},
        {"https://exa mple.com", "That address isn\u2019t valid"},
        {qdrant.url("").replace(0, 5, "http"), "Use an https address"},
        {"qdrant.example.com:6333", "Use an https address"},
        {"qdrant.example.com", "Use an https address"},
        {closed, "Couldn\u2019t reach the server"},
    };
    const std::size_t before = qdrant.requestCount();
    for (const auto& each : addresses) {
        useQdrant(each.server);
        EXPECT_EQ(checkNow(model), CheckState::failed(each.shown)) << each.server;
    }
    EXPECT_EQ(qdrant.requestCount(), before);
}

TEST_F(MemorySettingsIntegrationTest, ASavedKeyIsTrimmedSentAndCheckedAtOnce) {
    qdrant.reply("GET", "/collections", LoopbackReply::json(R"({"result":{}})"));
    MemorySettingsView view(fixture.services);
    EXPECT_FALSE(view.model().hasKey());
    EXPECT_TRUE(view.keyField()->isVisibleTo(&view));

    // Only white space: nothing stored, nothing sent, the text stays.
    view.keyField()->setText(" \n ");
    emit view.keyField()->textEdited(view.keyField()->text());
    emit view.keyField()->returnPressed();
    EXPECT_FALSE(MemoryKey::load(fixture.secrets));
    EXPECT_EQ(view.model().key(), " \n ");
    EXPECT_TRUE(fixture.jobs.empty());

    view.keyField()->setText("  qd-secret\n");
    emit view.keyField()->textEdited(view.keyField()->text());
    emit view.keyField()->returnPressed();
    EXPECT_EQ(MemoryKey::load(fixture.secrets), "qd-secret");
    EXPECT_TRUE(view.model().hasKey());
    EXPECT_FALSE(view.keyField()->isVisibleTo(&view));
    EXPECT_EQ(view.status()->state(), CheckState::checking("Checking\u2026"));
    EXPECT_FALSE(view.checkButton()->isEnabled());
    EXPECT_EQ(fixture.store->keyVersion(), 1);

    fixture.finishChecks();
    EXPECT_EQ(view.status()->state(), CheckState::works("Works"));
    ASSERT_EQ(qdrant.requestsFor("/collections").size(), 1u);
    EXPECT_EQ(qdrant.requestsFor("/collections")[0].headers.value("api-key"), "qd-secret");

    view.findChild<QPushButton*>("removeKey")->click();
    EXPECT_FALSE(MemoryKey::load(fixture.secrets));
    EXPECT_TRUE(view.keyField()->isVisibleTo(&view));
    EXPECT_EQ(view.status()->state(), CheckState::works("Works"));  // a check result stays
    checkNow(view.model());
    EXPECT_FALSE(qdrant.requestsFor("/collections").back().headers.value("api-key"));
}

TEST_F(MemorySettingsIntegrationTest, AKeyTheKeyringRefusesStaysTypedAndIsNotChecked) {
    fixture.secretStore->setFailAdds(true);
    MemorySettingsModel model(fixture.services);
    model.setKey("qd-secret");
    model.saveKey();
    EXPECT_FALSE(model.hasKey());
    EXPECT_EQ(model.key(), "qd-secret");
    EXPECT_EQ(model.keyProblem(), "Tovin couldn\u2019t save the key in your keyring.");
    EXPECT_EQ(model.check(), CheckState::idle());
    EXPECT_TRUE(fixture.jobs.empty());
    // Opened again, the page does not claim a key the keyring does not hold.
    EXPECT_FALSE(MemorySettingsModel(fixture.services).hasKey());
}

TEST_F(MemorySettingsIntegrationTest, TheCheckThatEndsLastSetsTheStatusAndALateOneFindsNoPage) {
    qdrant.reply("GET", "/collections", LoopbackReply::json("{}", 404));
    {
        MemorySettingsModel model(fixture.services);
        model.runCheck();
        qdrant.reply("GET", "/collections", LoopbackReply::json("{}"));
        model.runCheck();
        ASSERT_EQ(fixture.jobs.size(), 2u);
        // The second ends first (the server answers its requests in arrival order), then the
        // first, which decides.
        auto first = std::move(fixture.jobs.front());
        fixture.jobs.pop_front();
        fixture.finishChecks();
        EXPECT_EQ(model.check(), CheckState::failed("The server answered 404"));
        first();
        fixture.main->runReady();
        EXPECT_EQ(model.check(), CheckState::works("Works"));

        model.runCheck();
    }
    fixture.finishChecks();  // the page is gone: nothing to set, nothing breaks
}

TEST_F(MemorySettingsIntegrationTest, MemoryOffHidesTheServerAndForgettingEmptiesTheList) {
    fixture.store->setMemories({});
    MemorySettingsView view(fixture.services);
    view.show();
    EXPECT_TRUE(view.model().showsServer());
    view.model().setEnabled(false);
    EXPECT_FALSE(view.model().showsServer());
    EXPECT_FALSE(view.model().placeEnabled());
    EXPECT_FALSE(view.serverField()->isVisible());
    view.model().setEnabled(true);
    EXPECT_EQ(view.serverField()->text().toStdString(), qdrant.url(""));

    EXPECT_EQ(view.findChild<QPushButton*>("forgetEverything"), nullptr);
    std::vector<MemoryItem> facts(3);
    for (std::size_t i = 0; i < facts.size(); ++i) {
        facts[i].id = Uuid::random();
        facts[i].text = "<b>fact</b> " + std::to_string(i);
    }
    fixture.store->setMemories(facts);
    view.model().forget(facts[1].id);
    EXPECT_EQ(fixture.store->memories().size(), 2u);

    view.findChild<QPushButton*>("forgetEverything")->click();
    QApplication::processEvents();
    ASSERT_NE(view.confirmation(), nullptr);
    view.confirmation()->findChild<QPushButton*>("forgetConfirmed")->click();
    QApplication::processEvents();
    EXPECT_TRUE(fixture.store->memories().empty());
    EXPECT_EQ(view.findChild<QPushButton*>("forgetEverything"), nullptr);

    for (QPushButton* button : view.findChildren<QPushButton*>()) {
        if (button->text() == "Show Memories\u2026") {
            button->click();
        }
    }
    EXPECT_EQ(fixture.windows, std::vector<std::string>{"memory"});
}

}  // namespace
}  // namespace tovin
