// Draws the list of assistants Tovin runs, full and compact, into PNG files for a reviewer to
// look at: build/<preset>/screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QVBoxLayout>

#include "Support/TempDir.h"
#include "TovinApp/Dictation/FakeDownloads.h"
#include "TovinApp/LocalModels/LocalModelsView.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

void saveModelsPicture(QWidget& widget, const std::string& name) {
    testing::savePicture(widget, QStringLiteral(TOVIN_SCREENSHOT_DIR), "local-models-" + name, 680);
}

LocalModel pictureModel(std::string id, std::string name, double size,
                        std::optional<std::int64_t> rank) {
    LocalModel model;
    model.id = std::move(id);
    model.name = std::move(name);
    model.repo = "mlx-community/" + model.id;
    model.size = size;
    model.rank = rank;
    return model;
}

TEST(LocalModelsPicturesIntegrationTest, FullAndCompact) {
    testing::qtTestApp(false);
    testing::useFixedAppearance();
    test::TempDir folder;

    std::vector<LocalModel> models{
        pictureModel("qwen3-8b", "Qwen3 8B", 4.6, 3),
        pictureModel("qwen3-4b-2507", "Qwen3 4B", 2.5, 2),
        pictureModel("gemma-3-12b", "Gemma 3 12B", 8.1, 1),
        pictureModel("gpt-oss-120b", "gpt-oss 120B", 18.0, 1),
        pictureModel("llama-3.2-3b", "Llama 3.2 3B", 1.8, std::nullopt),
        pictureModel("mistral-small", "Mistral Small 3.2", 13.4, std::nullopt),
    };
    models[0].seesPictures = true;
    models[2].note = "Good at writing";

    auto downloads = std::make_shared<test::FakeDownloads>();
    AssistantDownloads::Disk disk;
    disk.keeping = "qwen3-8b";
    disk.choices = models;
    disk.onDisk = {"qwen3-8b"};
    disk.recommended = models[0];
    disk.used = 4.6;
    disk.free = 212;
    disk.runtimeReady = false;
    downloads->snapshot = disk;
    downloads->runningIds = {"qwen3-4b-2507"};
    downloads->fractions["qwen3-4b-2507"] = 0.4;
    downloads->gigabytes["qwen3-4b-2507"] = 1.0;
    downloads->problems["gemma-3-12b"] = "Needs 9 GB free; this computer has 6 GB";

    LocalAssistant local{.app = LocalAssistant::App::tovin, .name = "qwen3-8b"};
    const auto services = [&] {
        LocalModelsModel::Services made;
        made.downloads = downloads;
        made.get = [&] { return local; };
        made.set = [&](const LocalAssistant& value) { local = value; };
        made.hardware = ComputerHardware("Intel(R) Core(TM) i7-8700 CPU", 16, 42.0, 11.0);
        made.named = [&](std::string_view id) -> std::optional<LocalModel> {
            for (const LocalModel& model : models) {
                if (model.id == id) {
                    return model;
                }
            }
            return std::nullopt;
        };
        made.folder = folder.path();
        made.reveal = [](const std::vector<std::filesystem::path>&) {};
        made.open = [](const std::filesystem::path&) {};
        return made;
    };

    for (const bool compact : {false, true}) {
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, qColor(Palette::windowBackground()));
        window.setPalette(palette);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 20, 20, 20);
        auto* form = new GroupedForm;
        form->addSection(new LocalModelsView(services(), compact));
        column->addWidget(form);
        saveModelsPicture(window, compact ? "compact" : "full");
    }
}

}  // namespace
}  // namespace tovin
