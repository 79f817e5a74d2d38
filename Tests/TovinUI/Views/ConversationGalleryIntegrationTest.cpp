// Draws message bubbles with formatted replies into PNG files for a reviewer to look at, in light
// and dark: build/<preset>/screenshots/conversation-*.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <string>

#include "TovinUI/Conversation/MessageBubble.h"
#include "TovinUI/Conversation/TovinAvatar.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

const std::string kGalleryReply =
    "## Monitor prices\n"
    "I checked **three shops** for the *Norvale 27Q4*. The cheapest is "
    "[Schermo](https://www.schermo.example), with `free shipping`; ~~Pixelhaus~~ is sold out.\n"
    "\n"
    "| Shop | Price | Shipping |\n"
    "|---|---:|---|\n"
    "| Schermo | 329 € | free |\n"
    "| Monitor Outlet | 335 € | 9 € |\n"
    "| Pixelhaus |\n"
    "Here is how I picked the cheapest:\n"
    "```python\n"
    "prices = {\"Schermo\": 329, \"Monitor Outlet\": 344}\n"
    "best = min(prices, key=prices.get)  # with shipping\n"
    "```\n"
    "```sh\n"
    "curl -s https://www.schermo.example/api/price --all\n"
    "```\n"
    "```diff\n"
    "--- note.md\n"
    "+++ note.md\n"
    "-Cheapest: Pixelhaus\n"
    "+Cheapest: Schermo (329 €)\n"
    "```\n"
    "Read more in [the shop’s terms](https://www.schermo.example/terms) or "
    "<mailto:help@schermo.example>.";

void hoverOver(QWidget* widget) {
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(widget, &enter);
}

class ConversationGalleryTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        testing::qtTestApp(false);
        testing::useFixedAppearance(Appearance{GetParam(), false, false});
    }
};

TEST_P(ConversationGalleryTest, Bubbles) {
    QWidget page;
    page.setPalette(windowPalette());
    page.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);

    const Date sent = Date::now().adding(-5 * 60);
    auto* person = new MessageBubble(
        "Compare prices for a **27 inch** 4K monitor on three shops", MessageBubble::Sender::person,
        false, false, MarkdownView::notStreaming, sent, [] {}, [] {});
    column->addWidget(person);
    column->addWidget(new MessageBubble(kGalleryReply, MessageBubble::Sender::assistant, false,
                                        false, MarkdownView::notStreaming, sent));
    auto* failed = new MessageBubble(
        "The shop did not answer. Try again in a minute?", MessageBubble::Sender::assistant, true,
        false, MarkdownView::notStreaming, sent.adding(-86400), nullptr, [] {});
    column->addWidget(failed);
    auto* streaming = new QHBoxLayout;
    streaming->setSpacing(8);
    streaming->addWidget(new TovinAvatar(Metrics::avatar, true), 0, Qt::AlignTop);
    streaming->addWidget(new MessageBubble("I’m writing the note in **Accounting** with the "
                                           "three prices and the links to each shop",
                                           MessageBubble::Sender::assistant, false, true, 0),
                         1);
    column->addLayout(streaming);
    column->addStretch(1);

    page.resize(820, 100);
    page.resize(820,
                page.heightForWidth(820) > 0 ? page.heightForWidth(820) : page.sizeHint().height());
    page.show();
    QApplication::processEvents();
    hoverOver(person);
    hoverOver(failed);
    QApplication::processEvents();
    page.resize(820, page.sizeHint().height());
    QApplication::processEvents();

    const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + (GetParam() ? QStringLiteral("/conversation-dark.png")
                                              : QStringLiteral("/conversation-light.png"));
    EXPECT_TRUE(page.grab().toImage().save(path)) << path.toStdString();
    EXPECT_TRUE(person->barShown());
    EXPECT_TRUE(failed->barShown());
}

INSTANTIATE_TEST_SUITE_P(Appearances, ConversationGalleryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace tovin
