#include "TovinApp/TaskDetailView/TaskPage.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

#include "TaskPageFixture.h"
#include "TovinApp/TaskDetailView/ReplyView.h"
#include "TovinUI/ChatHeader.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/Conversation/MessageBubble.h"
#include "TovinUI/Conversation/StepGroup.h"
#include "TovinUI/HelpCards/ApprovalCard.h"
#include "TovinUI/HelpCards/ChoiceCard.h"
#include "TovinUI/HelpCards/DecisionCard.h"
#include "TovinUI/HelpCards/LoginCard.h"
#include "TovinUI/Markdown/MarkdownView.h"
#include "TovinUI/Results/ResultRow.h"
#include "TovinUI/Results/ResultView.h"
#include "TovinUI/StateStyle.h"

namespace tovin {
namespace {

using test::PageFixture;
using test::pageStep;
using test::pageTask;
using Sender = TaskStep::Sender;

void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &up);
}

TEST(TaskPageTest, EntriesAreKeptByIdAppendedUpdatedInPlaceAndDropped) {
    TovinTask task = pageTask(TaskState::running, {pageStep("Opened the site"), pageStep("Read")});
    PageFixture fixture({task});
    fixture.show(task.id());
    ASSERT_EQ(fixture.page->entryViews().size(), 1u);
    QWidget* group = fixture.page->entryViews()[0];
    ASSERT_NE(dynamic_cast<StepGroup*>(group), nullptr);

    // The group grows in place; the person's words and a browser card come after it.
    task.steps.push_back(pageStep("Clicked Bills"));
    task.steps.push_back(pageStep("Only the gas one", Sender::person));
    task.steps.push_back(pageStep("voltia.example", Sender::assistant, "safari"));
    fixture.receive(task);
    std::vector<QWidget*> views = fixture.page->entryViews();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0], group);
    EXPECT_EQ(static_cast<StepGroup*>(group)->shownLines().size(), 3u);
    EXPECT_NE(dynamic_cast<MessageBubble*>(views[1]), nullptr);
    EXPECT_EQ(views[2]->objectName(), "browserCard");

    // The card takes the panel to its browser tab.
    static_cast<QAbstractButton*>(views[2])->click();
    EXPECT_TRUE(fixture.panel);
    EXPECT_EQ(fixture.tab, "browser");

    // The person's words go (the back end took them back): the view goes, the rest stay.
    task.steps.erase(task.steps.begin() + 3);
    fixture.receive(task);
    views = fixture.page->entryViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0], group);
    EXPECT_EQ(static_cast<StepGroup*>(group)->shownLines().size(), 3u);
}

TEST(TaskPageTest, SendSteersARunningTaskAndFollowsUpAnEndedOne) {
    TovinTask running = pageTask(TaskState::running);
    TovinTask ended = pageTask(TaskState::done, {}, std::nullopt, "Saved the bill.");
    PageFixture fixture({running, ended});
    fixture.show(running.id());
    Composer* composer = fixture.page->composer();
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->field()->placeholderText(), "Tell Tovin more");
    const Url file = Url::fromFilePath("/tmp/bill.pdf");
    fixture.page->addAttachments({file, file});
    EXPECT_EQ(fixture.page->attachments(), std::vector<Url>{file});

    composer->field()->setPlainText(" \n ");
    fixture.page->send();
    EXPECT_EQ(composer->text(), " \n ");
    composer->setText("  only the gas bill \n");
    fixture.page->send();
    EXPECT_EQ(composer->text(), "");
    EXPECT_EQ(fixture.page->attachments(), std::vector<Url>{file});
    fixture.store->settleRequests();
    ASSERT_EQ(fixture.backend->calls("steer").size(), 1u);
    EXPECT_EQ(fixture.backend->calls("steer")[0].texts,
              std::vector<std::string>{"only the gas bill"});

    // The same page shows the ended task: what was typed and attached stays; a follow-up takes
    // the attachments and clears them.
    fixture.show(ended.id());
    composer = fixture.page->composer();
    EXPECT_EQ(composer->field()->placeholderText(), "Message Tovin");
    EXPECT_NE(composer->attachButton(), nullptr);
    EXPECT_FALSE(fixture.page->stopButton()->isVisibleTo(fixture.page.get()));
    composer->setText("Also the gas bill");
    fixture.page->send();
    fixture.store->settleRequests();
    const auto followUps = fixture.backend->calls("followUp");
    ASSERT_EQ(followUps.size(), 1u);
    EXPECT_EQ(followUps[0].attachments, std::vector<Url>{file});
    EXPECT_TRUE(fixture.page->attachments().empty());
}

TEST(TaskPageTest, DroppedFilesAttachOnlyToAnEndedTask) {
    TovinTask running = pageTask(TaskState::running);
    TovinTask ended = pageTask(TaskState::done, {}, std::nullopt, "Done.");
    PageFixture fixture({running, ended});
    const std::vector<Url> dropped = {Url::fromFilePath("/tmp/bill.pdf"),
                                      Url::parse("https://example.com/page").value(),
                                      Url::fromFilePath("/tmp/bill.pdf")};
    const auto drop = [&] { return fixture.page->drop(dropped); };
    fixture.show(running.id());
    EXPECT_FALSE(drop());
    EXPECT_TRUE(fixture.page->attachments().empty());
    fixture.show(ended.id());
    EXPECT_TRUE(drop());
    EXPECT_EQ(fixture.page->attachments(), std::vector<Url>{Url::fromFilePath("/tmp/bill.pdf")});
    EXPECT_FALSE(fixture.page->composer()->field()->acceptDrops());
}

TEST(TaskPageTest, EscapeStopsOnlyARunningTaskWithAnEmptyComposer) {
    TovinTask running = pageTask(TaskState::running);
    PageFixture fixture({running});
    fixture.show(running.id());
    QPlainTextEdit* field = fixture.page->composer()->field();
    field->setPlainText("wait");
    press(field, Qt::Key_Escape);
    fixture.store->settleRequests();
    EXPECT_TRUE(fixture.backend->calls("stop").empty());
    field->setPlainText("");
    press(field, Qt::Key_Escape);
    fixture.store->settleRequests();
    EXPECT_EQ(fixture.backend->calls("stop").size(), 1u);
    // Stopped: the page switches at once.
    EXPECT_FALSE(fixture.page->stopButton()->isVisibleTo(fixture.page.get()));
}

TEST(TaskPageTest, EndRowsAndFooter) {
    struct Case {
        TaskState state;
        std::string status;
        std::vector<std::string> buttons;
    };
    const std::vector<Case> cases = {
        {TaskState::stopped, "Interrupted. Run it again?", {"continueTask"}},
        {TaskState::failed,
         "No assistant is set up. Choose one in Settings › Assistant.",
         {"openSettings", "tryAgain"}},
        {TaskState::failed, "The site did not answer.", {"tryAgain"}},
        {TaskState::stopped, "Stopped", {"tryAgain"}},
    };
    for (const Case& each : cases) {
        TovinTask task = pageTask(each.state, {}, std::nullopt, each.status);
        task.receipt = PrivacyReceipt{.sites = {"voltia.example"}};
        PageFixture fixture({task});
        fixture.show(task.id());
        QWidget* end = fixture.page->endView();
        ASSERT_NE(end, nullptr) << each.status;
        std::vector<std::string> names;
        for (QPushButton* button : end->findChildren<QPushButton*>()) {
            names.push_back(button->objectName().toStdString());
        }
        EXPECT_EQ(names, each.buttons) << each.status;
        // The receipt line shows for a failed task, not for a stopped one.
        ASSERT_NE(fixture.page->footerView(), nullptr);
        const bool receipt = !fixture.page->footerView()->accessibleName().isEmpty() || [&] {
            for (QWidget* child : fixture.page->footerView()->findChildren<QWidget*>()) {
                if (child->accessibleName().startsWith("What left")) {
                    return true;
                }
            }
            return false;
        }();
        EXPECT_EQ(receipt, each.state == TaskState::failed) << each.status;
        if (each.buttons.front() == "openSettings") {
            end->findChild<QPushButton*>("openSettings")->click();
            EXPECT_EQ(fixture.store->settingsPart(), SettingsPart::assistant);
        }
    }

    // Neither worked time nor receipt: no footer, even with usage.
    TovinTask plain = pageTask(TaskState::done, {}, std::nullopt, "Done.");
    plain.usage = TaskUsage("ollama/qwen", true);
    PageFixture fixture({plain});
    fixture.show(plain.id());
    EXPECT_EQ(fixture.page->footerView(), nullptr);
}

TEST(TaskPageTest, ADoneTaskShowsItsResults) {
    TovinTask task = pageTask(TaskState::done, {}, std::nullopt, "Downloaded the bill");
    task.results = {
        TaskResult{Uuid::random(), TaskResult::Kind::file, "bill.pdf",
                   Url::fromFilePath("/tmp/tovin-page/bill.pdf")},
        TaskResult{Uuid::random(), TaskResult::Kind::link, "Voltia account",
                   Url::parse("https://voltia.example/account")},
    };
    PageFixture fixture({task});
    fixture.show(task.id());
    ASSERT_NE(fixture.page->endView(), nullptr);
    ResultView* results = nullptr;
    for (QWidget* child : fixture.page->endView()->findChildren<QWidget*>()) {
        if (auto* view = dynamic_cast<ResultView*>(child)) {
            results = view;
        }
    }
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->rows().size(), 2u);
    EXPECT_EQ(results->rows()[0]->result().title, "bill.pdf");
    // Without three counted steps there is no skill to save: Schedule and Remember only.
    EXPECT_EQ(results->actionButtons().size(), 2u);
}

TEST(TaskPageTest, ARunningTaskShownAfterADoneOneHasNoEndBlock) {
    TovinTask done = pageTask(TaskState::done, {}, std::nullopt, "Downloaded the bill");
    done.results = {TaskResult{Uuid::random(), TaskResult::Kind::file, "bill.pdf",
                               Url::fromFilePath("/tmp/tovin-page/bill.pdf")}};
    const TovinTask waiting = pageTask(TaskState::waiting, {}, std::nullopt, "Waiting");
    const TovinTask running = pageTask(TaskState::running);
    PageFixture fixture({done, waiting, running});
    for (const TovinTask& next : {waiting, running}) {
        fixture.show(done.id());
        ASSERT_NE(fixture.page->endView(), nullptr);
        fixture.show(next.id());
        EXPECT_EQ(fixture.page->endView(), nullptr);
        // Nothing of the last task's end is on the page (a discarded view goes at the next turn
        // of the event loop, hidden meanwhile).
        for (const QWidget* end : fixture.page->findChildren<QWidget*>("taskEnd")) {
            EXPECT_FALSE(end->isVisibleTo(fixture.page.get()));
        }
    }
}

TEST(TaskPageTest, FollowingTheEndAndTheJumpButton) {
    TovinTask task = pageTask(TaskState::running);
    for (int i = 0; i < 40; ++i) {
        task.steps.push_back(pageStep("Message " + std::to_string(i), Sender::message));
    }
    PageFixture fixture({task});
    // Without motion the jump lands at once.
    testing::useFixedAppearance(Appearance{false, true, false});
    fixture.page->show();
    fixture.show(task.id());
    QScrollBar* bar = fixture.page->scroller()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(fixture.page->jumpButton()->isVisible());

    // The person scrolls up: following stops, the button shows, new steps move nothing.
    bar->setValue(bar->maximum() / 2);
    EXPECT_FALSE(fixture.page->follow().pinned());
    EXPECT_TRUE(fixture.page->jumpButton()->isVisible());
    const int reading = bar->value();
    task.steps.push_back(pageStep("One more", Sender::message));
    fixture.receive(task);
    EXPECT_EQ(bar->value(), reading);

    // Ctrl+Down follows again and goes to the end.
    QApplication::setActiveWindow(fixture.page.get());
    fixture.page->composer()->field()->setFocus();
    test::pressKey(fixture.page->composer()->field(), Qt::Key_Down, Qt::ControlModifier);
    fixture.advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(fixture.page->follow().pinned());
    EXPECT_EQ(bar->value(), bar->maximum());

    // The person's own words while reading up follow again too.
    bar->setValue(0);
    EXPECT_FALSE(fixture.page->follow().pinned());
    task.steps.push_back(pageStep("Faster please", Sender::person));
    fixture.receive(task);
    EXPECT_TRUE(fixture.page->follow().pinned());
    EXPECT_EQ(bar->value(), bar->maximum());

    // Read up, then the page reaches the end while it is off screen: when it comes back
    // nothing is below, so no button covers the last line.
    bar->setValue(0);
    ASSERT_TRUE(fixture.page->jumpButton()->isVisible());
    fixture.page->hide();
    bar->setValue(bar->maximum());
    fixture.page->show();
    EXPECT_FALSE(fixture.page->jumpButton()->isVisible());
}

TEST(TaskPageTest, SettlesHalfASecondAfterATaskIsShown) {
    TovinTask task = pageTask(TaskState::running);
    PageFixture fixture({task});
    fixture.show(task.id());
    EXPECT_FALSE(fixture.page->settled());
    fixture.advance(std::chrono::milliseconds(450));
    EXPECT_FALSE(fixture.page->settled());
    fixture.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(fixture.page->settled());
}

TEST(TaskPageTest, TheApprovalCardNamesTheTaskWhileItShowsAndReturnNeverApproves) {
    Approval approval;
    approval.id = Uuid::random();
    approval.kind = Approval::Kind::buy;
    approval.summary = "Place the order";
    TovinTask task = pageTask(TaskState::needsYou, {}, HelpRequest::approval(approval));
    PageFixture fixture({task});
    fixture.page->show();
    fixture.show(task.id());
    ASSERT_NE(fixture.page->helpView(), nullptr);
    EXPECT_EQ(fixture.store->visibleApproval(), task.id());

    // Return in the composer sends nothing to the approval.
    QPlainTextEdit* field = fixture.page->composer()->field();
    QApplication::setActiveWindow(fixture.page.get());
    field->setFocus();
    test::pressKey(field, Qt::Key_Return);
    fixture.store->settleRequests();
    EXPECT_TRUE(fixture.backend->calls("answer").empty());

    auto* card = dynamic_cast<ApprovalCard*>(fixture.page->helpView());
    ASSERT_NE(card, nullptr);
    card->approveButton()->click();
    fixture.store->settleRequests();
    ASSERT_EQ(fixture.backend->calls("answer").size(), 1u);
    EXPECT_EQ(fixture.backend->calls("answer")[0].approval, approval.id);

    // The request is gone: the card goes and lets go of the task.
    task.help.reset();
    task.state = TaskState::running;
    fixture.receive(task);
    EXPECT_EQ(fixture.page->helpView(), nullptr);
    EXPECT_EQ(fixture.store->visibleApproval(), std::nullopt);
}

TEST(TaskPageTest, HelpCardsAnswerThroughTheStoreAndKeepWhatIsTyped) {
    TovinTask signIn = pageTask(TaskState::needsYou, {}, HelpRequest::login("Voltia", "127.0.0.1"));
    TovinTask choice =
        pageTask(TaskState::needsYou, {}, HelpRequest::choice("Which shop?", {"Shop A", "Shop C"}));
    PageFixture fixture({signIn, choice});
    fixture.show(signIn.id());
    auto* login = dynamic_cast<LoginCard*>(fixture.page->helpView());
    ASSERT_NE(login, nullptr);
    login->usernameField()->setText("anna.rossi@mail.example");
    // A new snapshot of the same request keeps the card and what was typed.
    TovinTask later = signIn;
    later.status = "Still waiting";
    fixture.receive(later);
    EXPECT_EQ(fixture.page->helpView(), login);
    EXPECT_EQ(login->usernameField()->text(), "anna.rossi@mail.example");
    login->passwordField()->setText("voltia-2026");
    login->signInButton()->click();
    fixture.store->settleRequests();
    ASSERT_EQ(fixture.backend->calls("signIn").size(), 1u);
    EXPECT_EQ(fixture.backend->calls("signIn")[0].texts,
              (std::vector<std::string>{"anna.rossi@mail.example", "voltia-2026"}));

    fixture.show(choice.id());
    auto* card = dynamic_cast<ChoiceCard*>(fixture.page->helpView());
    ASSERT_NE(card, nullptr);
    std::vector<ChoiceRow*> rows;
    for (QAbstractButton* button : card->findChildren<QAbstractButton*>()) {
        if (auto* row = dynamic_cast<ChoiceRow*>(button)) {
            rows.push_back(row);
        }
    }
    ASSERT_EQ(rows.size(), 2u);
    rows[1]->click();
    fixture.store->settleRequests();
    ASSERT_EQ(fixture.backend->calls("reply").size(), 1u);
    EXPECT_EQ(fixture.backend->calls("reply")[0].texts,
              (std::vector<std::string>{"Which shop?", "Shop C"}));

    // A recorded decision stays in the timeline as its card.
    TovinTask decided = choice;
    TaskStep step = pageStep("Declined · not allowed");
    step.decision = TaskStep::Decision(false, Approval::Kind::buy, "Place the order", std::nullopt);
    decided.steps.push_back(step);
    decided.help.reset();
    decided.state = TaskState::running;
    fixture.receive(decided);
    ASSERT_EQ(fixture.page->entryViews().size(), 1u);
    EXPECT_NE(dynamic_cast<DecisionCard*>(fixture.page->entryViews()[0]), nullptr);
    EXPECT_EQ(fixture.page->helpView(), nullptr);
}

TEST(TaskPageTest, TheLiveReplyRevealsTheDraftAndADoneReplyShowsWhole) {
    TovinTask task = pageTask(TaskState::running);
    PageFixture fixture({task});
    fixture.show(task.id());
    TovinTask writing = task;
    writing.draft = std::string(100, 'a');
    // Only the live text changed: the store applies it at once.
    fixture.store->receive(writing);
    fixture.settle();
    ReplyView* reply = fixture.page->reply();
    ASSERT_NE(reply->bubble(), nullptr);
    fixture.advance(ReplySlot::Reveal::tickEvery);
    EXPECT_EQ(reply->reveal().shown(), 9);
    EXPECT_EQ(reply->bubble()->text(), std::string(9, 'a'));
    fixture.advance(std::chrono::seconds(2));
    EXPECT_EQ(reply->bubble()->text(), std::string(100, 'a'));

    // The screen reader hears the reply once the task is done: the rest in one piece.
    PageFixture heard({task});
    heard.announcer->on = true;
    heard.show(task.id());
    TovinTask draft = task;
    draft.draft = "Saved the bill. Next";
    heard.store->receive(draft);
    heard.advance(std::chrono::seconds(1));
    EXPECT_TRUE(heard.announcer->said.empty());
    TovinTask finished = task;
    finished.state = TaskState::done;
    finished.status = "Saved the bill. Next step is yours.";
    heard.receive(finished);
    heard.advance(std::chrono::seconds(1));
    EXPECT_EQ(heard.announcer->said,
              std::vector<std::string>{"Saved the bill. Next step is yours."});
    EXPECT_FALSE(heard.page->reply()->ticking());

    TovinTask done = pageTask(TaskState::done, {}, std::nullopt, "Saved the September bill.");
    PageFixture whole({done});
    whole.show(done.id());
    ASSERT_NE(whole.page->reply()->bubble(), nullptr);
    EXPECT_EQ(whole.page->reply()->bubble()->text(), "Saved the September bill.");
    whole.announcer->on = true;
    whole.advance(std::chrono::seconds(1));
    EXPECT_TRUE(whole.announcer->said.empty());
    EXPECT_FALSE(whole.page->reply()->ticking());
}

// A reply longer than shows is not copied whole by the page: the page keeps the beginning of the
// status, the bubble is given the beginning, and the whole is read from the store when the person
// copies it or shows all of it.
TEST(TaskPageTest, AReplyLongerThanShowsIsTakenWholeOnlyWhenAskedFor) {
    std::string reply;
    for (int i = 0; reply.size() < 2 * MarkdownView::shownBytes; ++i) {
        reply += "Paragraph " + std::to_string(i) + " of the report.";
        for (int line = 0; line < 40; ++line) {
            reply += "\nThe figures of the quarter, shop by shop, and why.";
        }
        reply += "\n\n";
    }
    const TovinTask done = pageTask(TaskState::done, {}, std::nullopt, reply);
    PageFixture fixture({done});
    fixture.show(done.id());
    ASSERT_TRUE(fixture.page->task());
    EXPECT_EQ(fixture.page->task()->status, reply.substr(0, keptStatusBytes));
    EXPECT_EQ(fixture.page->task()->steps, done.steps);
    MessageBubble* bubble = fixture.page->reply()->bubble();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->text(), MarkdownView::shownPart(reply));
    bubble->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), reply);
    MarkdownView* markdown = bubble->markdown();
    markdown->showAll();
    for (int turn = 0; turn < 100'000 && markdown->shownSize() < reply.size(); ++turn) {
        QApplication::processEvents();
    }
    EXPECT_EQ(markdown->shownSize(), reply.size());

    // Every field but a long status is kept; a short status is kept as it is.
    TovinTask full = done;
    full.attachments = {Url::fromFilePath("/tmp/bill.pdf")};
    full.plan = std::vector<PlanItem>{PlanItem{"Find the bill", true, "bill.pdf"}};
    full.worked = 12;
    full.draft = "draft";
    full.log = std::vector<LogLine>{LogLine::make(Date(800'000'001), "Opened the site")};
    TovinTask restored = viewCopy(full);
    EXPECT_EQ(restored.status.size(), keptStatusBytes);
    restored.status = reply;
    EXPECT_EQ(restored, full);
    const TovinTask working = pageTask(TaskState::running);
    EXPECT_EQ(viewCopy(working), working);
}

}  // namespace
}  // namespace tovin
