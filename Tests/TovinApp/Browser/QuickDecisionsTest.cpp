#include "TovinApp/Browser/QuickDecisionsModel.h"

#include <gtest/gtest.h>

#include "Support/ManualExecutor.h"
#include "TovinApp/Dictation/FakeDownloads.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {
namespace {

OllamaDevareRuv::Status readyWith(const std::string& model) {
    return OllamaDevareRuv::Ready{
        std::make_shared<OllamaDevareRuv>(*Url::parse("http://127.0.0.1:11434"), model, nullptr)};
}

class QuickDecisionsTest : public ::testing::Test {
  protected:
    QuickDecisionsModel& make() {
        QuickDecisionsModel::Services services;
        services.main = main;
        services.downloads = downloads;
        services.worker = [](std::function<void()> job) { job(); };
        services.status = [this] {
            ++asked;
            return ollama;
        };
        services.pull = [](const std::function<void(double)>&) {};
        services.installed = [this] { return installed; };
        services.small =
            LocalModel{.id = "owner/oska", .name = "Oska", .repo = "owner/oska", .size = 0.85};
        services.openAddress = [this](std::string_view address) { opened = address; };
        model = std::make_unique<QuickDecisionsModel>(std::move(services));
        return *model;
    }

    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<test::FakeDownloads> downloads = std::make_shared<test::FakeDownloads>();
    OllamaDevareRuv::Status ollama = OllamaDevareRuv::NoOllama{};
    bool installed = false;
    int asked = 0;
    std::string opened;
    std::unique_ptr<QuickDecisionsModel> model;
};

TEST_F(QuickDecisionsTest, TheSummaryAndTheWaysToGetADecisionModel) {
    using Action = QuickDecisionsModel::OllamaAction;
    struct Case {
        const char* name;
        bool installed;
        std::optional<OllamaDevareRuv::Status> status;  // none: not asked yet
        std::string summary;
        Action action;
        std::string title;
    };
    const std::vector<Case> cases{
        {"Oska installed", true, readyWith("nimble"), "On, with Oska in Tovin", Action::getOllama,
         "Get Ollama"},
        {"Ollama serves Nimble", false, readyWith("nimble"), "On, with Nimble in Ollama",
         Action::getOllama, "Get Ollama"},
        {"Ollama serves another name", false, readyWith("var1:0.8B small"),
         "On, with Var1:0.8b Small in Ollama", Action::getOllama, "Get Ollama"},
        {"not asked yet", false, std::nullopt, "Checking…", Action::getOllama, "Get Ollama"},
        {"no Ollama", false, OllamaDevareRuv::NoOllama{}, "Off", Action::getOllama, "Get Ollama"},
        {"an old Ollama", false, OllamaDevareRuv::OldOllama{"0.34"}, "Off", Action::updateOllama,
         "Update Ollama 0.34"},
        {"no model", false, OllamaDevareRuv::NoModel{}, "Off", Action::getNimble, "Get Nimble"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installed = c.installed;
        make();
        if (c.status) {
            ollama = *c.status;
            model->appeared();
            main->runReady();
        }
        const QuickDecisionsModel::View view = model->view();
        EXPECT_EQ(view.summary, c.summary);
        EXPECT_EQ(view.offersBoth, !c.installed);
        EXPECT_EQ(view.ollama, c.action);
        EXPECT_EQ(view.ollamaTitle, c.title);
    }
    EXPECT_EQ(model->view().ollamaHelp,
              "Ollama downloads Nimble 9B, Bespoke Labs’ decision assistant");
    model->openOllama();
    EXPECT_EQ(opened, "https://ollama.com/download/linux");
}

TEST_F(QuickDecisionsTest, OskasDownloadIsTheDownloadManagers) {
    make();
    QuickDecisionsModel::View view = model->view();
    EXPECT_EQ(view.downloadTitle, "Download Oska");
    EXPECT_EQ(view.downloadHelp, "Download 0.8 GB from Hugging Face");
    EXPECT_FALSE(view.downloading);
    int told = 0;
    auto token = model->observe([&] { ++told; });
    model->download();
    EXPECT_EQ(downloads->started, std::vector<std::string>{"owner/oska"});
    EXPECT_EQ(model->view().downloading, 0.0);
    downloads->fractions["owner/oska"] = 0.3;
    downloads->changed();
    EXPECT_EQ(model->view().downloading, 0.3);
    EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace tovin
