#include "TovinApp/Browser/QuickDecisionsModel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "Support/LoopbackPort.h"
#include "Support/LoopbackServer.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Browser/QuickDecisionsSection.h"
#include "TovinApp/Dictation/FakeDownloads.h"
#include "TovinInfer/Decisions/DevareRuvFinder.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackServer;

// The section's model over Ollama at `base` (a fake one, or nothing), asked on the test's thread.
class QuickDecisionsOllamaTest : public ::testing::Test {
  protected:
    QuickDecisionsModel::Services services(const std::string& base) {
        auto session = std::make_shared<HttpClient>(HttpClient::Options{.noProxy = true});
        auto finder = std::make_shared<DevareRuvFinder>(
            DevareRuvFinder::Config{.ollama = *Url::parse(base), .session = session});
        QuickDecisionsModel::Services made;
        made.main = main;
        made.downloads = downloads;
        made.worker = [](std::function<void()> job) { job(); };
        made.status = [finder] { return finder->status(true); };
        made.pull = [base, session](const std::function<void(double)>& progress) {
            OllamaDevareRuv::pull("nimble", *Url::parse(base), progress, session);
        };
        made.installed = [this] { return installed; };
        made.small =
            LocalModel{.id = "owner/oska", .name = "Oska", .repo = "owner/oska", .size = 0.85};
        made.openAddress = [](std::string_view) {};
        return made;
    }

    void serveOllama(const char* version, const char* tags) {
        ollama.reply("GET", "/api/version",
                     LoopbackReply::json(nlohmann::json{{"version", version}}.dump()));
        ollama.reply("GET", "/api/tags", LoopbackReply::json(tags));
    }

    LoopbackServer ollama;
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<test::FakeDownloads> downloads = std::make_shared<test::FakeDownloads>();
    bool installed = false;
};

TEST_F(QuickDecisionsOllamaTest, APullShowsItsProgressInOrderThenWhatOllamaCanDoNow) {
    serveOllama("0.36.0", R"({"models":[]})");
    ollama.reply("POST", "/api/pull",
                 LoopbackReply::text("{\"total\":200,\"completed\":50}\n"
                                     "{\"total\":200,\"completed\":150}\n"));
    QuickDecisionsModel model(services(ollama.url("/")));
    model.appeared();
    main->runReady();
    EXPECT_EQ(model.view().ollama, QuickDecisionsModel::OllamaAction::getNimble);

    serveOllama("0.36.0", R"({"models":[{"name":"nimble:latest"}]})");
    std::vector<std::optional<double>> seen;
    auto token = model.observe([&] { seen.push_back(model.view().pulling); });
    model.getNimble();
    main->runReady();
    EXPECT_EQ(seen, (std::vector<std::optional<double>>{0.0, 0.25, 0.75, 1.0, std::nullopt,
                                                        std::nullopt}));
    EXPECT_EQ(model.view().summary, "On, with Nimble in Ollama");
    EXPECT_FALSE(model.view().problem);
}

TEST_F(QuickDecisionsOllamaTest, AFailedPullSaysWhy) {
    struct Case {
        const char* name;
        bool running;
        LoopbackReply reply;
        std::string problem;
    };
    const std::vector<Case> cases{
        {"Ollama's own error line, as it sent it", true,
         LoopbackReply::text("{\"total\":10,\"completed\":1}\n{\"error\":\"pull model "
                             "manifest: file does not exist\"}\n"),
         "pull model manifest: file does not exist"},
        {"a refusal", true, LoopbackReply::text("", 500),
         "Ollama couldn’t download Nimble. Try again."},
        {"Ollama not running", false, LoopbackReply::text(""),
         "Ollama couldn’t download Nimble. Try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.reply("GET", "/api/version", LoopbackReply::json(R"({"version":"0.36"})"));
        server.reply("GET", "/api/tags", LoopbackReply::json(R"({"models":[]})"));
        server.reply("POST", "/api/pull", c.reply);
        const test::LoopbackPort refusing = test::LoopbackPort::refusing();
        QuickDecisionsModel model(services(c.running ? server.url("/") : refusing.url("/")));
        model.getNimble();
        main->runReady();
        const QuickDecisionsModel::View view = model.view();
        EXPECT_EQ(view.problem, c.problem);
        EXPECT_FALSE(view.pulling);
        EXPECT_EQ(view.ollama, c.running ? QuickDecisionsModel::OllamaAction::getNimble
                                         : QuickDecisionsModel::OllamaAction::getOllama);
    }
}

void saveQuickPicture(QWidget& widget, const std::string& name) {
    testing::savePicture(widget, QStringLiteral(TOVIN_SCREENSHOT_DIR), "quick-decisions-" + name,
                         600);
}

TEST_F(QuickDecisionsOllamaTest, Pictures) {
    testing::qtTestApp(false);
    testing::useFixedAppearance();
    struct Shot {
        const char* name;
        std::function<void(QuickDecisionsModel&)> arrange;
    };
    const std::vector<Shot> shots{
        {"checking", [](QuickDecisionsModel&) {}},
        {"off-oska-downloading",
         [this](QuickDecisionsModel& model) {
             serveOllama("0.36.0", R"({"models":[]})");
             downloads->runningIds = {"owner/oska"};
             downloads->fractions["owner/oska"] = 0.4;
             model.appeared();
             main->runReady();
         }},
        {"old-ollama-with-problem",
         [this](QuickDecisionsModel& model) {
             serveOllama("0.34", R"({"models":[]})");
             ollama.reply("POST", "/api/pull", LoopbackReply::text("", 500));
             model.getNimble();
             main->runReady();
         }},
        {"on-with-nimble",
         [this](QuickDecisionsModel& model) {
             serveOllama("0.36.0", R"({"models":[{"name":"nimble"}]})");
             model.appeared();
             main->runReady();
         }},
        {"on-in-tovin",
         [this](QuickDecisionsModel& model) {
             installed = true;
             model.appeared();
             main->runReady();
         }},
    };
    for (const Shot& shot : shots) {
        downloads->runningIds.clear();
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, qColor(Palette::windowBackground()));
        window.setPalette(palette);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 20, 20, 20);
        auto* form = new GroupedForm;
        auto* section = new QuickDecisionsSection(services(ollama.url("/")));
        form->addSection(section);
        column->addWidget(form);
        shot.arrange(section->model());
        section->redraw();
        saveQuickPicture(window, shot.name);
    }
}

}  // namespace
}  // namespace tovin
