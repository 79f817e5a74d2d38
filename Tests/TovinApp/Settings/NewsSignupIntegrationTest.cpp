#include "TovinApp/Settings/NewsSignup.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "TovinUI/QtTestApp.h"

#include "Support/LoopbackServer.h"
#include "Support/ManualExecutor.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/Form/ProblemRow.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackServer;
using Phase = NewsSignupModel::Phase;

// The form over the real client, speaking to a newsletter service on the loopback interface; the
// test plays the main thread, and the requests run on threads of their own.
struct NewsFixture {
    NewsFixture() {
        defaults->set(std::string(TovinNews::baseKey), server.url("/"));
        services.news = std::make_shared<TovinNews>(defaults, TovinNews::makeClient());
        services.main = main;
        services.worker = [this](std::function<void()> job) {
            threads.emplace_back(std::move(job));
        };
        services.language = "en";
        services.version = "1.0";
    }
    ~NewsFixture() { threads.clear(); }

    // Waits for the request's outcome to come back, and applies it.
    void settle() {
        threads.clear();
        main->runReady();
    }

    LoopbackServer server;
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::vector<std::jthread> threads;
    NewsSignupModel::Services services;
};

TEST(NewsSignupTest, SignUpOutcomesGiveTheirPhasesAndTexts) {
    testing::qtTestApp();
    const struct {
        std::optional<LoopbackReply> reply;  // none: nothing listens
        Phase phase;
    } cases[] = {
        {LoopbackReply::json(R"({"ok":true,"confirm":true,"status":"pending"})"),
         NewsSignupModel::Sent{TovinNews::Status::checkInbox}},
        {LoopbackReply::json(R"({"ok":true})"), NewsSignupModel::Sent{TovinNews::Status::joined}},
        {LoopbackReply::json(R"({"ok":false,"error":"Blocked address"})"),
         NewsSignupModel::Failed{"That didn’t work. Check the address and try again."}},
        {std::nullopt,
         NewsSignupModel::Failed{"Tovin couldn’t reach the internet. Try again later."}},
    };
    for (const auto& each : cases) {
        NewsFixture fixture;
        if (each.reply) {
            fixture.server.reply("POST", "/subscribe", *each.reply);
        } else {
            fixture.defaults->set(std::string(TovinNews::baseKey),
                                  std::string("http://127.0.0.1:1/"));
        }
        NewsSignup form(TovinNews::Source::settings, true, fixture.services);
        form.field()->setText(QStringLiteral("  Ada@Example.com "));
        emit form.field()->textEdited(form.field()->text());
        EXPECT_TRUE(form.keepMePosted()->isEnabled());  // the client's check trims
        form.keepMePosted()->click();
        EXPECT_EQ(form.model().phase(), Phase(NewsSignupModel::Sending{}));
        EXPECT_FALSE(form.keepMePosted()->isEnabled());
        form.model().send();  // a second press while one runs starts nothing
        fixture.settle();
        EXPECT_EQ(form.model().phase(), each.phase);
        const bool sent = std::holds_alternative<NewsSignupModel::Sent>(each.phase);
        if (sent) {
            // The client's stored form of the address, and an empty field.
            EXPECT_EQ(form.model().joined(), std::optional<std::string>("ada@example.com"));
            EXPECT_EQ(form.joinedText()->text(), QStringLiteral("ada@example.com"));
            EXPECT_TRUE(form.field()->text().isEmpty());
            EXPECT_EQ(!form.confirmHint()->isHidden(),
                      each.phase == Phase(NewsSignupModel::Sent{TovinNews::Status::checkInbox}));
        } else {
            EXPECT_EQ(form.problemLine()->text().toStdString(),
                      std::get<NewsSignupModel::Failed>(each.phase).text);
            EXPECT_EQ(form.field()->text(), QStringLiteral("  Ada@Example.com "));
        }
        EXPECT_EQ(fixture.server.requestsFor("/subscribe").size(), each.reply ? 1u : 0u);
    }
}

TEST(NewsSignupTest, AnInvalidAddressNeverLeavesTheForm) {
    testing::qtTestApp();
    NewsFixture fixture;
    NewsSignup form(TovinNews::Source::onboarding, false, fixture.services);
    for (const char* typed : {"", "ada@localhost", "ada lovelace@example.com"}) {
        form.field()->setText(QString::fromUtf8(typed));
        emit form.field()->textEdited(form.field()->text());
        EXPECT_FALSE(form.keepMePosted()->isEnabled()) << typed;
        emit form.field()->returnPressed();
        EXPECT_EQ(form.model().phase(), Phase(NewsSignupModel::Idle{}));
    }
    EXPECT_EQ(fixture.server.requestCount(), 0u);
}

TEST(NewsSignupTest, OpensJoinedAndLeavesOrTellsTheOfflineText) {
    testing::qtTestApp();
    const struct {
        LoopbackReply reply;
        bool left;
    } cases[] = {
        {LoopbackReply::json(R"({"ok":true})"), true},
        {LoopbackReply::json(R"({"ok":false,"error":"No"})"), false},  // a refusal as well
    };
    for (const auto& each : cases) {
        NewsFixture fixture;
        fixture.defaults->set(std::string(TovinNews::joinedKey), std::string("ada@example.com"));
        fixture.server.reply("POST", "/leave", each.reply);

        NewsSignup card(TovinNews::Source::onboarding, false, fixture.services);
        EXPECT_FALSE(card.joinedView()->isHidden());
        EXPECT_TRUE(card.confirmHint()->isHidden());
        EXPECT_EQ(card.stopNews(), nullptr);  // the card offers no way to stop

        NewsSignup form(TovinNews::Source::settings, true, fixture.services);
        EXPECT_EQ(form.model().phase(), Phase(NewsSignupModel::Idle{}));
        EXPECT_FALSE(form.joinedView()->isHidden());
        form.stopNews()->click();
        EXPECT_FALSE(form.stopNews()->isEnabled());
        fixture.settle();
        if (each.left) {
            EXPECT_EQ(form.model().joined(), std::nullopt);
            EXPECT_TRUE(form.joinedView()->isHidden());
            EXPECT_FALSE(form.consentLine()->isHidden());
            EXPECT_TRUE(form.field()->text().isEmpty());
        } else {
            EXPECT_EQ(form.model().phase(),
                      Phase(NewsSignupModel::Failed{NewsSignupModel::offlineText}));
            EXPECT_FALSE(form.joinedView()->isHidden());
            EXPECT_FALSE(form.problemLine()->text().isEmpty());
        }
    }
}

TEST(NewsSignupTest, AResultAfterTheFormClosedDoesNothing) {
    NewsFixture fixture;
    fixture.server.reply("POST", "/subscribe", LoopbackReply::json(R"({"ok":true})"));
    {
        NewsSignupModel model(TovinNews::Source::settings, true, fixture.services);
        model.setEmail("ada@example.com");
        model.send();
        fixture.threads.clear();
    }
    fixture.main->runReady();
    EXPECT_EQ(fixture.services.news->joined(), std::optional<std::string>("ada@example.com"));
}

}  // namespace
}  // namespace tovin
