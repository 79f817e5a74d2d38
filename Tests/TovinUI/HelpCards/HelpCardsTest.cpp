// The help cards as widgets on the offscreen platform, with recording callbacks: what each shows,
// what each button and key sends, and where the keyboard focus must be for a key to answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Support/ManualExecutor.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/HelpCards/ApprovalCard.h"
#include "TovinUI/HelpCards/ChoiceCard.h"
#include "TovinUI/HelpCards/ConnectCard.h"
#include "TovinUI/HelpCards/DecisionCard.h"
#include "TovinUI/HelpCards/DecisionHeader.h"
#include "TovinUI/HelpCards/LoginCard.h"
#include "TovinUI/Markdown/LinkText.h"
#include "TovinUI/QtTestApp.h"

// Qt's own way of offering a key press to the window's shortcuts first, as a real key press is.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods,
                                               const QString& text = QString(),
                                               bool autorep = false, ushort count = 1);

namespace tovin {
namespace {

// A key pressed while `target` has the focus: shortcuts first, then the widget.
void pressKey(QWidget* target, Qt::Key key) {
    const QString text = key == Qt::Key_Return   ? QStringLiteral("\r")
                         : key == Qt::Key_Escape ? QStringLiteral("\x1b")
                                                 : QString();
    if (qt_sendShortcutOverrideEvent(target, 0, key, Qt::NoModifier, text)) {
        return;
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
}

void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->setText(text);
}

// The send approval of the sample store's reply to Marta.
Approval sampleSendApproval() {
    Approval approval;
    approval.id = Uuid::random();
    approval.kind = Approval::Kind::send;
    approval.summary = "Send reply to Marta Bellini";
    approval.details = {"To: marta.bellini@studio-bellini.example", "Subject: Re: October invoice",
                        "“Hi Marta, the October invoice is on its way this week. Best, Sam”"};
    return approval;
}

// The sample store's dinner question.
const std::string kSampleQuestion = "How should Tovin send the email?";
const std::vector<std::string> kSampleOptions = {
    "Connect Gmail — Install and connect the Gmail app",
    "Use the browser — Sign in to Gmail in Tovin’s browser",
    "Skip the email — Just show me the places"};

// A window as the task page will be: a card beside a message field and a search field.
struct TestWindow {
    explicit TestWindow(QWidget* card) : card(card) {
        testing::qtTestApp();
        auto* column = new QVBoxLayout(&window);
        search = new QLineEdit;
        search->setPlaceholderText(QStringLiteral("Search"));
        column->addWidget(search);
        column->addWidget(card);
        text = new QLineEdit;
        text->setPlaceholderText(QStringLiteral("Message Tovin"));
        column->addWidget(text);
        window.resize(640, 480);
        // The person was typing in the message field when the card came.
        text->setFocus();
        window.show();
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }

    QWidget window;
    QWidget* card;
    QLineEdit* search;
    QLineEdit* text;
};

struct Recorder {
    int approved = 0;
    int declined = 0;
    int always = 0;
};

std::unique_ptr<TestWindow> approvalWindow(Recorder& recorder, Approval approval,
                                           std::optional<std::string> destination = {},
                                           bool withAlways = true) {
    testing::qtTestApp();
    ApprovalCard::Action always;
    if (withAlways) {
        always = [&recorder] { ++recorder.always; };
    }
    auto* card = new ApprovalCard(
        std::move(approval), std::move(destination), [&recorder] { ++recorder.approved; },
        [&recorder] { ++recorder.declined; }, std::move(always));
    return std::make_unique<TestWindow>(card);
}

TEST(HelpCardsTest, ReturnInAnotherFieldNeverApprovesAndTheCardTakesNoFocus) {
    Recorder recorder;
    auto window = approvalWindow(recorder, sampleSendApproval());
    auto* card = static_cast<ApprovalCard*>(window->card);
    EXPECT_EQ(QApplication::focusWidget(), window->text) << "the card took the focus";

    pressKey(window->text, Qt::Key_Return);
    window->search->setFocus();
    pressKey(window->search, Qt::Key_Return);
    pressKey(window->search, Qt::Key_Escape);
    EXPECT_EQ(recorder.approved, 0);
    EXPECT_EQ(recorder.declined, 0);
    EXPECT_FALSE(card->approveButton()->isDefault());

    // With the focus in the card, Return approves and Escape declines, once each.
    card->approveButton()->setFocus();
    pressKey(card->approveButton(), Qt::Key_Return);
    EXPECT_EQ(recorder.approved, 1);
    pressKey(card->approveButton(), Qt::Key_Escape);
    EXPECT_EQ(recorder.declined, 1);
    // Return on the focused decline button declines; it never approves.
    card->declineButton()->setFocus();
    pressKey(card->declineButton(), Qt::Key_Return);
    EXPECT_EQ(recorder.approved, 1);
    EXPECT_EQ(recorder.declined, 2);
    // The card stays as it was: the host removes it.
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(card->approveButton()->isEnabled());
    EXPECT_EQ(recorder.always, 0);
}

TEST(HelpCardsTest, TheSampleSendApprovalShowsItsRecipientAndTheRestOfItsDetails) {
    Recorder recorder;
    auto window = approvalWindow(recorder, sampleSendApproval(), std::string("Finance"));
    auto* card = static_cast<ApprovalCard*>(window->card);
    EXPECT_EQ(card->header()->reviewLabel()->text(), "Review before sending");
    EXPECT_EQ(card->header()->summaryLabel()->text(), "Send reply to Marta Bellini");
    ASSERT_NE(card->header()->destinationCapsule(), nullptr);
    EXPECT_EQ(card->header()->destinationCapsule()->accessibleName(),
              "Goes to marta.bellini@studio-bellini.example");
    ASSERT_EQ(card->detailLabels().size(), 2U);
    EXPECT_EQ(card->detailLabels()[0]->text(), "Subject: Re: October invoice");
    for (QLabel* line : card->detailLabels()) {
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
        EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    EXPECT_EQ(card->declineButton()->text(), "Don’t send");
    EXPECT_EQ(card->approveButton()->text(), "Send");
    EXPECT_EQ(card->alwaysButton(), nullptr) << "a send is never allowed for good";
    EXPECT_EQ(card->accessibleName(), "Review before sending");
    EXPECT_EQ(card->accessibleDescription(), "Needs your approval before it happens");
}

TEST(HelpCardsTest, AnInternetApprovalInAProjectOffersAlwaysAllowAndShowsTheProjectAsSuch) {
    Recorder recorder;
    Approval approval;
    approval.kind = Approval::Kind::internet;
    approval.summary = "Let pip download packages";
    auto window = approvalWindow(recorder, approval, std::string("Kitchen remodel"));
    auto* card = static_cast<ApprovalCard*>(window->card);
    EXPECT_TRUE(card->detailLabels().empty());
    ASSERT_NE(card->header()->destinationCapsule(), nullptr);
    EXPECT_EQ(card->header()->destinationCapsule()->accessibleName(), "In project Kitchen remodel");
    ASSERT_NE(card->alwaysButton(), nullptr);
    EXPECT_EQ(card->alwaysButton()->text(), "Always Allow");
    EXPECT_EQ(card->alwaysButton()->toolTip(),
              "Don’t ask again. Change it in Settings › Assistant.");
    EXPECT_EQ(card->declineButton()->text(), "Don’t allow");
    card->alwaysButton()->click();
    EXPECT_EQ(recorder.always, 1);
    EXPECT_EQ(recorder.approved, 0);

    // Without any destination there is no capsule.
    Recorder other;
    auto plain = approvalWindow(other, approval);
    EXPECT_EQ(static_cast<ApprovalCard*>(plain->card)->header()->destinationCapsule(), nullptr);
}

TEST(HelpCardsTest, ADecisionShowsItsOutcome) {
    testing::qtTestApp();
    const DecisionCard approved(TaskStep::Decision(sampleSendApproval(), true));
    EXPECT_EQ(approved.outcomeLabel()->text(), "Approved · sent");
    EXPECT_EQ(approved.outcomeSymbol(), "checkmark");
    EXPECT_EQ(readAccessible(const_cast<DecisionCard*>(&approved)).name,
              "Send reply to Marta Bellini. Approved · sent");
    ASSERT_TRUE(approved.header()->destination());
    EXPECT_EQ(approved.header()->destination()->symbol(), "arrow.right");

    const DecisionCard declined(
        TaskStep::Decision(false, Approval::Kind::useChrome, "Open shop.example", std::nullopt));
    EXPECT_EQ(declined.outcomeLabel()->text(), "Declined · not allowed");
    EXPECT_EQ(declined.outcomeSymbol(), "xmark");
    EXPECT_EQ(declined.header()->destinationCapsule(), nullptr);
}

// --- Sign-in

TEST(HelpCardsTest, SignInNamesThePagesOriginAndSendsThePasswordOnceThenForgetsIt) {
    testing::qtTestApp();
    std::vector<std::pair<std::string, std::string>> sent;
    auto* card = new LoginCard(HelpRequest::Login{"Voltia Energia", "http://127.0.0.1:8765"},
                               [&sent](const std::string& user, const std::string& password) {
                                   sent.emplace_back(user, password);
                               });
    TestWindow window(card);
    EXPECT_EQ(card->titleLabel()->text(), "Sign in to 127.0.0.1:8765");
    EXPECT_EQ(card->warningLabel(), nullptr);
    EXPECT_EQ(card->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(card->passwordField()->inputMethodHints() & Qt::ImhSensitiveData);
    EXPECT_EQ(QApplication::focusWidget(), window.text);

    type(card->usernameField(), QStringLiteral("sam@voltia.example"));
    EXPECT_FALSE(card->signInButton()->isEnabled());
    pressKey(card->usernameField(), Qt::Key_Return);
    EXPECT_TRUE(sent.empty());

    type(card->passwordField(), QStringLiteral(" "));
    EXPECT_TRUE(card->signInButton()->isEnabled());
    pressKey(card->passwordField(), Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0], std::make_pair(std::string("sam@voltia.example"), std::string(" ")));
    EXPECT_EQ(card->passwordField()->text(), "");
    EXPECT_FALSE(card->signInButton()->isEnabled());
    EXPECT_EQ(card->usernameField()->text(), "sam@voltia.example");

    type(card->passwordField(), QStringLiteral("second try"));
    pressKey(card->passwordField(), Qt::Key_Return);
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[1],
              std::make_pair(std::string("sam@voltia.example"), std::string("second try")));
    // A Return in the window's own field sends nothing.
    type(card->passwordField(), QStringLiteral("third"));
    window.text->setFocus();
    pressKey(window.text, Qt::Key_Return);
    EXPECT_EQ(sent.size(), 2U);
}

// A look-alike's card warns above the fields, says when the page moved on, and can be declined.
TEST(HelpCardsTest, SignInWarnsOfALookAlikeAndCanBeDeclined) {
    testing::qtTestApp();
    int declined = 0;
    int submitted = 0;
    auto* card = new LoginCard(
        HelpRequest::Login{"Voltia Energia", "http://127.0.0.1:8766", "http://127.0.0.1:8765"},
        [&](const std::string&, const std::string&) { ++submitted; }, [&] { ++declined; });
    TestWindow window(card);
    ASSERT_NE(card->warningLabel(), nullptr);
    EXPECT_EQ(card->warningLabel()->text(),
              "This is not where you signed in before: 127.0.0.1:8765.");
    EXPECT_EQ(card->declineButton()->text(), "Don\u2019t Sign In");
    EXPECT_FALSE(card->problemLabel()->isVisibleTo(card));

    card->showProblem("The page changed before you signed in.");
    EXPECT_TRUE(card->problemLabel()->isVisibleTo(card));
    EXPECT_EQ(card->problemLabel()->text(), "The page changed before you signed in.");
    type(card->usernameField(), QStringLiteral("sam@voltia.example"));
    type(card->passwordField(), QStringLiteral("pw"));
    card->signInButton()->click();
    EXPECT_EQ(submitted, 1);
    EXPECT_FALSE(card->problemLabel()->isVisibleTo(card)) << "a new try clears it";

    card->declineButton()->click();
    EXPECT_EQ(declined, 1);
    EXPECT_EQ(submitted, 1);
}

TEST(HelpCardsTest, TheSampleScriptedSignInWithoutAHostIsTitledByItsSite) {
    testing::qtTestApp();
    const LoginCard card(HelpRequest::Login{"the portal"}, {});
    EXPECT_EQ(card.titleLabel()->text(), "Sign in to the portal");
}

// --- Connect

struct ConnectWindow {
    ConnectWindow(ConnectCard::Way way, std::string reason = "To read this week’s issues") {
        testing::qtTestApp();
        auto* made = new ConnectCard(
            "Linear", std::move(reason), std::move(way),
            [this](ConnectCard::Completion done) {
                ++signIns;
                pending = std::move(done);
            },
            [this](const std::string& key, ConnectCard::Completion done) {
                keys.push_back(key);
                pending = std::move(done);
            },
            [this] { ++plugins; }, [this] { ++notNow; }, main);
        card = made;
        window = std::make_unique<TestWindow>(made);
    }

    void complete(ConnectCard::Problem problem) {
        auto done = std::move(pending);
        pending = nullptr;
        done(std::move(problem));
        main->runReady();
    }

    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    ConnectCard* card = nullptr;
    std::unique_ptr<TestWindow> window;
    ConnectCard::Completion pending;
    std::vector<std::string> keys;
    int signIns = 0;
    int plugins = 0;
    int notNow = 0;
};

TEST(HelpCardsTest, ConnectingWithAKeyEmptiesTheFieldAtThePressAndShowsAProblemUntilTheNextTry) {
    ConnectWindow fixture(ConnectCard::Way::key("https://linear.example/settings/api"));
    ConnectCard* card = fixture.card;
    EXPECT_EQ(card->titleLabel()->text(), "Connect Linear");
    ASSERT_NE(card->keyField(), nullptr);
    EXPECT_EQ(card->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(card->keyField()->placeholderText(), "Paste your Linear key");
    ASSERT_NE(card->keyHelpLink(), nullptr);
    EXPECT_EQ(card->keyHelpLink()->text(), "How to get a key");
    EXPECT_TRUE(card->problemRow()->isHidden());
    EXPECT_TRUE(card->workingRow()->isHidden());

    // Only spaces: disabled, and Return does nothing.
    type(card->keyField(), QStringLiteral("   "));
    EXPECT_FALSE(card->primaryButton()->isEnabled());
    pressKey(card->keyField(), Qt::Key_Return);
    EXPECT_TRUE(fixture.keys.empty());

    type(card->keyField(), QStringLiteral("  lin_api_1\n"));
    pressKey(card->keyField(), Qt::Key_Return);
    EXPECT_EQ(fixture.keys, std::vector<std::string>{"lin_api_1"});
    EXPECT_EQ(card->keyField()->text(), "");
    EXPECT_FALSE(card->workingRow()->isHidden());
    EXPECT_EQ(card->workingLabel()->text(), "Connecting");
    EXPECT_FALSE(card->primaryButton()->isEnabled());
    EXPECT_TRUE(card->notNowButton()->isEnabled());

    fixture.complete("That key was refused.");
    EXPECT_TRUE(card->workingRow()->isHidden());
    EXPECT_FALSE(card->problemRow()->isHidden());
    EXPECT_EQ(card->problemLabel()->text(), "That key was refused.");

    type(card->keyField(), QStringLiteral("lin_api_2"));
    card->primaryButton()->click();
    EXPECT_TRUE(card->problemRow()->isHidden()) << "a new try hides the old problem at once";
    fixture.complete(std::nullopt);
    EXPECT_TRUE(card->problemRow()->isHidden());
}

TEST(HelpCardsTest, EachConnectWayShowsItsButtonsAndWorkingLine) {
    struct Case {
        ConnectCard::Way way;
        QString primary;
        std::optional<QString> working;  // none: pressing starts no work
        int signIns;
        int plugins;
    };
    for (const Case& c : {
             Case{ConnectCard::Way::signIn(), "Sign In with Linear",
                  QStringLiteral("Waiting for the sign-in page"), 1, 0},
             Case{ConnectCard::Way::allow(), "Connect", QStringLiteral("Connecting"), 1, 0},
             Case{ConnectCard::Way::unavailable(), "Open Plugins", std::nullopt, 0, 1},
         }) {
        SCOPED_TRACE(c.primary.toStdString());
        ConnectWindow fixture(c.way, "");
        ConnectCard* card = fixture.card;
        EXPECT_EQ(card->reasonLabel(), nullptr);
        EXPECT_EQ(card->keyField(), nullptr);
        EXPECT_EQ(card->primaryButton()->text(), c.primary);
        EXPECT_TRUE(card->primaryButton()->isEnabled());
        card->primaryButton()->setFocus();
        pressKey(card->primaryButton(), Qt::Key_Return);
        EXPECT_EQ(fixture.signIns, c.signIns);
        EXPECT_EQ(fixture.plugins, c.plugins);
        EXPECT_EQ(!card->workingRow()->isHidden(), c.working.has_value());
        if (c.working) {
            EXPECT_EQ(card->workingLabel()->text(), *c.working);
            EXPECT_FALSE(card->primaryButton()->isEnabled());
        } else {
            EXPECT_TRUE(card->primaryButton()->isEnabled());
        }
        // "Not Now" works at any time and cancels nothing.
        card->notNowButton()->click();
        EXPECT_EQ(fixture.notNow, 1);
        if (c.working) {
            fixture.complete("The page did not open.");
            EXPECT_EQ(card->problemLabel()->text(), "The page did not open.");
            EXPECT_TRUE(card->primaryButton()->isEnabled());
        }
    }
}

TEST(HelpCardsTest, AConnectResultAfterTheCardIsGoneChangesNothing) {
    ConnectWindow fixture(ConnectCard::Way::signIn());
    fixture.card->primaryButton()->click();
    ConnectCard::Completion late = fixture.pending;
    fixture.window.reset();
    late("too late");
    EXPECT_EQ(fixture.main->runReady(), 1U);
}

TEST(HelpCardsTest, AReasonOfSpacesStillShowsALineAndAKeyWithoutHelpHasNoLink) {
    ConnectWindow fixture(ConnectCard::Way::key(std::nullopt), "   ");
    ASSERT_NE(fixture.card->reasonLabel(), nullptr);
    EXPECT_EQ(fixture.card->reasonLabel()->text(), "   ");
    EXPECT_EQ(fixture.card->reasonLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(fixture.card->keyHelpLink(), nullptr);
}

// --- Choice

struct ChoiceWindow {
    ChoiceWindow(std::string question, std::vector<std::string> options, bool dismissable = true) {
        testing::qtTestApp();
        std::function<void()> dismiss;
        if (dismissable) {
            dismiss = [this] { ++dismissed; };
        }
        card = new ChoiceCard(
            std::move(question), options,
            [this](const std::string& answer) { answers.push_back(answer); }, std::move(dismiss));
        window = std::make_unique<TestWindow>(card);
    }

    ChoiceCard* card;
    std::unique_ptr<TestWindow> window;
    std::vector<std::string> answers;
    int dismissed = 0;
};

TEST(HelpCardsTest, TheSampleChoiceSendsAnOptionsTitleNeverItsDetail) {
    ChoiceWindow fixture(kSampleQuestion, kSampleOptions);
    ChoiceCard* card = fixture.card;
    EXPECT_EQ(card->subtitleLabel()->text(), "Pick one, or type your own answer.");
    EXPECT_EQ(card->answerField()->placeholderText(), "Type your own answer");
    ASSERT_EQ(card->rows().size(), 3U);
    EXPECT_EQ(card->rows()[1]->badge()->text(), "B");
    ASSERT_NE(card->rows()[1]->detailLabel(), nullptr);
    EXPECT_EQ(card->rows()[1]->detailLabel()->text(), "Sign in to Gmail in Tovin’s browser");
    EXPECT_EQ(card->rows()[1]->detailLabel()->textFormat(), Qt::PlainText);
    // Drawn in the quieter colour, though it sits inside a button.
    QLabel* detail = card->rows()[1]->detailLabel();
    EXPECT_EQ(detail->palette().color(detail->foregroundRole()), qColor(Palette::secondaryText()));
    EXPECT_EQ(card->rows()[1]->accessibleName(),
              "B. Use the browser. Sign in to Gmail in Tovin’s browser");
    EXPECT_NE(QApplication::focusWidget(), card->answerField())
        << "with options nothing is focused";

    card->rows()[1]->click();
    EXPECT_EQ(fixture.answers, std::vector<std::string>{"Use the browser"});
    ASSERT_NE(card->skipButton(), nullptr);
    EXPECT_EQ(card->skipButton()->accessibleName(), "Skip Question");
    EXPECT_EQ(card->skipButton()->toolTip(), "Let Tovin decide");
    card->skipButton()->click();
    EXPECT_EQ(fixture.dismissed, 1);
}

TEST(HelpCardsTest, RowBOfNoAskMeLaterSendsNoAndTheRowsLightByTheLastEnter) {
    ChoiceWindow fixture("Shall I book it?", {"Yes", "No — ask me later"}, false);
    ChoiceCard* card = fixture.card;
    EXPECT_EQ(card->skipButton(), nullptr);
    ASSERT_EQ(card->rows().size(), 2U);
    EXPECT_EQ(card->rows()[1]->accessibleName(), "B. No. ask me later");
    card->rows()[1]->click();
    EXPECT_EQ(fixture.answers, std::vector<std::string>{"No"});

    // The pointer moves quickly from A to B: A's leave arrives after B's enter.
    const QPointF at(4, 4);
    QEnterEvent enterA(at, at, at);
    QApplication::sendEvent(card->rows()[0], &enterA);
    QEnterEvent enterB(at, at, at);
    QApplication::sendEvent(card->rows()[1], &enterB);
    QEvent leaveA(QEvent::Leave);
    QApplication::sendEvent(card->rows()[0], &leaveA);
    EXPECT_FALSE(card->rows()[0]->lit());
    EXPECT_TRUE(card->rows()[1]->lit());
}

TEST(HelpCardsTest, AnOwnAnswerIsSentTrimmedAndABlankOneKeepsItsText) {
    ChoiceWindow fixture("Which *day* suits you?", {});
    ChoiceCard* card = fixture.card;
    EXPECT_EQ(card->subtitleLabel()->text(), "Type your answer below.");
    EXPECT_EQ(card->answerField()->placeholderText(), "Your answer");
    EXPECT_TRUE(card->rows().empty());
    EXPECT_EQ(QApplication::focusWidget(), card->answerField())
        << "without options the answer field takes the focus";
    // The question is formatted: its emphasis is a run of its own.
    bool italic = false;
    for (const StyledRun& run : card->questionText()->styledRuns()) {
        italic = italic || (run.text == "day" && run.style.italic);
    }
    EXPECT_TRUE(italic);

    card->answerField()->setText(QStringLiteral(" \n "));
    pressKey(card->answerField(), Qt::Key_Return);
    EXPECT_TRUE(fixture.answers.empty());
    EXPECT_EQ(card->answerField()->text(), " \n ");

    card->answerField()->setText(QStringLiteral("  Friday  "));
    pressKey(card->answerField(), Qt::Key_Return);
    EXPECT_EQ(fixture.answers, std::vector<std::string>{"Friday"});
    EXPECT_EQ(card->answerField()->text(), "");
}

TEST(HelpCardsTest, ThirtyOptionsAreLetteredAToZThenNumbered) {
    std::vector<std::string> options;
    for (int i = 1; i <= 30; ++i) {
        options.push_back("Option " + std::to_string(i));
    }
    ChoiceWindow fixture("Which one?", options);
    ASSERT_EQ(fixture.card->rows().size(), 30U);
    EXPECT_EQ(fixture.card->rows()[0]->badge()->text(), "A");
    EXPECT_EQ(fixture.card->rows()[25]->badge()->text(), "Z");
    EXPECT_EQ(fixture.card->rows()[26]->badge()->text(), "27");
    EXPECT_EQ(fixture.card->rows()[29]->badge()->text(), "30");
}

}  // namespace
}  // namespace tovin
