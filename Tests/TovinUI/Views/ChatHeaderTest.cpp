#include <gtest/gtest.h>

#include "TovinUI/ChatHeader.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

TEST(ChatHeaderTest, StatusLineAndReading) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    struct Case {
        TaskState state;
        const char* status;
        const char* shown;
    };
    for (const Case& c : {
             // Marks go, nothing in their place; blanks at the ends are trimmed.
             Case{TaskState::running, "> Reading _the_ `invoice` for **Ada**",
                  "Reading the invoice for Ada"},
             Case{TaskState::needsYou, "## Check the total\n", "Check the total"},
             // A finished task shows its state's name, whatever its status says.
             Case{TaskState::done, "Sent the invoice", "Done"},
             Case{TaskState::failed, "Sent the invoice", "Didn\u2019t finish"},
             Case{TaskState::stopped, "", "Stopped"},
             // Nothing left: the state's name.
             Case{TaskState::waiting, "", "Waiting"},
             Case{TaskState::waiting, " ** __ `` # > ", "Waiting"},
         }) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(ChatHeader::statusText(c.status, c.state), c.shown);
        ChatHeader header("Invoice for Ada", c.status, c.state, TaskSpeaker::tovin());
        EXPECT_EQ(header.statusLine(),
                  QStringLiteral("Tovin \u00B7 ") + QString::fromUtf8(c.shown));
        const AccessibleReading reading = readAccessible(&header);
        EXPECT_EQ(reading.name, QStringLiteral("Invoice for Ada"));
        EXPECT_EQ(reading.childCount, 0);
    }
    ChatHeader running("Invoice", "Reading the invoice", TaskState::running,
                       TaskSpeaker{"Nora", "Bookkeeper", Palette::tileGreen()});
    EXPECT_EQ(running.statusLine(), QStringLiteral("Bookkeeper \u00B7 Reading the invoice"));
    EXPECT_EQ(readAccessible(&running).value, QStringLiteral("Nora, Running. Reading the invoice"));
}

TEST(ChatHeaderTest, DotPulsesOnlyWhileRunningWithMotion) {
    testing::qtTestApp();
    auto appearance = testing::useFixedAppearance();
    ChatHeader header("Invoice", "Reading", TaskState::running, TaskSpeaker::tovin());
    EXPECT_TRUE(header.isPulsing());
    appearance->set(Appearance{false, true, false});
    EXPECT_FALSE(header.isPulsing());
    appearance->set(Appearance{});
    header.set("Invoice", "Reading", TaskState::done, TaskSpeaker::tovin());
    EXPECT_FALSE(header.isPulsing());
}

}  // namespace
}  // namespace tovin
