#include "TovinApp/Dictation/DictationProblem.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "Support/Deadline.h"
#include "Support/TempDir.h"
#include "TovinApp/Dictation/Dictation.h"
#include "TovinApp/Dictation/FakeVoiceInput.h"
#include "TovinCore/Settings/TovinSettings.h"
#include "TovinUI/QtTestApp.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace tovin {
namespace {

TEST(DictationProblemTest, TheSoundSettingsAreTheFirstProgramFoundOnPath) {
    test::TempDir temp;
    const auto gnome = temp.path() / "gnome";
    const auto pulse = temp.path() / "pulse";
    const auto empty = temp.path() / "empty";
    for (const auto& [folder, program] :
         {std::pair{gnome, "gnome-control-center"}, std::pair{pulse, "pavucontrol"}}) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / program) << "#!/bin/sh\n";
        std::filesystem::permissions(folder / program, std::filesystem::perms::owner_all);
    }
    std::filesystem::create_directories(empty / "pavucontrol");  // a folder is no program
    using Command = std::vector<std::string>;
    EXPECT_EQ(soundSettingsCommand(pulse.string() + ":" + gnome.string()),
              (Command{"gnome-control-center", "sound"}));
    EXPECT_EQ(soundSettingsCommand(empty.string() + "::" + pulse.string()), Command{"pavucontrol"});
    EXPECT_EQ(soundSettingsCommand(empty.string()), std::nullopt);
    EXPECT_EQ(soundSettingsCommand(""), std::nullopt);
}

TEST(DictationProblemTest, OpeningTheSoundSettingsStartsTheProgramFoundOnPath) {
    test::TempDir temp;
    const auto marker = temp.path() / "opened";
    const auto program = temp.path() / "pavucontrol";
    std::ofstream(program) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(soundSettingsOpener());
    EXPECT_FALSE(openSoundSettings());
    setenv("PATH", (temp.path().string() + ":" + saved).c_str(), 1);
    const auto open = soundSettingsOpener();
    if (open) {
        open();
    }
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(open);
    const Deadline deadline;
    while (!std::filesystem::exists(marker)) {
        ASSERT_FALSE(deadline.token().stop_requested());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(DictationProblemTest, TheNoticeShowsWhyDictationStoppedUntilDismissed) {
    testing::qtTestApp();
    auto voice = std::make_shared<test::FakeVoiceInput>();
    Dictation dictation({voice, std::make_shared<test::FakeTidying>(), [](const std::string&) {}});
    int opened = 0;
    QWidget window;
    auto* withSettingsView = new DictationProblem(
        dictation, [&] { ++opened; }, &window);
    auto* withoutSettingsView = new DictationProblem(dictation, {}, &window);
    DictationProblem& withSettings = *withSettingsView;
    DictationProblem& withoutSettings = *withoutSettingsView;
    window.show();
    EXPECT_FALSE(withSettings.isVisible());

    auto field = std::make_shared<test::FakeField>();
    dictation.toggle("home", field, TovinSettings());
    voice->allow(false);
    EXPECT_TRUE(withSettings.isVisible());
    EXPECT_EQ(withSettings.findChild<QLabel*>("problem")->text().toStdString(),
              *dictation.problem());
    auto* open = withSettings.findChild<QPushButton*>("openSoundSettings");
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(open->text(), "Open Sound Settings");
    open->click();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(withoutSettings.findChild<QPushButton*>("openSoundSettings")->isVisible());

    withSettings.findChild<QToolButton*>("dismiss")->click();
    EXPECT_FALSE(dictation.problem());
    EXPECT_FALSE(withSettings.isVisible());

    // Any other failure asks to try again, without the way to the settings.
    dictation.toggle("home", field, TovinSettings());
    voice->allow();
    voice->started(std::make_exception_ptr(std::runtime_error("gone")));
    EXPECT_TRUE(withSettings.isVisible());
    EXPECT_FALSE(withSettings.findChild<QPushButton*>("openSoundSettings")->isVisible());
}

}  // namespace
}  // namespace tovin
