#include "TovinMac/Window/HelpRow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinMac/Store/PrototypeStore.h"
#include "TovinMac/Window/MainWindow.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

struct HelpRowFixture {
    explicit HelpRowFixture(HelpRequest help)
        : task(Uuid::random(), "Pay the bill", "Pay the bill", TaskState::needsYou, "Needs you", {},
               std::move(help), {}, Date(800'000'000), std::nullopt) {
        testing::qtTestApp();
        PrototypeStore::Services services;
        services.backend = backend;
        services.main = main;
        services.defaults = std::make_shared<MemoryUserDefaults>();
        store = std::make_unique<PrototypeStore>(std::vector<TovinTask>{task},
                                                 std::vector<Routine>{}, std::move(services));
        store->setSelection(SidebarItem::task(task.id()));
        window = std::make_unique<MainWindow>(*store, [](const std::string&) {});
    }

    HelpRow* row() const { return window->findChild<HelpRow*>("helpRow"); }
    QPushButton* button(const char* name) const {
        return row() != nullptr ? row()->findChild<QPushButton*>(name) : nullptr;
    }

    TovinTask task;
    std::shared_ptr<FakeTaskBackend> backend = std::make_shared<FakeTaskBackend>();
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::unique_ptr<PrototypeStore> store;
    std::unique_ptr<MainWindow> window;
};

TEST(HelpRowTest, ASignInPassesTheCredentialsOnAndKeepsWhatIsTypedAcrossUpdates) {
    HelpRowFixture fixture(HelpRequest::login("Voltia Energia", "127.0.0.1"));
    HelpRow* row = fixture.row();
    ASSERT_NE(row, nullptr);
    const auto labels = row->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front()->text().toStdString(), "Sign in to Voltia Energia (127.0.0.1)");
    auto* user = row->findChild<QLineEdit*>("helpUser");
    auto* password = row->findChild<QLineEdit*>("helpPassword");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    user->setText("anna.rossi@mail.example");

    // A new step of the same waiting task leaves the row (and the typed name) as it was.
    TovinTask later = fixture.task;
    later.status = "Still waiting";
    fixture.store->receive(later);
    fixture.main->advance(PrototypeStore::gatherFor);
    EXPECT_EQ(fixture.row(), row);
    EXPECT_EQ(user->text(), "anna.rossi@mail.example");

    password->setText("voltia-2026");
    fixture.button("helpSignIn")->click();
    EXPECT_TRUE(password->text().isEmpty());
    fixture.store->settleRequests();
    const auto calls = fixture.backend->calls("signIn");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"anna.rossi@mail.example", "voltia-2026"}));
}

TEST(HelpRowTest, AnApprovalAndAChoiceAnswerThroughTheStore) {
    Approval approval;
    approval.id = Uuid::random();
    approval.kind = Approval::Kind::buy;
    approval.summary = "Place order on 127.0.0.1";
    approval.details = {"Monitor 27\" 4K", "Total 289 EUR"};
    {
        HelpRowFixture fixture(HelpRequest::approval(approval));
        ASSERT_NE(fixture.button("helpDecline"), nullptr);
        fixture.button("helpApprove")->click();
        fixture.store->settleRequests();
        const auto calls = fixture.backend->calls("answer");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].answer, ApprovalAnswer::approvedByClick());
    }
    {
        HelpRowFixture fixture(HelpRequest::approval(approval));
        fixture.button("helpDecline")->click();
        fixture.store->settleRequests();
        const auto calls = fixture.backend->calls("answer");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].answer, ApprovalAnswer::declined());
    }
    HelpRowFixture fixture(HelpRequest::choice("Which shop?", {"Shop A", "Shop C"}));
    const auto options = fixture.row()->findChildren<QPushButton*>("helpOption");
    ASSERT_EQ(options.size(), 2);
    options[1]->click();
    fixture.store->settleRequests();
    const auto calls = fixture.backend->calls("reply");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"Which shop?", "Shop C"}));
}

}  // namespace
}  // namespace tovin
