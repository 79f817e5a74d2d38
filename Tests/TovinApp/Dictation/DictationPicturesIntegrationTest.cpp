// Draws the dictation notice and the dictation settings into PNG files for a reviewer to look at:
// build/<preset>/screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QVBoxLayout>

#include "TovinApp/Dictation/Dictation.h"
#include "TovinApp/Dictation/DictationProblem.h"
#include "TovinApp/Dictation/DictationSettings.h"
#include "TovinApp/Dictation/FakeDownloads.h"
#include "TovinApp/Dictation/FakeVoiceInput.h"
#include "TovinCore/Settings/TovinSettings.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

void saveDictationPicture(QWidget& widget, const std::string& name) {
    testing::savePicture(widget, QStringLiteral(TOVIN_SCREENSHOT_DIR), "dictation-" + name, 520);
}

TEST(DictationPicturesIntegrationTest, NoticeAndSettings) {
    testing::qtTestApp(false);
    testing::useFixedAppearance();
    auto voice = std::make_shared<test::FakeVoiceInput>();
    Dictation dictation({voice, std::make_shared<test::FakeTidying>(), [](const std::string&) {}});
    QWidget notice;
    auto* noticeLayout = new QVBoxLayout(&notice);
    noticeLayout->addWidget(new DictationProblem(dictation, [] {}));
    dictation.toggle("home", std::make_shared<test::FakeField>(), TovinSettings());
    voice->allow(false);
    saveDictationPicture(notice, "notice-microphone");

    dictation.toggle("home", std::make_shared<test::FakeField>(), TovinSettings());
    voice->allow();
    voice->started(std::make_exception_ptr(std::runtime_error("gone")));
    saveDictationPicture(notice, "notice-stopped");

    LocalModel dedicated;
    dedicated.id = "qwen3-4b-2507";
    dedicated.name = "Qwen3 4B";
    dedicated.size = 2.46;
    TovinSettings stored;
    auto downloads = std::make_shared<test::FakeDownloads>();
    auto tidying = std::make_shared<test::FakeTidying>();
    DictationSettings section(
        {[&] { return stored; }, [&](const TovinSettings& value) { stored = value; }}, downloads,
        tidying, "en_US", [&](std::string_view id) {
            return id == dedicated.id ? std::optional<LocalModel>(dedicated) : std::nullopt;
        });
    saveDictationPicture(section, "settings-simple-rules");
    downloads->start(dedicated, {});
    downloads->fractions[dedicated.id] = 0.4;
    downloads->changed();
    saveDictationPicture(section, "settings-downloading");
    downloads->runningIds.clear();
    tidying->helperModel = dedicated;
    downloads->changed();
    saveDictationPicture(section, "settings-model");
}

}  // namespace
}  // namespace tovin
