#include <gtest/gtest.h>

#include <QTextLayout>

#include <algorithm>
#include <string>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/ComputerParts/CommandCard.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

// The lines `text` takes in `width`, wrapped as the card wraps.
int wrappedLines(const QString& text, const QFont& font, int width) {
    int count = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(line, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        for (QTextLine piece = layout.createLine(); piece.isValid(); piece = layout.createLine()) {
            piece.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
        count += std::max(lines, 1);
    }
    return count;
}

std::string numberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    return text;
}

TEST(CommandCardTest, ShowsAtMostTwelveWrappedLines) {
    testing::qtTestApp();
    const QFont font = qFont(Typography::output());
    const int width = 300;
    struct Case {
        std::string output;
        QString shown;
    };
    QString twelve;
    for (int i = 1; i <= 12; ++i) {
        twelve += QStringLiteral("line %1").arg(i) + (i < 12 ? QStringLiteral("\n") : QString());
    }
    for (const Case& c : {
             // Twelve lines and a final line break: all of it, no ellipsis.
             Case{numberedLines(12), twelve},
             // Twenty: the first twelve, the twelfth ending in "…".
             Case{numberedLines(20), twelve + QStringLiteral("\u2026")},
             // Blanks alone are output too.
             Case{"   ", QStringLiteral("   ")},
         }) {
        EXPECT_EQ(CommandCard::shownOutput(c.output, font, width), c.shown);
    }
    // One long line wraps: twelve full wrapped lines, the last ending in "…".
    const QString wrapped = CommandCard::shownOutput(std::string(5000, 'x'), font, width);
    EXPECT_TRUE(wrapped.endsWith(QStringLiteral("x\u2026")));
    EXPECT_EQ(wrappedLines(wrapped, font, width), 12);
    // Words wrap at their boundaries, and the cut falls on the twelfth line.
    std::string words;
    for (int i = 0; i < 400; ++i) {
        words += "word" + std::to_string(i) + " ";
    }
    const QString shownWords = CommandCard::shownOutput(words, font, width);
    EXPECT_EQ(wrappedLines(shownWords, font, width), 12);
    EXPECT_TRUE(shownWords.endsWith(QStringLiteral("\u2026")));
}

TEST(CommandCardTest, AMegabyteOfOutputIsReadOnlyAsFarAsTheScreenGoes) {
    const std::string megabyte = std::string(1 << 20, 'a') + "\n" + numberedLines(50000);
    const CommandCard::Prefix prefix = CommandCard::boundedPrefix(megabyte, 60);
    EXPECT_TRUE(prefix.more);
    EXPECT_LT(prefix.text.size(), 4 * 12 * 61 + 1);
    // Lines are counted before they are cut: only twelve are ever taken.
    const CommandCard::Prefix lines = CommandCard::boundedPrefix(numberedLines(50000), 60);
    EXPECT_TRUE(lines.more);
    EXPECT_EQ(lines.text.count(QLatin1Char('\n')), 11);
    // A character is never cut in half.
    const CommandCard::Prefix accents =
        CommandCard::boundedPrefix(std::string(6000, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9", 1);
    EXPECT_FALSE(accents.text.contains(QChar(0xFFFD)));
}

TEST(CommandCardTest, CommandLineVerbatimInItsColourAndOutputOnlyWhenThere) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    // "Memory" is a key with a translation; a command is never translated.
    setInterfaceLanguage("it");
    CommandCard plain("Memory", "", false);
    setInterfaceLanguage("en");
    plain.resize(320, plain.heightForWidth(320));
    EXPECT_EQ(plain.commandView()->text(), QStringLiteral("$ Memory"));
    EXPECT_EQ(plain.outputView(), nullptr);
    EXPECT_EQ(plain.commandView()->palette().color(QPalette::Text), qColor(Palette::primaryText()));

    CommandCard failed("ls /missing", "ls: cannot access '/missing'", true);
    failed.resize(320, failed.heightForWidth(320));
    failed.show();
    EXPECT_EQ(failed.commandView()->palette().color(QPalette::Text), qColor(Palette::failed()));
    ASSERT_NE(failed.outputView(), nullptr);
    EXPECT_EQ(failed.outputView()->palette().color(QPalette::Text),
              qColor(Palette::secondaryText()));
    EXPECT_EQ(failed.outputView()->text(), QStringLiteral("ls: cannot access '/missing'"));
    // Both can be selected and copied.
    EXPECT_TRUE(failed.outputView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(failed.commandView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    const AccessibleReading reading = readAccessible(&failed);
    EXPECT_EQ(reading.name, QStringLiteral("$ ls /missing, ls: cannot access '/missing'"));
    EXPECT_EQ(reading.childCount, 0);

    // Twenty lines: the card is as high as twelve.
    CommandCard twenty("seq 20", numberedLines(20), false);
    twenty.resize(320, twenty.heightForWidth(320));
    twenty.show();
    EXPECT_EQ(twenty.outputView()->text().count(QLatin1Char('\n')), 11);
    EXPECT_TRUE(twenty.outputView()->text().endsWith(QStringLiteral("line 12\u2026")));
}

}  // namespace
}  // namespace tovin
