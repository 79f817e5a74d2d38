// The help cards fed the sample store's own requests: its send approval, its choice and the
// sign-in of its scripted run, answered through the store as the task page will answer them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/HelpCards/ApprovalCard.h"
#include "TovinUI/HelpCards/ChoiceCard.h"
#include "TovinUI/HelpCards/LoginCard.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

template <class Help>
const Help* sampleHelp() {
    for (const TovinTask& task : PrototypeStore::sampleTasks()) {
        if (task.help) {
            if (const Help* found = task.help->as<Help>()) {
                return found;
            }
        }
    }
    return nullptr;
}

TEST(HelpCardsSampleTest, TheSampleSendApprovalNamesItsRecipientOnceAndOffersNoStandingYes) {
    testing::qtTestApp();
    const auto* needed = sampleHelp<HelpRequest::ApprovalNeeded>();
    ASSERT_NE(needed, nullptr);
    int approved = 0;
    int declined = 0;
    const ApprovalCard card(
        needed->approval, std::string("Accounting"), [&approved] { ++approved; },
        [&declined] { ++declined; }, [] {});
    ASSERT_TRUE(card.destination());
    EXPECT_EQ(card.destination()->source, DecisionDestination::Source::approval);
    EXPECT_EQ(card.destination()->name, "marta.bellini@studio-bellini.example");
    EXPECT_EQ(card.detailLabels().size(), needed->approval.details.size() - 1);
    for (const QLabel* line : card.detailLabels()) {
        EXPECT_FALSE(line->text().startsWith(QStringLiteral("To:"), Qt::CaseInsensitive));
    }
    EXPECT_EQ(card.alwaysButton(), nullptr);
    EXPECT_EQ(card.declineButton()->text(), "Don’t send");
    card.approveButton()->click();
    card.declineButton()->click();
    EXPECT_EQ(approved, 1);
    EXPECT_EQ(declined, 1);
}

TEST(HelpCardsSampleTest, TheSampleChoiceSendsTheTitleOfTheOptionPicked) {
    testing::qtTestApp();
    const auto* choice = sampleHelp<HelpRequest::Choice>();
    ASSERT_NE(choice, nullptr);
    std::vector<std::string> answers;
    const ChoiceCard card(choice->question, choice->options,
                          [&answers](const std::string& answer) { answers.push_back(answer); });
    ASSERT_EQ(card.rows().size(), choice->options.size());
    for (const ChoiceRow* row : card.rows()) {
        EXPECT_NE(row->detailLabel(), nullptr) << "every sample option explains itself";
    }
    card.rows()[0]->click();
    EXPECT_EQ(answers, std::vector<std::string>{"Connect Gmail"});
}

TEST(HelpCardsSampleTest, TheScriptedRunsSignInIsAnsweredFromItsCard) {
    testing::qtTestApp();
    auto main = std::make_shared<test::ManualExecutor>();
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store(PrototypeStore::sampleTasks(), {}, std::move(services));
    store.start("Get my last invoice from telvio please");
    const Uuid id = *store.selectedTaskID();
    main->advance(PrototypeStore::simulatedStep);
    const std::optional<TovinTask> waiting = store.task(id);
    ASSERT_TRUE(waiting && waiting->help);
    const auto* login = waiting->help->as<HelpRequest::Login>();
    ASSERT_NE(login, nullptr);

    LoginCard card(*login, [&store, id](const std::string& user, const std::string& password) {
        store.signIn(id, user, password);
    });
    EXPECT_EQ(card.titleLabel()->text(), "Sign in to Telvio");
    card.usernameField()->setText(QStringLiteral("sam@telvio.example"));
    card.passwordField()->setText(QStringLiteral("telvio-2026"));
    card.signInButton()->click();
    EXPECT_TRUE(card.passwordField()->text().isEmpty());
    main->advance(PrototypeStore::helpPoll);
    EXPECT_FALSE(store.task(id)->help) << "the sign-in answered the request";
    EXPECT_EQ(store.task(id)->status, "Signing in to Telvio");
}

}  // namespace
}  // namespace tovin
