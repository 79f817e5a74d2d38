#include "TovinApp/LocalModels/LocalModelsView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "Support/TempDir.h"
#include "TovinApp/Dictation/FakeDownloads.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

LocalModel viewEntry(std::string id, double size) {
    LocalModel model;
    model.name = id + " name";
    model.repo = "owner/" + id;
    model.id = std::move(id);
    model.size = size;
    model.rank = 1;
    return model;
}

class LocalModelsViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::qtTestApp();
        testing::useFixedAppearance();
    }

    std::unique_ptr<LocalModelsView> make(bool compact = false) {
        LocalModelsModel::Services services;
        services.downloads = downloads;
        services.get = [this] { return local; };
        services.set = [this](const LocalAssistant& value) { local = value; };
        services.hardware = ComputerHardware("Test CPU", 16, 100.0, 10.5);
        services.named = [this](std::string_view id) -> std::optional<LocalModel> {
            for (const LocalModel& model : models) {
                if (model.id == id) {
                    return model;
                }
            }
            return std::nullopt;
        };
        services.folder = folder.path();
        services.reveal = [](const std::vector<std::filesystem::path>&) {};
        services.open = [](const std::filesystem::path&) {};
        auto view = std::make_unique<LocalModelsView>(std::move(services), compact);
        view->resize(640, 800);
        view->show();
        settle();
        return view;
    }

    void snapshot() {
        AssistantDownloads::Disk disk;
        disk.keeping = local.name;
        disk.choices = models;
        disk.onDisk = {"chosen", "spare"};
        disk.recommended = models.front();
        downloads->snapshot = disk;
        downloads->changed();
        settle();
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }

    test::TempDir folder;
    std::shared_ptr<test::FakeDownloads> downloads = std::make_shared<test::FakeDownloads>();
    LocalAssistant local{.app = LocalAssistant::App::tovin, .name = "chosen"};
    std::vector<LocalModel> models{viewEntry("chosen", 2), viewEntry("spare", 3),
                                   viewEntry("loading", 2.5)};
};

TEST_F(LocalModelsViewTest, RowsFollowTheDownloadsAndTheirButtonsActOnThem) {
    auto view = make();
    EXPECT_TRUE(view->mainIds().empty());
    EXPECT_NE(view->findChild<QProgressBar*>("spinner"), nullptr);
    EXPECT_EQ(downloads->refreshes, std::vector<std::string>{"chosen"});

    downloads->runningIds.insert("loading");
    downloads->fractions["loading"] = 0.1;
    snapshot();
    EXPECT_EQ(view->findChild<QProgressBar*>("spinner"), nullptr);
    EXPECT_EQ(view->mainIds(), (std::vector<std::string>{"chosen", "spare", "loading"}));
    EXPECT_NE(view->rowOf("chosen")->findChild<QLabel*>("inUse"), nullptr);

    // Progress moves the bar and the second line of the same row.
    QWidget* loading = view->rowOf("loading");
    downloads->fractions["loading"] = 0.6;
    downloads->gigabytes["loading"] = 1.5;
    downloads->changed();
    settle();
    ASSERT_EQ(view->rowOf("loading"), loading);
    EXPECT_EQ(loading->findChild<QProgressBar*>("progress")->value(), 600);
    EXPECT_EQ(loading->findChild<QLabel*>("detail")->text(), "Downloading 1.5 of 2.5 GB");
    loading->findChild<QToolButton*>("stop")->click();
    EXPECT_EQ(downloads->cancelled, std::vector<std::string>{"loading"});

    view->rowOf("spare")->findChild<QPushButton*>("use")->click();
    settle();
    EXPECT_EQ(local.name, "spare");
    EXPECT_NE(view->rowOf("spare")->findChild<QLabel*>("inUse"), nullptr);
    EXPECT_NE(view->rowOf("chosen")->findChild<QPushButton*>("use"), nullptr);

    // Delete from the row's menu asks first.
    QMenu* menu = view->rowOf("chosen")->findChild<QToolButton*>("more")->menu();
    ASSERT_NE(menu, nullptr);
    menu->actions().at(1)->trigger();
    settle();
    ASSERT_NE(view->deleteDialog(), nullptr);
    EXPECT_EQ(view->deleteDialog()->text(), "Delete chosen name?");
    view->deleteDialog()->findChild<QPushButton*>("confirm")->click();
    settle();
    EXPECT_EQ(downloads->removed, std::vector<std::string>{"chosen"});
    EXPECT_EQ(view->deleteDialog(), nullptr);
}

TEST_F(LocalModelsViewTest, TheSearchStaysWhileTheRowsUnderItChange) {
    for (const char* id : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
        LocalModel more = viewEntry(id, 1);
        more.rank.reset();
        models.push_back(more);
    }
    auto view = make();
    snapshot();
    EXPECT_EQ(view->moreIds().size(), 6u);
    auto* all = view->findChild<QPushButton*>("showAll");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->text(), "Show All 8");

    QLineEdit* search = view->searchField();
    search->setText("nothing like it");
    settle();
    EXPECT_TRUE(view->moreIds().empty());
    EXPECT_TRUE(view->moreSection()->isVisible());
    EXPECT_EQ(view->searchField(), search);
    search->setText("A NAME");
    settle();
    EXPECT_EQ(view->moreIds(), std::vector<std::string>{"a"});

    // The conversation length of the model in use; the divider follows Automatic.
    PopUp* length = view->lengthPicker();
    EXPECT_EQ(length->itemText(0), "Automatic (33K tokens)");
    length->pick(4);
    EXPECT_EQ(local.contexts.at("chosen"), 16384);
    length->pick(0);
    EXPECT_TRUE(local.contexts.empty());
}

TEST_F(LocalModelsViewTest, TheCompactFormShowsOnlyTheMainList) {
    auto view = make(true);
    snapshot();
    EXPECT_EQ(view->mainIds().size(), 3u);
    EXPECT_FALSE(view->moreSection()->isVisible());
    EXPECT_FALSE(view->advancedSection()->isVisible());
}

}  // namespace
}  // namespace tovin
