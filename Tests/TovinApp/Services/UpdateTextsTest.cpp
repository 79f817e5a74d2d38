#include <gtest/gtest.h>

#include "TovinApp/Services/UpdateTexts.h"

namespace tovin {
namespace {

using State = Updater::State;
using Kind = State::Kind;
using Row = UpdateNoticeModel::Row;

UpdateManifest offered(std::optional<std::string> notes = std::nullopt) {
    return UpdateManifest{.version = "1.4.0",
                          .url = *Url::parse("https://downloads.tovin.app/Tovin-1.4.0.tar.gz"),
                          .sha256 = "ab",
                          .size = std::nullopt,
                          .notes = std::move(notes)};
}

TEST(UpdateTextsTest, TheNoticeFollowsTheUpdatersState) {
    EXPECT_FALSE(UpdateNoticeModel::of(State::idle(), std::nullopt).has_value());

    struct Case {
        State state;
        Row row;
        std::string caption;
        std::string button;
    };
    const std::vector<Case> cases{
        {State::idle(), Row::update, "", "Update and Restart"},
        {State::of(Kind::checking), Row::update, "", "Update and Restart"},
        {State::of(Kind::upToDate), Row::update, "", "Update and Restart"},
        {State::downloading(5 * (1 << 20) + (1 << 19), 300'000'000), Row::progress,
         "Downloading 5 of 286 MB", ""},
        {State::downloading(3 << 20, 0), Row::progress, "Downloading…", ""},
        {State::of(Kind::installing), Row::working, "Checking and installing…", ""},
        {State::of(Kind::restarting), Row::working, "Restarting…", ""},
        {State::failed("The download didn’t match. Try again."), Row::failed,
         "The download didn’t match. Try again.", "Try Again"},
    };
    for (const Case& each : cases) {
        const std::optional<UpdateNoticeModel> model = UpdateNoticeModel::of(each.state, offered());
        ASSERT_TRUE(model.has_value());
        EXPECT_EQ(model->title, "Tovin 1.4.0 is available");
        EXPECT_EQ(model->row, each.row) << each.caption;
        EXPECT_EQ(model->caption, each.caption);
        EXPECT_EQ(model->button, each.button) << each.caption;
    }
    const UpdateNoticeModel unknownLength =
        *UpdateNoticeModel::of(State::downloading(3 << 20, 0), offered());
    EXPECT_EQ(unknownLength.total, 0);  // an indeterminate bar
    EXPECT_EQ(UpdateNoticeModel::of(State::idle(), offered())->help,
              "Download Tovin 1.4.0, check it, and restart into it");
}

TEST(UpdateTextsTest, NotesAreCutToThreeLinesAndEmptyOnesLeftOut) {
    EXPECT_EQ(UpdateNoticeModel::shortNotes(std::nullopt), std::nullopt);
    EXPECT_EQ(UpdateNoticeModel::shortNotes(" \n "), std::nullopt);
    EXPECT_EQ(UpdateNoticeModel::shortNotes("One\nTwo"), "One\nTwo");
    EXPECT_EQ(UpdateNoticeModel::shortNotes("1\n2\n3"), "1\n2\n3");
    EXPECT_EQ(UpdateNoticeModel::shortNotes("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"), "1\n2\n3…");
}

TEST(UpdateTextsTest, TheAboutStatusLine) {
    const Date now(840'000'000);
    struct Case {
        State state;
        bool offered;
        std::optional<Date> checked;
        std::string status;
    };
    const std::vector<Case> cases{
        {State::failed("The update server didn’t answer."), true, now,
         "The update server didn’t answer."},
        {State::of(Kind::checking), false, std::nullopt, "Checking…"},
        {State::downloading(1, 2), true, now, "Downloading…"},
        {State::of(Kind::installing), true, now, "Installing…"},
        {State::of(Kind::restarting), true, now, "Restarting…"},
        {State::idle(), true, now, "Tovin 1.4.0 is available"},
        {State::of(Kind::upToDate), false, now.adding(-300), "Up to date · checked 5 minutes ago"},
        {State::idle(), false, std::nullopt, "Not checked yet"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(
            AboutTexts::status(each.state, each.offered ? std::optional(offered()) : std::nullopt,
                               each.checked, now),
            each.status);
    }
    EXPECT_EQ(AboutTexts::version(true, "1.4.0", "1402"), "Version 1.4.0 (1402)");
    EXPECT_EQ(AboutTexts::version(false, "1.4.0", "1402"), "Development build");
}

}  // namespace
}  // namespace tovin
