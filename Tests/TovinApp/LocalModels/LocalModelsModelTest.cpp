#include "TovinApp/LocalModels/LocalModelsModel.h"

#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "TovinApp/Dictation/FakeDownloads.h"

namespace tovin {
namespace {

// A computer whose model budget is 10 GB (graphics memory 10.5) and whose bandwidth makes a
// 2 GB model quick and a 6.3 GB one slow.
ComputerHardware testComputer() {
    return ComputerHardware("Test CPU", 16, 100.0, 10.5);
}

LocalModel entry(std::string id, double size, std::optional<std::int64_t> rank = 1) {
    LocalModel model;
    model.name = id + " name";
    model.repo = "owner/" + id;
    model.id = std::move(id);
    model.size = size;
    model.rank = rank;
    return model;
}

class LocalModelsModelTest : public ::testing::Test {
  protected:
    LocalModelsModel& make(bool compact = false) {
        LocalModelsModel::Services services;
        services.downloads = downloads;
        services.get = [this] { return local; };
        services.set = [this](const LocalAssistant& value) {
            local = value;
            ++writes;
        };
        services.hardware = testComputer();
        services.named = [this](std::string_view id) -> std::optional<LocalModel> {
            for (const LocalModel& model : catalogue) {
                if (model.id == id) {
                    return model;
                }
            }
            return std::nullopt;
        };
        services.folder = folder / "Assistants";
        services.listFile = folder / "Assistants" / "assistants.json";
        services.location = [this](const LocalModel& model) {
            return folder / "Assistants" / model.id;
        };
        services.reveal = [this](const std::vector<std::filesystem::path>& paths) {
            revealed = paths;
        };
        services.open = [this](const std::filesystem::path& path) { opened.push_back(path); };
        model = std::make_unique<LocalModelsModel>(std::move(services), compact);
        return *model;
    }

    void snapshot(std::vector<LocalModel> choices, std::set<std::string> onDisk = {}) {
        AssistantDownloads::Disk disk;
        disk.keeping = local.name;
        disk.choices = std::move(choices);
        disk.onDisk = std::move(onDisk);
        disk.recommended = disk.choices.empty() ? LocalModel{} : disk.choices.front();
        disk.used = 12.4;
        disk.free = 230.6;
        downloads->snapshot = disk;
        catalogue = downloads->snapshot->choices;
        downloads->changed();
    }

    static std::vector<std::string> ids(const std::vector<LocalModel>& models) {
        std::vector<std::string> found;
        for (const LocalModel& model : models) {
            found.push_back(model.id);
        }
        return found;
    }

    test::TempDir folder;
    std::shared_ptr<test::FakeDownloads> downloads = std::make_shared<test::FakeDownloads>();
    LocalAssistant local{.app = LocalAssistant::App::tovin, .name = "chosen"};
    std::vector<LocalModel> catalogue;
    int writes = 0;
    std::vector<std::filesystem::path> revealed;
    std::vector<std::filesystem::path> opened;
    std::unique_ptr<LocalModelsModel> model;
};

TEST_F(LocalModelsModelTest, EachRowSaysHowTheModelFitsAndWhatCanBeDone) {
    struct Case {
        const char* name;
        LocalModel model;
        std::function<void(test::FakeDownloads&, LocalModel&)> state;
        std::string detail;
        LocalModelsModel::Action action;
        bool canDownload = true;
        bool failed = false;
        bool dimmed = false;
        std::string help;
    };
    const std::string quickHelp = "Download 2.0 GB from Hugging Face";
    auto noted = entry("noted", 2);
    noted.note = "Good at writing";
    auto tightQuick = entry("tight", 8.3);
    tightQuick.active = 1;
    auto atFourFifths = entry("fourFifths", 6.3);
    atFourFifths.active = 1;
    const std::vector<Case> cases{
        {"quick and roomy",
         entry("quick", 2),
         {},
         "2.0 GB",
         LocalModelsModel::Action::download,
         true,
         false,
         false,
         quickHelp},
        {"a note comes first",
         noted,
         {},
         "Good at writing \u00b7 2.0 GB",
         LocalModelsModel::Action::download,
         true,
         false,
         false,
         quickHelp},
        {"need equal to the budget leaves little memory",
         tightQuick,
         {},
         "8.3 GB \u00b7 Leaves little memory for your apps",
         LocalModelsModel::Action::download,
         true,
         false,
         false,
         "Download 8.3 GB from Hugging Face"},
        {"need at four fifths of the budget is roomy",
         atFourFifths,
         {},
         "6.3 GB",
         LocalModelsModel::Action::download,
         true,
         false,
         false,
         "Download 6.3 GB from Hugging Face"},
        {"slow",
         entry("slow", 6.3),
         {},
         "6.3 GB \u00b7 Slow on this computer",
         LocalModelsModel::Action::download,
         true,
         false,
         false,
         "Download 6.3 GB from Hugging Face"},
        {"too big",
         entry("big", 18),
         {},
         "Needs a computer with 32 GB of memory \u00b7 18.0 GB",
         LocalModelsModel::Action::download,
         false,
         false,
         true,
         "Too big for this computer"},
        {"downloading at 40 %", entry("loading", 2),
         [](test::FakeDownloads& fake, LocalModel&) {
             fake.runningIds.insert("loading");
             fake.fractions["loading"] = 0.4;
             fake.gigabytes["loading"] = 0.8;
         },
         "Downloading 0.8 of 2.0 GB", LocalModelsModel::Action::downloading, false},
        {"a failed download", entry("failed", 2),
         [](test::FakeDownloads& fake, LocalModel&) {
             fake.problems["failed"] = "The download stopped. Try again to carry on.";
         },
         "The download stopped. Try again to carry on.", LocalModelsModel::Action::download, true,
         true, false, quickHelp},
        {"downloaded",
         entry("there", 2),
         {},
         "2.0 GB",
         LocalModelsModel::Action::downloaded,
         false},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalModel subject = c.model;
        if (c.state) {
            c.state(*downloads, subject);
        }
        snapshot({subject}, {"there"});
        const LocalModelsModel::Row row = model->row(subject);
        EXPECT_EQ(row.detail, c.detail);
        EXPECT_EQ(row.action, c.action);
        EXPECT_EQ(row.canDownload, c.canDownload);
        EXPECT_EQ(row.failed, c.failed);
        EXPECT_EQ(row.dimmed, c.dimmed);
        EXPECT_EQ(row.downloadHelp, c.help);
    }
    EXPECT_DOUBLE_EQ(model->row(entry("loading", 2)).progress, 0.4);
}

TEST_F(LocalModelsModelTest, TheModelInUseIsMarkedAndKeepsItsPlaceWithoutItsFiles) {
    make();
    EXPECT_TRUE(model->checking());
    EXPECT_TRUE(model->mainRows().empty());
    EXPECT_TRUE(model->moreRows().empty());
    EXPECT_EQ(downloads->refreshes, std::vector<std::string>{});
    model->appeared();
    EXPECT_EQ(downloads->refreshes, std::vector<std::string>{"chosen"});

    snapshot({entry("ranked", 2), entry("chosen", 2, std::nullopt), entry("kept", 3, std::nullopt),
              entry("other", 3, std::nullopt)},
             {"kept"});
    EXPECT_FALSE(model->checking());
    EXPECT_EQ(ids(model->mainRows()), (std::vector<std::string>{"ranked", "chosen", "kept"}));
    EXPECT_EQ(ids(model->moreRows()), std::vector<std::string>{"other"});
    const LocalModelsModel::Row chosen = model->row(entry("chosen", 2, std::nullopt));
    EXPECT_TRUE(chosen.inUse);
    EXPECT_EQ(chosen.action, LocalModelsModel::Action::download);
    EXPECT_EQ(chosen.accessibleName, "chosen name, in use");
    const LocalModelsModel::Row kept = model->row(entry("kept", 3, std::nullopt));
    EXPECT_EQ(kept.accessibleName, "kept name, downloaded");
    EXPECT_TRUE(kept.hasMenu);
    EXPECT_TRUE(model->row(entry("ranked", 2)).recommended);
    EXPECT_EQ(model->row(entry("other", 3, std::nullopt)).accessibleName,
              "other name, not downloaded");

    // Choosing a model moves it to the main list and asks for the snapshot that keeps it.
    model->use(entry("other", 3, std::nullopt));
    EXPECT_EQ(local.name, "other");
    EXPECT_EQ(local.app, LocalAssistant::App::tovin);
    EXPECT_EQ(ids(model->mainRows()), (std::vector<std::string>{"ranked", "kept", "other"}));
    EXPECT_EQ(downloads->refreshes.back(), "other");
    // Each change of the version asks again, once.
    const std::size_t asked = downloads->refreshes.size();
    downloads->changed();
    EXPECT_EQ(downloads->refreshes.size(), asked + 1);
    model->settingsChanged();
    EXPECT_EQ(downloads->refreshes.size(), asked + 1);
}

TEST_F(LocalModelsModelTest, MoreAssistantsShowSixUntilAskedAndFollowTheSearch) {
    struct Case {
        const char* search;
        bool showAll;
        std::vector<std::string> shown;
        std::optional<std::string> link;
    };
    std::vector<LocalModel> choices;
    for (const char* id : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
        choices.push_back(entry(id, 1, std::nullopt));
    }
    choices[2].name = "Llama 3.2 3B";
    choices[5].repo = "mistralai/Tiny";
    const std::vector<Case> cases{
        {"", false, {"a", "b", "c", "d", "e", "f"}, "Show All 8"},
        {"", true, {"a", "b", "c", "d", "e", "f", "g", "h"}, std::nullopt},
        {"   ", false, {"a", "b", "c", "d", "e", "f", "g", "h"}, std::nullopt},
        {" lLaMa ", false, {"c"}, std::nullopt},
        {"MISTRALAI", false, {"f"}, std::nullopt},
        {"nothing like it", false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        make();
        snapshot(choices);
        model->setSearch(c.search);
        if (c.showAll) {
            model->showAll();
        }
        EXPECT_EQ(ids(model->shownMore()), c.shown);
        EXPECT_EQ(model->showAllTitle(), c.link);
    }
}

TEST_F(LocalModelsModelTest,
       TheConversationLengthOffersWhatTheModelHoldsAndAutomaticRemovesTheChoice) {
    catalogue = {entry("chosen", 2)};
    make();
    // Shown before the first snapshot, for a catalogue model of Tovin's own engine.
    ASSERT_TRUE(model->checking());
    const auto length = model->length();
    ASSERT_TRUE(length.has_value());
    std::vector<std::string> labels;
    for (const auto& [label, value] : length->items) {
        labels.push_back(label);
    }
    // No context in the catalogue and no files: it counts as 32768.
    EXPECT_EQ(labels, (std::vector<std::string>{"Automatic (33K tokens)", "4.1K tokens",
                                                "8.2K tokens", "16K tokens", "33K tokens"}));
    EXPECT_EQ(length->selected, 0);
    EXPECT_EQ(length->hint, "How much of a long task chosen name keeps in mind");
    EXPECT_EQ(length->footer,
              "Longer lets chosen name keep more of a long task in mind, but needs more memory; "
              "too long can slow this computer or stop the task. Automatic picks what fits your "
              "Test \u00b7 16 GB. It can hold up to 33K tokens.");

    model->setLength(16384);
    EXPECT_EQ(local.contexts, (std::map<std::string, std::int64_t>{{"chosen", 16384}}));
    EXPECT_EQ(model->length()->selected, 16384);
    model->setLength(0);
    EXPECT_TRUE(local.contexts.empty());

    // The time limit of one answer: 20 minutes until the person picks another.
    EXPECT_EQ(model->length()->limit, 20);
    EXPECT_EQ(model->length()->limits.front().first, "5 minutes");
    model->setCallMinutes(5);
    EXPECT_EQ(local.callMinutes, 5);
    EXPECT_EQ(model->length()->limit, 5);

    // Not for another app, nor in the compact form.
    local.app = LocalAssistant::App::ollama;
    EXPECT_FALSE(model->length().has_value());
    local.app = LocalAssistant::App::tovin;
    make(true);
    EXPECT_FALSE(model->length().has_value());
}

TEST_F(LocalModelsModelTest, DeletingAsksFirstAndLeavesTheChoiceAlone) {
    make();
    snapshot({entry("chosen", 2.46), entry("spare", 4.7)}, {"chosen", "spare"});
    model->askDelete(entry("spare", 4.7));
    EXPECT_EQ(model->deleteQuestion(),
              (LocalModelsModel::DeleteQuestion{"Delete spare name?", "Delete 4.7 GB",
                                                "You can download it again later."}));
    model->dismissDelete();
    EXPECT_FALSE(model->deleteQuestion().has_value());
    EXPECT_TRUE(downloads->removed.empty());

    model->askDelete(entry("chosen", 2.46));
    EXPECT_EQ(model->deleteQuestion()->message,
              "It’s the assistant Tovin uses now. You can download it again later.");
    model->confirmDelete();
    EXPECT_EQ(downloads->removed, std::vector<std::string>{"chosen"});
    EXPECT_EQ(local.name, "chosen");
    EXPECT_FALSE(model->deleting().has_value());
}

TEST_F(LocalModelsModelTest, ADownloadStartedHereBecomesTheModelInUseOnceItHasFinished) {
    make();
    snapshot({entry("chosen", 2), entry("next", 3)});
    model->download(entry("next", 3));
    EXPECT_EQ(downloads->started, std::vector<std::string>{"next"});
    EXPECT_EQ(local.name, "chosen");
    model.reset();  // the view may be gone by then
    downloads->thens.at("next")();
    EXPECT_EQ(local.name, "next");
    EXPECT_EQ(writes, 1);
}

TEST_F(LocalModelsModelTest, TheFooterNamesThisComputerAndTheDiskFigures) {
    make();
    LocalModelsModel::Footer footer = model->footer();
    EXPECT_EQ(footer.usage, "0 GB used \u00b7 0 GB free \u00b7");
    EXPECT_EQ(footer.lines.size(), 2u);  // no runtime sentence before the snapshot
    snapshot({entry("chosen", 2)});
    footer = model->footer();
    EXPECT_EQ(footer.usage, "12 GB used \u00b7 231 GB free \u00b7");
    EXPECT_EQ(footer.lines.front(),
              "Everything stays on this computer. Recommended for your Test \u00b7 16 GB: the "
              "best one that leaves room for your apps and writes quickly on its processor.");
    EXPECT_EQ(
        footer.lines.back(),
        "Tovin\u2019s assistant engine is missing from this installation. Install Tovin again to "
        "run assistants on this computer.");

    make(true);
    footer = model->footer();
    EXPECT_EQ(footer.lines,
              (std::vector<std::string>{
                  "Everything stays on this computer. Recommended for your Test \u00b7 16 GB.",
                  "Tovin\u2019s assistant engine is missing from this installation. Install Tovin "
                  "again to "
                  "run assistants on this computer."}));
    EXPECT_FALSE(footer.usage.has_value());

    model->showFolder();
    model->editList();
    model->showInFolder(entry("chosen", 2));
    // The folder is made when missing, so there is always something to open.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Assistants"));
    EXPECT_EQ(opened, (std::vector<std::filesystem::path>{
                          folder / "Assistants", folder / "Assistants" / "assistants.json"}));
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{folder / "Assistants" / "chosen"});
}

}  // namespace
}  // namespace tovin
