// The demo through the window, with the main window's task page answering the tasks' help
// requests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>

#include "DemoRunWindow.h"
#include "Support/Fixtures.h"
#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"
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

// A booking on pages of the test's own, through the window: the review's "Submit your details"
// declined on its card, the task ends not finished, the planner's answer under the notice that
// names the step. Its picture is left beside the build for a reviewer.
class TaskPageFixtureRunIntegrationTest : public test::DemoRunWindow {
  protected:
    TaskPageFixtureRunIntegrationTest() {
        for (const char* name : {"Booking.html", "BookingReview.html", "BookingDone.html"}) {
            test::LoopbackReply page =
                test::LoopbackReply::text(test::fixture(std::string("Support/Pages/") + name));
            page.contentType = "text/html; charset=utf-8";
            pages.reply("GET", std::string("/") + name, page);
        }
        const nlohmann::json steps = nlohmann::json::array(
            {nlohmann::json{{"action", {{"open", pages.url("/Booking.html")}}},
                            {"status", "Opening the booking page"}}
                 .dump(),
             R"({"action":{"fill":{"{{find:Full name}}":"Ada Lovelace","{{find:Email}}":)"
             R"("ada@example.com","{{find:Night of stay}}":"15 January 2027"}},)"
             R"("status":"Filling in the guest"})",
             R"({"action":{"click":"{{find:Review booking}}"},"status":"Reviewing the booking"})",
             R"({"action":{"click":"{{find:Submit your details}}"},"status":"Sending the booking"})",
             R"({"done":"Your booking reference is HI-4821."})",
             R"({"done":"Your booking reference is HI-4821."})"});
        std::ofstream(scripts.path() / "booking.json")
            << nlohmann::json{{"match", "Book a room at the Harbour Inn"}, {"steps", steps}}.dump();
    }
    std::string scriptsFolder() const override { return scripts.path().string(); }

    test::LoopbackServer pages;
    test::TempDir scripts;
};

TEST_F(TaskPageFixtureRunIntegrationTest, ADeclinedReviewEndsNotFinishedUnderANoticeNamingIt) {
    const Uuid id = start("Book a room at the Harbour Inn for 15 January 2027");
    ApprovalCard* card = helpCard<ApprovalCard>();
    ASSERT_NE(card, nullptr);
    card->declineButton()->click();
    waitUntil("the end", [&] { return ended(id); });
    const TovinTask ended = task(id);
    EXPECT_EQ(ended.state, TaskState::failed) << describe();
    EXPECT_TRUE(ended.status.starts_with(
        "Not done: you said no to \u201CSending the booking\u201D, so it didn\u2019t happen."))
        << ended.status;
    EXPECT_NE(ended.status.find("Your booking reference is HI-4821."), std::string::npos);
    EXPECT_TRUE(pages.requestsFor("/BookingDone.html").empty());

    for (int i = 0; i < 20; ++i) {
        main->advance(std::chrono::milliseconds(50));
        QApplication::processEvents();
    }
    const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().toImage().save(folder + "/task-page-declined-booking.png"));
}

// Two pages of the test's own through the window, with scripted replies: a checkout whose card
// form is a payment provider's frame on another host (its "Pay" asked as a buy of what the shop's
// page shows, and declined), and a results list that moves under the pointer (the click that
// would have pressed another hotel fails, the planner looks again, and the same click books the
// hotel it named). Their pictures, at the two smallest window sizes, are left beside the build.
class TaskPageHandsRunIntegrationTest : public test::DemoRunWindow {
  protected:
    TaskPageHandsRunIntegrationTest() {
        for (const char* name :
             {"Checkout.html", "CardFrame.html", "CardPaid.html", "MovingList.html"}) {
            test::LoopbackReply page =
                test::LoopbackReply::text(test::fixture(std::string("Support/Pages/") + name));
            page.contentType = "text/html; charset=utf-8";
            shop.reply("GET", std::string("/") + name, page);
            provider.reply("GET", std::string("/") + name, page);
        }
        const std::string frame =
            "http://localhost:" + std::to_string(provider.port()) + "/CardFrame.html";
        const auto script = [&](const char* file, const char* match, nlohmann::json steps) {
            std::ofstream(scripts.path() / file)
                << nlohmann::json{{"match", match}, {"steps", std::move(steps)}}.dump();
        };
        script("checkout.json", "Pay for my train ticket",
               nlohmann::json::array(
                   {nlohmann::json{
                        {"action", {{"open", shop.url("/Checkout.html") + "?frame=" + frame}}},
                        {"status", "Opening the checkout"}}
                        .dump(),
                    R"({"action":{"fill":{"{{find:Card number}}":"4111 1111 1111 1111",)"
                    R"("{{find:Security code}}":"123"}},"status":"Entering the card"})",
                    R"({"action":{"click":"Pay"},"status":"Paying for the ticket"})",
                    R"({"done":"Paid \u20AC 19.90 for the 07:55 train."})",
                    R"({"done":"Paid \u20AC 19.90 for the 07:55 train."})"}));
        const std::string select =
            R"({"action":{"click":"Select","near":"Hotel Aurora"},"status":"Choosing Hotel Aurora"})";
        script("hotel.json", "Book Hotel Aurora",
               nlohmann::json::array(
                   {nlohmann::json{{"action", {{"open", shop.url("/MovingList.html")}}},
                                   {"status", "Opening the hotels"}}
                        .dump(),
                    select, select, R"({"done":"Selected Hotel Aurora."})",
                    R"({"done":"Selected Hotel Aurora."})"}));
    }
    std::string scriptsFolder() const override { return scripts.path().string(); }
    bool servesDemoSites() const override { return false; }

    void pictures(const std::string& name) {
        for (const auto& [width, height] : {std::pair{1024, 600}, std::pair{1440, 900}}) {
            window->resize(width, height);
            for (int i = 0; i < 20; ++i) {
                main->advance(std::chrono::milliseconds(50));
                QApplication::processEvents();
            }
            const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
            QDir().mkpath(folder);
            EXPECT_TRUE(window->grab().toImage().save(
                folder + QString::fromStdString("/" + name + "-" + std::to_string(width) + "x" +
                                                std::to_string(height) + ".png")));
        }
    }

    test::LoopbackServer shop;
    test::LoopbackServer provider;
    test::TempDir scripts;
};

TEST_F(TaskPageHandsRunIntegrationTest, APayInAProvidersFrameIsAskedAsABuyAndADeclinePaysNothing) {
    const Uuid id = start("Pay for my train ticket to Florence");
    ApprovalCard* card = helpCard<ApprovalCard>();
    ASSERT_NE(card, nullptr);
    std::vector<std::string> details;
    for (const QLabel* label : card->detailLabels()) {
        details.push_back(label->text().toStdString());
    }
    // The card frame is the provider's: the card says where the card number goes.
    EXPECT_EQ(details,
              (std::vector<std::string>{
                  "Button: Pay", "Amount: \u20AC 19.90", "For: Rome \u2192 Florence 07:55",
                  "Card details go to: http://localhost:" + std::to_string(provider.port())}))
        << describe();
    pictures("hands-run-checkout-card");
    card->declineButton()->click();
    waitUntil("the end", [&] { return ended(id); });
    const TovinTask ended = task(id);
    EXPECT_EQ(ended.state, TaskState::failed) << describe();
    EXPECT_TRUE(ended.status.starts_with(
        "Not done: you said no to \u201CPaying for the ticket\u201D, so it didn\u2019t happen."))
        << ended.status;
    EXPECT_TRUE(provider.requestsFor("/CardPaid.html").empty());
    pictures("hands-run-checkout-ended");
}

TEST_F(TaskPageHandsRunIntegrationTest, AClickOnAMovingListFailsThenBooksTheHotelItNamed) {
    const Uuid id = start("Book Hotel Aurora in Florence for tonight");
    waitUntil("the end", [&] { return ended(id); });
    const TovinTask ended = task(id);
    EXPECT_EQ(ended.state, TaskState::done) << describe();
    std::vector<std::string> failed;
    for (const TaskStep& step : ended.steps) {
        if (step.status == TaskStep::Status::failed) {
            failed.push_back(step.detail.value_or(""));
        }
    }
    ASSERT_EQ(failed.size(), 1u) << describe();
    EXPECT_TRUE(
        failed[0].starts_with("The list changed: \"Select\" of Hotel Zenit (sponsored) is "
                              "now where \"Select\" of Hotel Aurora was"))
        << failed[0];
    ASSERT_EQ(shop.requestsFor("/booked").size(), 1u);
    EXPECT_EQ(shop.requestsFor("/booked")[0].target, "/booked?hotel=Hotel%20Aurora");
    pictures("hands-run-moving-list-ended");
}

// Values a page undid, on pages of the test's own through the window with scripted replies: a
// booking wizard whose "Back" puts the time back (the press that would go on with 10:00 is held
// back until the time is set again, and the deposit's card lists what was filled in; the person's
// answer decides the end), and a date component that empties the date set on it (the booking is
// never sent, and the task ends not done naming the date). Pictures at the two smallest window
// sizes are left beside the build.
class TaskPageValuesRunIntegrationTest : public test::DemoRunWindow {
  protected:
    TaskPageValuesRunIntegrationTest() {
        for (const char* name :
             {"TableWizard.html", "TablePaid.html", "StayDates.html", "StayBooked.html"}) {
            test::LoopbackReply page =
                test::LoopbackReply::text(test::fixture(std::string("Support/Pages/") + name));
            page.contentType = "text/html; charset=utf-8";
            pages.reply("GET", std::string("/") + name, page);
        }
        const auto script = [&](const char* file, const char* match, nlohmann::json steps) {
            std::ofstream(scripts.path() / file)
                << nlohmann::json{{"match", match}, {"steps", std::move(steps)}}.dump();
        };
        const std::string next =
            R"({"action":{"click":"{{find:Next}}"},"status":"Reviewing the booking"})";
        const std::string booked =
            R"({"done":"Your table for 2 on 15 January 2027 at 15:00 is booked."})";
        script("table.json", "Book a table at Trattoria Lume",
               nlohmann::json::array(
                   {nlohmann::json{{"action", {{"open", pages.url("/TableWizard.html")}}},
                                   {"status", "Opening the booking"}}
                        .dump(),
                    R"({"action":{"fill":{"{{find:Date}}":"15 January 2027","{{find:Time}}":)"
                    R"("15:00","{{find:People}}":"2"}},"status":"Choosing the table"})",
                    next, R"({"action":{"click":"{{find:Back}}"},"status":"Going back"})", next,
                    R"({"action":{"select":"{{find:Time}}","option":"15:00"},)"
                    R"("status":"Choosing 15:00 again"})",
                    next, R"({"action":{"click":"{{find:Pay}}"},"status":"Paying the deposit"})",
                    booked, booked}));
        const std::string yours =
            R"({"done":"The room at the Harbour Inn is yours from 15 January 2027."})";
        script(
            "stay.json", "Book a room at the Harbour Inn",
            nlohmann::json::array(
                {nlohmann::json{{"action", {{"open", pages.url("/StayDates.html")}}},
                                {"status", "Opening the booking"}}
                     .dump(),
                 R"({"action":{"fill":{"{{find:Full name}}":"Ada Lovelace",)"
                 R"("{{find:Check-in date}}":"15 January 2027"}},"status":"Filling in the stay"})",
                 R"({"action":{"click":"{{find:Confirm booking}}"},"status":"Booking the room"})",
                 yours, yours}));
    }
    std::string scriptsFolder() const override { return scripts.path().string(); }
    bool servesDemoSites() const override { return false; }

    void pictures(const std::string& name) {
        for (const auto& [width, height] : {std::pair{1024, 600}, std::pair{1440, 900}}) {
            window->resize(width, height);
            for (int i = 0; i < 20; ++i) {
                main->advance(std::chrono::milliseconds(50));
                QApplication::processEvents();
            }
            const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
            QDir().mkpath(folder);
            EXPECT_TRUE(window->grab().toImage().save(
                folder + QString::fromStdString("/" + name + "-" + std::to_string(width) + "x" +
                                                std::to_string(height) + ".png")));
        }
    }

    // The wizard's run up to the deposit's card, which must list what the task filled in, in the
    // order it filled it (a fill's fields in the order of their names).
    ApprovalCard* depositCard(const Uuid& id) {
        ApprovalCard* card = helpCard<ApprovalCard>();
        if (card == nullptr) {
            return nullptr;
        }
        std::vector<std::string> details;
        for (const QLabel* label : card->detailLabels()) {
            details.push_back(label->text().toStdString());
        }
        EXPECT_NE(std::find(details.begin(), details.end(),
                            "Filled in: Date \u201C2027-01-15\u201D, People \u201C2\u201D, "
                            "Time \u201C15:00\u201D"),
                  details.end())
            << describe();
        bool heldBack = false;
        for (const TaskStep& step : task(id).steps) {
            heldBack = heldBack || step.detail.value_or("").starts_with(
                                       "The field \"Time\" shows \"10:00\", but it was set to "
                                       "\"15:00\": the page changed it.");
        }
        EXPECT_TRUE(heldBack) << describe();
        return card;
    }

    test::LoopbackServer pages;
    test::TempDir scripts;
};

TEST_F(TaskPageValuesRunIntegrationTest, TheDepositApprovedOnItsCardBooksTheTimeAskedFor) {
    const Uuid id = start("Book a table at Trattoria Lume for 2 on 15 January 2027 at 15:00");
    ApprovalCard* card = depositCard(id);
    ASSERT_NE(card, nullptr);
    pictures("values-run-deposit-card");
    card->approveButton()->click();
    waitUntil("the end", [&] { return ended(id); });
    EXPECT_EQ(task(id).state, TaskState::done) << describe();
    const std::vector<test::LoopbackRequest> paid = pages.requestsFor("/TablePaid.html");
    ASSERT_EQ(paid.size(), 1u) << describe();
    EXPECT_NE(paid[0].target.find("time=15%3A00"), std::string::npos) << paid[0].target;
}

TEST_F(TaskPageValuesRunIntegrationTest, TheDepositDeclinedOnItsCardPaysNothing) {
    const Uuid id = start("Book a table at Trattoria Lume for 2 on 15 January 2027 at 15:00");
    ApprovalCard* card = depositCard(id);
    ASSERT_NE(card, nullptr);
    card->declineButton()->click();
    waitUntil("the end", [&] { return ended(id); });
    EXPECT_EQ(task(id).state, TaskState::failed) << describe();
    EXPECT_TRUE(pages.requestsFor("/TablePaid.html").empty());
}

TEST_F(TaskPageValuesRunIntegrationTest, ADateThePageEmptiesEndsNotDoneNamingIt) {
    const Uuid id = start("Book a room at the Harbour Inn from 15 January 2027");
    waitUntil("the end", [&] { return ended(id); });
    const TovinTask ended = task(id);
    EXPECT_EQ(ended.state, TaskState::failed) << describe();
    EXPECT_TRUE(ended.status.starts_with(
        "Not done: \u201CCheck-in date\u201D is empty, not \u201C15 January 2027\u201D as asked."))
        << ended.status;
    EXPECT_TRUE(pages.requestsFor("/StayBooked.html").empty());
    pictures("values-run-date-emptied");
}

}  // namespace
}  // namespace tovin
