// Draws the help cards into PNG files for a reviewer to look at, in light and dark and at
// increased contrast: build/<preset>/screenshots/help-*.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

#include "Support/ManualExecutor.h"
#include "TovinUI/HelpCards/ApprovalCard.h"
#include "TovinUI/HelpCards/ChoiceCard.h"
#include "TovinUI/HelpCards/ConnectCard.h"
#include "TovinUI/HelpCards/DecisionCard.h"
#include "TovinUI/HelpCards/LoginCard.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

// A column of cards on the window background, as wide as the task page's conversation.
class HelpGalleryPage final : public QWidget {
  public:
    explicit HelpGalleryPage(const QString& title, int width = 620) {
        QPalette palette = windowPalette();
        palette.setColor(QPalette::Highlight, qColor(Palette::accent()));
        setPalette(palette);
        setAutoFillBackground(true);
        setFixedWidth(width);
        column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        auto* heading = new QLabel(title);
        heading->setFont(qFont(Typography::heading()));
        column->addWidget(heading);
    }

    void add(const QString& caption, QWidget* card) {
        auto* label = new QLabel(caption);
        label->setFont(qFont(Typography::caption()));
        setTextColor(label, qColor(Palette::secondaryText()));
        column->addWidget(label);
        column->addWidget(card);
    }

    void save(const std::string& name) {
        adjustSize();
        show();
        QApplication::processEvents();
        const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        const QString path =
            folder + QStringLiteral("/help-") + QString::fromStdString(name) +
            (appearanceInForce().increasedContrast ? QStringLiteral("-contrast") : QString()) +
            (appearanceInForce().dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
        EXPECT_TRUE(grab().save(path)) << path.toStdString();
    }

    QVBoxLayout* column;
};

Approval galleryApproval(Approval::Kind kind, std::string summary,
                         std::vector<std::string> details) {
    Approval approval;
    approval.id = Uuid::random();
    approval.kind = kind;
    approval.summary = std::move(summary);
    approval.details = std::move(details);
    return approval;
}

Approval gallerySend() {
    return galleryApproval(
        Approval::Kind::send, "Send reply to Marta Bellini",
        {"To: marta.bellini@studio-bellini.example", "Subject: Re: October invoice",
         "“Hi Marta, the October invoice is on its way this week. Best, Sam”"});
}

ConnectCard* galleryConnect(const std::string& app, const std::string& reason, ConnectCard::Way way,
                            const std::shared_ptr<test::ManualExecutor>& main,
                            ConnectCard::Completion* keep = nullptr) {
    auto hold = [keep](ConnectCard::Completion done) {
        if (keep != nullptr) {
            *keep = std::move(done);
        }
    };
    return new ConnectCard(
        app, reason, std::move(way), hold,
        [hold](const std::string&, ConnectCard::Completion done) { hold(std::move(done)); }, [] {},
        [] {}, main);
}

std::vector<std::string> galleryOptions(int count) {
    std::vector<std::string> options;
    for (int i = 1; i <= count; ++i) {
        options.push_back("Table " + std::to_string(i) +
                          (i % 3 == 0 ? " — by the window" : std::string()));
    }
    return options;
}

class HelpCardsGalleryTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        testing::qtTestApp(false);
        testing::useFixedAppearance(Appearance{GetParam(), false, false});
    }
};

TEST_P(HelpCardsGalleryTest, ApprovalsAndDecisions) {
    HelpGalleryPage page(QStringLiteral("Approvals"));
    page.add(QStringLiteral("Send, with its own recipient"),
             new ApprovalCard(
                 gallerySend(), std::string("Finance"), [] {}, [] {}, [] {}));
    page.add(QStringLiteral("Going online, in a project, with Always Allow"),
             new ApprovalCard(
                 galleryApproval(Approval::Kind::internet,
                                 "Let pip download the packages in requirements.txt",
                                 {"pip install -r requirements.txt"}),
                 std::string("Kitchen remodel"), [] {}, [] {}, [] {}));
    page.add(
        QStringLiteral("Delete, no details, no destination"),
        new ApprovalCard(
            galleryApproval(Approval::Kind::delete_, "Delete 14 old invoices from Downloads", {}),
            std::nullopt, [] {}, [] {}));
    page.add(QStringLiteral("Decisions"),
             new DecisionCard(TaskStep::Decision(gallerySend(), true)));
    page.column->addWidget(new DecisionCard(TaskStep::Decision(
        false, Approval::Kind::buy, "Buy the Norvale 27Q4 at Schermo for €329", std::nullopt)));
    page.save("approvals");
}

TEST_P(HelpCardsGalleryTest, DesktopAppActions) {
    HelpGalleryPage page(QStringLiteral("Desktop app actions"));
    page.add(QStringLiteral("A click that sends"),
             new ApprovalCard(
                 galleryApproval(Approval::Kind::send,
                                 "Click \u201CSend to courier\u201D in Parcel Desk", {}),
                 std::nullopt, [] {}, [] {}));
    page.add(QStringLiteral("Typing that sends, with what goes out"),
             new ApprovalCard(
                 galleryApproval(Approval::Kind::send, "Type and press Enter in Slack",
                                 {"Running 10 minutes late, start without me"}),
                 std::nullopt, [] {}, [] {}));
    page.add(QStringLiteral("Keys that delete"),
             new ApprovalCard(
                 galleryApproval(Approval::Kind::delete_, "Press Ctrl+Delete in Notes", {}),
                 std::nullopt, [] {}, [] {}));
    page.save("desktop-apps");
}

TEST_P(HelpCardsGalleryTest, SignInAndChoices) {
    HelpGalleryPage page(QStringLiteral("Sign-in and choices"));
    auto* login = new LoginCard(HelpRequest::Login{"Voltia Energia", "127.0.0.1"}, {});
    login->usernameField()->setText(QStringLiteral("sam@example.com"));
    login->passwordField()->setText(QStringLiteral("hunter22"));
    page.add(QStringLiteral("Sign-in"), login);
    auto* choice = new ChoiceCard(
        "How should Tovin send the email?",
        {"Connect Gmail — Install and connect the Gmail app",
         "Use the **browser** — Sign in to Gmail in Tovin’s browser",
         "Skip the email — Just show me the places"},
        [](const std::string&) {}, [] {});
    page.add(QStringLiteral("Choice, B under the pointer"), choice);
    auto* open = new ChoiceCard("Which `day` suits *you* best?", {}, [](const std::string&) {});
    page.add(QStringLiteral("Choice without options"), open);
    page.adjustSize();
    page.show();
    const QPointF at(4, 4);
    QEnterEvent enter(at, at, at);
    QApplication::sendEvent(choice->rows()[1], &enter);
    page.save("signin-choice");
}

TEST_P(HelpCardsGalleryTest, ConnectInEveryWay) {
    auto main = std::make_shared<test::ManualExecutor>();
    HelpGalleryPage page(QStringLiteral("Connect"));
    page.add(QStringLiteral("Key, with its help page"),
             galleryConnect("Linear", "To read this week’s issues and file the new bug.",
                            ConnectCard::Way::key("https://linear.app/settings/api"), main));
    page.add(QStringLiteral("Sign-in"),
             galleryConnect("Notion", "To add the meeting notes to your team’s page.",
                            ConnectCard::Way::signIn(), main));
    page.add(QStringLiteral("Allow"),
             galleryConnect("Calendar", "", ConnectCard::Way::allow(), main));
    page.add(QStringLiteral("Not in the list"),
             galleryConnect("Figma", "To export the logo.", ConnectCard::Way::unavailable(), main));
    page.save("connect-ways");
}

TEST_P(HelpCardsGalleryTest, ConnectWorkingAndWithAProblem) {
    auto main = std::make_shared<test::ManualExecutor>();
    HelpGalleryPage page(QStringLiteral("Connect, working and with a problem"));
    ConnectCard::Completion signingIn;
    auto* working = galleryConnect("Notion", "To add the meeting notes to your team’s page.",
                                   ConnectCard::Way::signIn(), main, &signingIn);
    working->primaryButton()->click();
    page.add(QStringLiteral("Sign-in under way"), working);
    ConnectCard::Completion keyed;
    auto* failed = galleryConnect("Linear", "To read this week’s issues.",
                                  ConnectCard::Way::key(std::nullopt), main, &keyed);
    failed->keyField()->setText(QStringLiteral("lin_api_wrong"));
    failed->primaryButton()->click();
    keyed("Linear refused this key. Check that you copied all of it, and try again.");
    main->runReady();
    page.add(QStringLiteral("A refused key"), failed);
    page.save("connect-states");
}

TEST_P(HelpCardsGalleryTest, ThirtyOptions) {
    HelpGalleryPage page(QStringLiteral("Thirty options"));
    page.add(
        QStringLiteral("Badges A to Z, then 27 to 30"),
        new ChoiceCard(
            "Which table should I book?", galleryOptions(30), [](const std::string&) {}, [] {}));
    page.save("choice-30");
}

TEST_P(HelpCardsGalleryTest, EveryCardAtIncreasedContrast) {
    testing::useFixedAppearance(Appearance{GetParam(), false, true});
    auto main = std::make_shared<test::ManualExecutor>();
    HelpGalleryPage page(QStringLiteral("Help cards, increased contrast"));
    page.column->addWidget(new ApprovalCard(
        gallerySend(), std::nullopt, [] {}, [] {}));
    page.column->addWidget(new DecisionCard(TaskStep::Decision(gallerySend(), true)));
    page.column->addWidget(new LoginCard(HelpRequest::Login{"Voltia Energia", "127.0.0.1"}, {}));
    page.column->addWidget(galleryConnect("Linear", "To read this week’s issues.",
                                          ConnectCard::Way::key("https://linear.app/settings/api"),
                                          main));
    page.column->addWidget(new ChoiceCard(
        "Shall I book it?", {"Yes", "No — ask me later"}, [](const std::string&) {}, [] {}));
    page.save("all");
}

INSTANTIATE_TEST_SUITE_P(Appearances, HelpCardsGalleryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Dark") : std::string("Light");
                         });

}  // namespace
}  // namespace tovin
