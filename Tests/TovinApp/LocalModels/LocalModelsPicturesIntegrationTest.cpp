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
#include "TovinCore/Models/LocalModels.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

void saveModelsPicture(QWidget& widget, const std::string& name) {
    testing::savePicture(widget, QStringLiteral(TOVIN_SCREENSHOT_DIR), "local-models-" + name, 680);
}

TEST(LocalModelsPicturesIntegrationTest, FullAndCompact) {
    testing::qtTestApp(false);
    testing::useFixedAppearance();
    test::TempDir folder;

    // The catalogue's own GGUF rows, as this computer is offered them.
    const ComputerHardware hardware("Intel(R) Core(TM) i7-8700 CPU", 16, 42.0, 11.0);
    const std::vector<LocalModel> models =
        LocalModels::choices(hardware, LocalModels::defaults(), "qwen3.5-9b");

    auto downloads = std::make_shared<test::FakeDownloads>();
    AssistantDownloads::Disk disk;
    disk.keeping = "qwen3.5-9b";
    disk.choices = models;
    disk.onDisk = {"qwen3.5-9b"};
    disk.recommended = LocalModels::recommended(hardware, LocalModels::defaults());
    disk.used = 5.7;
    disk.free = 212;
    disk.runtimeReady = true;
    downloads->snapshot = disk;
    downloads->runningIds = {"qwen3-4b-2507"};
    downloads->fractions["qwen3-4b-2507"] = 0.4;
    downloads->gigabytes["qwen3-4b-2507"] = 1.0;
    downloads->problems["bonsai-27b"] =
        "There isn\u2019t enough free space: 2.3 GB more is needed.";

    LocalAssistant local{.app = LocalAssistant::App::tovin, .name = "qwen3.5-9b"};
    const auto services = [&] {
        LocalModelsModel::Services made;
        made.downloads = downloads;
        made.get = [&] { return local; };
        made.set = [&](const LocalAssistant& value) { local = value; };
        made.hardware = hardware;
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
