#include "TovinApp/Dictation/DictationSettings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "TovinApp/Dictation/FakeDownloads.h"
#include "TovinApp/Dictation/FakeVoiceInput.h"
#include "TovinCore/Settings/TovinSettings.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

LocalModel dictationTestModel(std::string id, std::string name, double size) {
    LocalModel model;
    model.id = std::move(id);
    model.name = std::move(name);
    model.size = size;
    return model;
}

const LocalModel dedicatedModel = dictationTestModel("qwen3-4b-2507", "Qwen3 4B", 2.46);

std::optional<LocalModel> catalogueWithDedicated(std::string_view id) {
    return id == dedicatedModel.id ? std::optional<LocalModel>(dedicatedModel) : std::nullopt;
}
std::optional<LocalModel> catalogueWithout(std::string_view) {
    return std::nullopt;
}

TEST(DictationSettingsTest, LanguageIsNamedInItsOwnLanguageEachWordCapitalised) {
    const struct {
        const char* locale;
        const char* name;
    } cases[] = {
        {"en_US", "English"}, {"it_CH", "Italiano"},     {"fr", "Français"},   {"", "English"},
        {"_GB", "English"},   {"nb_NO", "Norsk Bokmål"}, {"zz_ZZ", "English"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DictationSettingsRows::languageName(c.locale), c.name) << c.locale;
    }
}

TEST(DictationSettingsTest, WhoTidies) {
    using TidiedBy = DictationSettingsRows::TidiedBy;
    const struct {
        const char* name;
        bool tidy;
        std::optional<LocalModel> helper;
        bool catalogueHasDedicated;
        bool downloading;
        TidiedBy tidiedBy;
        const char* shown;
    } cases[] = {
        {"switch off: no row", false, dedicatedModel, true, false, TidiedBy::none, ""},
        {"the person's own model is named", true, dictationTestModel("own", "Gemma 3 12B", 8), true,
         false, TidiedBy::model, "Gemma 3 12B"},
        {"simple rules and the download button", true, std::nullopt, true, false,
         TidiedBy::simpleRules, "Download Qwen3 4B"},
        {"a progress bar while downloading", true, std::nullopt, true, true, TidiedBy::downloading,
         ""},
        {"no row without the dedicated model", true, std::nullopt, false, false, TidiedBy::none,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TovinSettings settings;
        settings.tidyDictation = c.tidy;
        test::FakeTidying tidying;
        tidying.helperModel = c.helper;
        test::FakeDownloads downloads;
        if (c.downloading) {
            downloads.runningIds.insert(dedicatedModel.id);
            downloads.fractions[dedicatedModel.id] = 0.25;
        }
        const auto rows = DictationSettingsRows::make(
            settings, tidying, downloads, "en_US",
            c.catalogueHasDedicated ? catalogueWithDedicated : catalogueWithout);
        EXPECT_EQ(rows.tidiedBy, c.tidiedBy);
        EXPECT_EQ(rows.tidiedBy == TidiedBy::model ? rows.modelName : rows.downloadTitle, c.shown);
        if (c.tidiedBy == TidiedBy::simpleRules) {
            EXPECT_EQ(rows.downloadTooltip, "Download 2.5 GB from Hugging Face");
        }
        if (c.downloading) {
            EXPECT_EQ(rows.progress, 0.25);
        }
    }
}

TEST(DictationSettingsTest, TheSectionFollowsTheSwitchAndTheDownload) {
    testing::qtTestApp();
    TovinSettings stored;
    stored.tidyDictation = false;
    auto downloads = std::make_shared<test::FakeDownloads>();
    auto tidying = std::make_shared<test::FakeTidying>();
    DictationSettings section(
        {[&] { return stored; }, [&](const TovinSettings& value) { stored = value; }}, downloads,
        tidying, "it_IT", catalogueWithDedicated);
    auto find = [&](const char* name) { return section.findChild<QWidget*>(name); };
    EXPECT_EQ(static_cast<QLabel*>(find("language"))->text(), "Italiano");
    EXPECT_EQ(find("download"), nullptr);

    static_cast<QCheckBox*>(find("tidy"))->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(stored.tidyDictation);
    auto* download = static_cast<QPushButton*>(find("download"));
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->toolTip(), "Download 2.5 GB from Hugging Face");

    download->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(downloads->started, std::vector<std::string>{dedicatedModel.id});
    auto* progress = section.findChild<QProgressBar*>("progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->maximum(), 0);  // no fraction reported yet
    downloads->fractions[dedicatedModel.id] = 0.5;
    downloads->changed();
    QCoreApplication::processEvents();
    progress = section.findChild<QProgressBar*>("progress");
    EXPECT_EQ(progress->value(), 500);

    downloads->runningIds.clear();
    tidying->helperModel = dedicatedModel;
    downloads->changed();
    QCoreApplication::processEvents();
    EXPECT_EQ(static_cast<QLabel*>(find("tidiedBy"))->text(), "Qwen3 4B");
}

}  // namespace
}  // namespace tovin
