#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Support/Deadline.h"
#include "Support/FakeAgentComputer.h"
#include "Support/FakeConnectorHub.h"
#include "Support/FakePersonChrome.h"
#include "Support/ScriptedInferenceEngine.h"
#include "Support/TempDir.h"
#include "Support/TinyModel/TinyEngine.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Backend/LocalBackend.h"
#include "TovinDaemon/Runner/TaskRunner.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"
#include "TovinInfer/Managed/LlamaEngine.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// The agent's computer, which a task answered in words never needs.
class IdleAgentComputerControl final : public AgentComputerControl {
  public:
    std::shared_ptr<LeasableComputer> computer() override { return computer_; }
    std::shared_ptr<BrowserTab> browserTab(std::stop_token) override { return nullptr; }
    void signIn(const std::string&, const std::string&, bool, const std::string&,
                std::stop_token) override {
        throw std::runtime_error("no sign-in here");
    }
    std::optional<Bytes> screenshot() override { return std::nullopt; }
    void close(bool) override {}
    void showBrowser(std::stop_token) override {}
    std::vector<std::string> attach(const std::vector<fs::path>&, const Uuid&, std::int64_t,
                                    std::stop_token) override {
        return {};
    }

  private:
    std::shared_ptr<test::FakeAgentComputer> computer_ =
        std::make_shared<test::FakeAgentComputer>();
};

// A task of the back end on Tovin's own engine, end to end: the app's tool planner with its own
// system prompt and tools ("…", "—", curly quotes and all), the agent loop and the runner, the
// built-in assistant and the managed server, llama-server on the tiny model. What the model
// writes is nonsense; the task must end, clearly, with the prompt read and the reply streamed.
TEST(OwnEngineTaskTest, ATaskOnTheTinyModelEndsClearly) {
    if (const auto why = test::TinyEngine::missing()) {
        GTEST_SKIP() << *why;
    }
    test::TempDir home;

    const LocalModel tiny = test::TinyEngine::downloadedRow();

    LlamaServer::Config config;
    config.environment = [](const std::string& name) -> std::optional<std::string> {
        if (name == LlamaEngine::programVariable) {
            return test::TinyEngine::program()->string();
        }
        return std::nullopt;
    };
    config.bridge = [] { return fs::path("/nonexistent/tovin-bridge"); };
    // A model this small runs best on one thread, and so does not wait on a busy machine's other
    // work.
    config.threads = 1;
    LlamaServer server(std::move(config));
    const auto assistant = std::make_shared<BuiltInAssistant>(
        tiny, AssistantSettings::Reasoning::off, std::int64_t{16384}, &server);

    const auto files = std::make_shared<PersonFiles>(PersonFiles::forTasks(
        home / "Tasks", home / "Downloads", OfficeConverter(), home / "Workspaces"));
    test::FakeConnectorHub hub{{}};
    LocalBackend::Setup setup;
    setup.engine = std::make_shared<test::ScriptedInferenceEngine>();
    setup.online = [assistant] { return std::shared_ptr<ToolCallingEngine>(assistant); };
    setup.computerControl = std::make_shared<IdleAgentComputerControl>();
    setup.files = files;
    setup.apps = std::shared_ptr<ConnectorHub>(&hub.hub(), [](ConnectorHub*) {});
    setup.chrome = std::make_shared<test::FakePersonChrome>(nullptr, false);
    setup.closeChromeTab = [](const Uuid&) {};
    setup.defaults = std::make_shared<MemoryUserDefaults>();
    setup.database = Database::inMemory();
    setup.support = home / "Support";
    setup.quick = [] { return nullptr; };
    setup.installToolkit = false;
    const auto backend = LocalBackend::make(std::move(setup));

    TaskUpdates::Stream updates = backend->updates();
    const Uuid id = backend->start(
        "Write me a short note about the sea \u2014 \u201ccalm\u201d\u2026", {}, std::nullopt);
    Deadline deadline(std::chrono::seconds(600));
    std::optional<TovinTask> last;
    bool streamed = false;
    while (!last || last->id() != id || !hasEnded(last->state)) {
        std::optional<TovinTask> update = updates.next(deadline.token());
        ASSERT_TRUE(update.has_value()) << "the task did not end";
        // The reply's pieces show as the draft, and the first of them as "Writing".
        streamed = streamed || (update->id() == id && ((update->draft && !update->draft->empty()) ||
                                                       update->status == "Writing"));
        last = std::move(update);
    }
    backend->runner()->wait(id, deadline.token());

    // A clear end: done, or failed with a sentence, and never an engine error the person
    // cannot act on.
    ASSERT_TRUE(last->state == TaskState::done || last->state == TaskState::failed)
        << encodeJsonText(*last);
    EXPECT_FALSE(last->status.empty()) << encodeJsonText(*last);
    const std::string record = encodeJsonText(*last);
    EXPECT_EQ(record.find("error 400"), std::string::npos) << record;
    EXPECT_EQ(record.find("error 500"), std::string::npos) << record;

    // The prompt was read and the reply written by the engine, and the reply's text streamed.
    ASSERT_TRUE(last->usage.has_value()) << record;
    EXPECT_TRUE(last->usage->onThisComputer);
    EXPECT_GT(last->usage->read, 1000) << record;  // the app's system prompt and tools
    EXPECT_GT(last->usage->wrote, 0) << record;
    EXPECT_TRUE(streamed);
    EXPECT_TRUE(server.memoryInUse().has_value());  // the engine this test launched answered
}

}  // namespace
}  // namespace tovin
