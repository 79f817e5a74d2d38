// The demo through the window, with the main window's task page answering the tasks' help
// requests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "DemoRunWindow.h"
#include "TovinUI/HelpCards/ApprovalCard.h"
#include "TovinUI/HelpCards/DecisionCard.h"
#include "TovinUI/HelpCards/LoginCard.h"

namespace tovin {
namespace {

class TaskPageDemoRunIntegrationTest : public test::DemoRunWindow {};

TEST_F(TaskPageDemoRunIntegrationTest, TheSignInCardSentWithReturnEndsWithTheSeptemberBill) {
    const std::filesystem::path accounting = AppPaths::current().home() / "Accounting";
    std::filesystem::create_directories(accounting);
    const Uuid id = start("Download my last electricity bill into Accounting",
                          Url::fromFilePath(accounting.string() + "/"));
    LoginCard* card = helpCard<LoginCard>();
    ASSERT_NE(card, nullptr);
    card->usernameField()->setText("anna.rossi@mail.example");
    card->passwordField()->setText("voltia-2026");
    QApplication::setActiveWindow(window.get());
    card->passwordField()->setFocus();
    test::pressKey(card->passwordField(), Qt::Key_Return);
    waitUntil("the end", [&] { return ended(id); });
    const TovinTask done = task(id);
    ASSERT_EQ(done.state, TaskState::done) << describe();
    EXPECT_NE(done.status.find("September"), std::string::npos) << done.status;
    EXPECT_EQ(sites.state()["signIns"].size(), 1u);
    // The page shows the reply whole, at the end of the conversation.
    EXPECT_EQ(window->taskPage()->task()->id(), id);
}

TEST_F(TaskPageDemoRunIntegrationTest, ApproveOnTheCardPlacesOneOrder) {
    const Uuid id = start("Order the cheapest 27 inch 4K monitor from shop C");
    ApprovalCard* card = helpCard<ApprovalCard>();
    ASSERT_NE(card, nullptr);
    QPushButton* approve = card->approveButton();
    EXPECT_EQ(store().visibleApproval(), id);
    EXPECT_TRUE(sites.state()["orders"].empty());
    approve->click();
    waitUntil("the end", [&] { return ended(id); });
    EXPECT_EQ(task(id).state, TaskState::done) << describe();
    EXPECT_EQ(sites.state()["orders"].size(), 1u) << describe();
    EXPECT_EQ(store().visibleApproval(), std::nullopt);
}

TEST_F(TaskPageDemoRunIntegrationTest, DeclineOnTheCardOrdersNothingAndKeepsTheDecision) {
    const Uuid id = start("Order the cheapest 27 inch 4K monitor from shop C");
    ApprovalCard* card = helpCard<ApprovalCard>();
    ASSERT_NE(card, nullptr);
    card->declineButton()->click();
    waitUntil("the end", [&] { return ended(id); });
    EXPECT_TRUE(sites.state()["orders"].empty()) << describe();
    bool declinedEntry = false;
    for (QWidget* view : window->taskPage()->entryViews()) {
        const auto* decision = dynamic_cast<DecisionCard*>(view);
        declinedEntry = declinedEntry || (decision != nullptr && !decision->decision().approved);
    }
    EXPECT_TRUE(declinedEntry) << describe();
}

}  // namespace
}  // namespace tovin
