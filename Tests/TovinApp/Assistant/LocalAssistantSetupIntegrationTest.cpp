#include "TovinApp/Assistant/LocalAssistantSetupModel.h"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "AssistantFixture.h"
#include "Support/LoopbackPort.h"
#include "Support/LoopbackServer.h"
#include "TovinApp/App/EngineChoice.h"
#include "TovinApp/TaskDetailView/TaskDetailView.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Engine/ToolCallingEngine.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinInfer/Local/LocalAppStarter.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

using App = LocalAssistant::App;
using Check = LocalAssistantSetupModel::Check;
using test::LoopbackReply;
using test::LoopbackServer;
using namespace std::chrono_literals;

// A model server on loopback (its model list and chat), the store's record bound to the set-up,
// time moved by hand and every look-up or check run when the test says.
class LocalAssistantSetupTest : public ::testing::Test {
  protected:
    LocalAssistantSetupTest() {
        fixture.services.loopbackClient = HttpClient::loopback(nullptr);
        fixture.services.listApps = [this] {
            return DesktopEntries::listApps([this](const std::string& name) {
                return name == "XDG_DATA_HOME" ? std::optional<std::string>(apps.path().string())
                       : name == "XDG_DATA_DIRS"
                           ? std::optional<std::string>((apps.path() / "none").string())
                           : std::nullopt;
            });
        };
        fixture.services.launchApp = [this](std::string_view id) {
            launched.emplace_back(id);
            return true;
        };
        // Nothing here starts a real server app.
        fixture.services.localStarter = [](const LocalAssistant& assistant, std::stop_token) {
            throw LocalAppStarter::Failure(LocalAppStarter::Failure::Kind::notInstalled,
                                           std::string(LocalAssistant::appLabel(assistant.app)));
        };
    }

    void record(App app, const std::string& address, const std::string& name) {
        fixture.editAssistant([&](AssistantSettings& a) {
            a.provider = AssistantSettings::Provider::local;
            a.local = LocalAssistant::make(app, address, name);
        });
    }

    void offer(const std::vector<std::string>& names) {
        std::string data;
        for (const std::string& name : names) {
            data += (data.empty() ? "" : ",") + std::string(R"({"id":")") + name + "\"}";
        }
        server.reply("GET", "/v1/models", LoopbackReply::json(R"({"data":[)" + data + "]}"));
    }

    LocalAssistantSetupModel& setup() {
        if (!setup_) {
            setup_ = std::make_unique<LocalAssistantSetupModel>(
                LocalAssistantSetupModel::fromSettings(fixture.services));
        }
        return *setup_;
    }

    // Runs what waits for the network and what it posted back, until nothing is left.
    void settle() {
        while (!fixture.jobs.empty()) {
            fixture.finishChecks();
        }
    }
    void wait(Clock::Duration time) {
        fixture.main->advance(time);
        settle();
    }
    LocalAssistant local() { return fixture.store->settings().assistant.local; }

    void writeDesktopEntry(const std::string& id, const std::string& name) {
        std::filesystem::create_directories(apps / "applications");
        std::ofstream(apps / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\n";
    }

    LoopbackServer server;
    test::TempDir apps;
    std::vector<std::string> launched;
    test::AssistantFixture fixture;
    std::unique_ptr<LocalAssistantSetupModel> setup_;
};

TEST_F(LocalAssistantSetupTest, AnEmptyNameTakesTheFirstModelInOrder) {
    offer({"zeta:1b", "alpha:7b", "mid:3b"});
    record(App::ollama, server.url("/"), "");
    setup();
    settle();
    EXPECT_EQ(local().name, "alpha:7b");
    EXPECT_EQ(setup().installed(), (std::vector<std::string>{"alpha:7b", "mid:3b", "zeta:1b"}));
    wait(LocalAssistantSetupModel::lookAgainAfter);
    EXPECT_EQ(setup().check(), Check::idle());
}

TEST_F(LocalAssistantSetupTest, OneOfferedModelReplacesTheName) {
    offer({"only:1b"});
    record(App::ollama, server.url("/"), "gone:9b");
    setup();
    settle();
    EXPECT_EQ(local().name, "only:1b");
}

TEST_F(LocalAssistantSetupTest, AMissingModelIsToldOnlyAfterTheLastEditHasRested) {
    offer({"a:1b", "b:2b"});
    record(App::ollama, server.url("/"), "x");
    setup();
    settle();
    EXPECT_EQ(local().name, "x");
    EXPECT_EQ(setup().check(), Check::idle());

    wait(400ms);
    setup().setName("xy");  // restarts the wait
    wait(400ms);
    EXPECT_EQ(setup().check(), Check::idle());
    wait(200ms);
    EXPECT_EQ(setup().check(),
              Check::failed("Ollama doesn\u2019t have xy. Pick one from Installed."));
}

TEST_F(LocalAssistantSetupTest, OtherStartsAtItsAddressWithNoModelAndNoCheck) {
    record(App::ollama, server.url("/"), "a:1b");
    setup().setApp(App::other);
    EXPECT_EQ(local().address, "http://127.0.0.1:8000");
    EXPECT_EQ(local().name, "");
    EXPECT_FALSE(setup().canCheck());
    EXPECT_EQ(setup().check(), Check::idle());
}

TEST_F(LocalAssistantSetupTest, OnlyAddressesOnThisComputerAreAsked) {
    offer({"a:1b"});
    const struct {
        std::string address;
        bool local;
    } cases[] = {
        {"http://192.168.1.20:11434", false},
        {"http://example.com:11434", false},
        {"not an address", false},
        {server.url("/"), true},
        {"http://localhost:" + std::to_string(server.port()), true},
        {"http://[::1]:" + std::to_string(server.port()), true},
    };
    for (const auto& c : cases) {
        record(App::ollama, c.address, "a:1b");
        setup_ = std::make_unique<LocalAssistantSetupModel>(
            LocalAssistantSetupModel::fromSettings(fixture.services));
        settle();
        const bool refused =
            setup().check() == Check::failed("Use an address on this computer (127.0.0.1)");
        EXPECT_EQ(refused, !c.local) << c.address;
    }
    // 127.0.0.1 and localhost reach the server (::1 finds nothing listening there).
    EXPECT_GE(server.requestsFor("/v1/models").size(), 2U);
}

TEST_F(LocalAssistantSetupTest, AStoppedServerOffersToOpenItsAppWhenTheDesktopHasIt) {
    writeDesktopEntry("com.ollama.Ollama", "Ollama");
    const auto closed = test::LoopbackPort::refusing();
    record(App::ollama, closed.url("/"), "a:1b");
    setup();
    settle();
    EXPECT_EQ(setup().check().kind, Check::Kind::notRunning);
    EXPECT_EQ(setup().statusText(), "Ollama isn\u2019t running");
    EXPECT_EQ(setup().installed(), std::vector<std::string>{});
    EXPECT_EQ(setup().openableApp(), "com.ollama.Ollama");
    EXPECT_EQ(setup().openTitle(), "Open Ollama");
    setup().openApp();
    EXPECT_EQ(launched, std::vector<std::string>{"com.ollama.Ollama"});

    // llama.cpp's server has no app to open.
    setup().setApp(App::llamaCpp);
    setup().setAddress(closed.url("/"));
    settle();
    wait(LocalAssistantSetupModel::lookAgainAfter);
    EXPECT_EQ(setup().check().kind, Check::Kind::notRunning);
    EXPECT_EQ(setup().openableApp(), std::nullopt);

    // Another app's server is named by its address.
    setup().setApp(App::other);
    setup().setAddress(closed.url("/"));
    settle();
    wait(LocalAssistantSetupModel::lookAgainAfter);
    EXPECT_EQ(setup().check().kind, Check::Kind::notRunning);
    EXPECT_EQ(setup().statusText(), "Nothing answers at " + closed.url("/"));
}

TEST_F(LocalAssistantSetupTest, WithoutADesktopEntryThereIsNoOpenButton) {
    const auto closed = test::LoopbackPort::refusing();
    record(App::lmStudio, closed.url("/"), "a");
    setup();
    settle();
    EXPECT_EQ(setup().check().kind, Check::Kind::notRunning);
    EXPECT_EQ(setup().openableApp(), std::nullopt);
}

TEST_F(LocalAssistantSetupTest, TheCheckAsksTheModelAndReadsWhatWentWrong) {
    offer({"a:1b"});
    server.reply("POST", "/v1/chat/completions",
                 LoopbackReply::json(R"({"choices":[{"message":{"content":"OK"}}]})"));
    record(App::ollama, server.url("/"), "a:1b");
    setup().runCheck();
    EXPECT_EQ(setup().check().kind, Check::Kind::checking);
    EXPECT_FALSE(setup().canCheck());
    settle();
    EXPECT_EQ(setup().check().kind, Check::Kind::works);

    LoopbackServer missing;
    missing.reply("POST", "/v1/chat/completions", LoopbackReply::json("{}", 404));
    setup().setAddress(missing.url("/"));
    setup().runCheck();
    settle();
    ASSERT_EQ(setup().check().kind, Check::Kind::failed);
    EXPECT_NE(setup().check().text.find("Ollama doesn\u2019t have a:1b"), std::string::npos);

    // Nothing listening, and the app is nowhere to be started: the engine's sentence.
    const auto closed = test::LoopbackPort::refusing();
    setup().setAddress(closed.url("/"));
    setup().runCheck();
    settle();
    ASSERT_EQ(setup().check().kind, Check::Kind::failed);
    EXPECT_EQ(setup().check().text.rfind("Ollama isn’t running and Tovin couldn’t find it", 0), 0U);

    // An answer without usable content: the server runs, only its model gave nothing.
    LoopbackServer odd;
    odd.reply("POST", "/v1/chat/completions", LoopbackReply::json(R"({"choices":[]})"));
    setup().setAddress(odd.url("/"));
    setup().runCheck();
    settle();
    EXPECT_EQ(setup().check(),
              Check::failed("Ollama answered, but not with a reply. Check the model it runs."));
}

// A server of the person's own that never answers, takes the request and says nothing, or writes
// for ever: the check says which by its bound (made small here), and starts no app.
TEST_F(LocalAssistantSetupTest, TheCheckSaysWhatItSawWithinItsBound) {
    fixture.services.checkLimit = std::chrono::seconds(2);
    const auto silent = test::LoopbackPort::silent();
    LoopbackServer quiet;
    quiet.reply("POST", "/v1/chat/completions", LoopbackReply::keepAlivesOnly());
    LoopbackServer endless;
    endless.reply("POST", "/v1/chat/completions",
                  LoopbackReply::wordsForEver(std::chrono::milliseconds(20)));
    const struct {
        const char* name;
        std::string address;
        std::string said;
    } cases[] = {
        {"no answer", silent.url("/v1"), "The server didn\u2019t answer within 1.8 seconds"},
        {"no first word", quiet.url("/v1"),
         "The server took the request but sent no word within 1.8 seconds"},
        {"never ends", endless.url("/v1"),
         "The server started answering but didn\u2019t finish within 1.8 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        record(App::other, c.address, "own-7b");
        setup_ = std::make_unique<LocalAssistantSetupModel>(
            LocalAssistantSetupModel::fromSettings(fixture.services));
        settle();
        const auto started = std::chrono::steady_clock::now();
        setup().runCheck();
        settle();
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(setup().statusText(), c.said);
        EXPECT_GE(took, std::chrono::milliseconds(1800));
        EXPECT_LT(took, std::chrono::seconds(20));
    }
    // A try still under way at the bound (here one the test holds) is said not to answer.
    record(App::other, silent.url("/v1"), "own-7b");
    setup_ = std::make_unique<LocalAssistantSetupModel>(
        LocalAssistantSetupModel::fromSettings(fixture.services));
    settle();
    setup().runCheck();
    fixture.main->advance(std::chrono::seconds(2));
    EXPECT_EQ(setup().statusText(), "The server didn\u2019t answer within 2 seconds");
}

// A 404 on the chat path only (the model list has the model) is said by the path; an error of
// many lines is said whole; neither sends the person to the page they are on.
TEST_F(LocalAssistantSetupTest, AServersErrorIsSaidWholeAndNamesWhatToChangeHere) {
    LoopbackServer pathless;
    pathless.reply("GET", "/v1/models", LoopbackReply::json(R"({"data":[{"id":"own-7b"}]})"));
    pathless.reply("POST", "/v1/chat/completions", LoopbackReply::json("{}", 404));
    record(App::other, pathless.url("/v1"), "own-7b");
    setup().runCheck();
    settle();
    EXPECT_EQ(setup().check(), Check::failed("The server has no /v1/chat/completions (it answered "
                                             "404 with no words). Check the address above."));

    std::string lines;
    for (int i = 1; i <= 8; ++i) {
        lines += "line " + std::to_string(i) + " of what went wrong in the server's model loader\n";
    }
    LoopbackServer failing;
    failing.reply("POST", "/v1/chat/completions", LoopbackReply::text(lines, 500));
    setup_.reset();  // another app chosen on the page would take that app's usual address
    record(App::llamaCpp, failing.url("/v1"), "own-7b");
    settle();
    setup().runCheck();
    settle();
    const std::string shown = setup().check().text;
    EXPECT_EQ(shown.rfind("llama.cpp answered with error 500 (\u201cline 1 of", 0), 0U) << shown;
    EXPECT_NE(shown.find("line 8 of what went wrong in the server's model loader\u201d)"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("Settings"), std::string::npos) << shown;
}

// The engine a task gets from the settings: the wait for the first word the person set (by hand
// here, 2 seconds) ends a turn of a server that never answers with the sentence the task ends
// on, which offers Open Settings and Try Again; a 404 on the chat path only is named by the path.
TEST_F(LocalAssistantSetupTest, ATasksTurnEndsAtTheWaitSetInSettings) {
    const auto turn = [this](const std::string& address, const std::string& name) {
        record(App::other, address, name);
        fixture.editAssistant([](AssistantSettings& a) { a.firstWordSeconds = 2; });
        TovinSettingsStore::save(fixture.store->settings(), *fixture.defaults);
        const auto engine = TovinApp::toolEngineBuilder(
            TovinApp::EngineInputs{.defaults = fixture.defaults, .keys = &fixture.keys}, false)();
        const Streaming::Binding sink([](const std::string&) {});
        try {
            (void)engine->respond({AgentMessage::user("Say OK")}, {}, false, 64, {});
        } catch (const AssistantProblem& problem) {
            return problem.message();
        }
        return std::string("answered");
    };
    const auto silent = test::LoopbackPort::silent();
    const auto started = std::chrono::steady_clock::now();
    const std::string said = turn(silent.url("/v1"), "own-7b");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(said,
              "The assistant isn\u2019t answering: nothing came back in 2 seconds. Try again, or "
              "give it longer to start in Settings \u203a Assistant \u203a Wait for the first "
              "word.");
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_EQ(TaskDetailView::endRow(said), TaskDetailView::EndRow::settingsAndRetry);

    LoopbackServer pathless;
    pathless.reply("GET", "/v1/models", LoopbackReply::json(R"({"data":[{"id":"scripted"}]})"));
    pathless.reply("POST", "/v1/chat/completions", LoopbackReply::json("{}", 404));
    EXPECT_EQ(turn(pathless.url("/v1"), "scripted"),
              "The server at http://127.0.0.1:" + std::to_string(pathless.port()) +
                  " has no /v1/chat/completions (it answered 404 with no words). Check the "
                  "server\u2019s address in Settings \u203a Assistant.");
}

// A server of the person's own under "Other", its address typed as servers print it (with
// "/v1"), bare, with a trailing slash or by host name: the model list, the check and a task all
// go to the one server root, and the check sends what a task sends (a streamed chat request).
// A server that answers with an error is named by what it said.
TEST_F(LocalAssistantSetupTest, OtherServersAreCheckedWhereTasksAsk) {
    LoopbackServer own;  // answers only at the API's own paths
    own.reply("GET", "/v1/models", LoopbackReply::json(R"({"data":[{"id":"own-7b"}]})"));
    own.reply("POST", "/v1/chat/completions",
              LoopbackReply::events({"data: {\"choices\":[{\"delta\":{\"content\":\"OK\"}}]}\n\n",
                                     "data: {\"choices\":[{\"delta\":{},\"finish_reason\":"
                                     "\"stop\"}]}\n\n",
                                     "data: [DONE]\n\n"}));
    const std::string port = std::to_string(own.port());
    const auto task = [this]() -> AgentReply {
        TovinSettingsStore::save(fixture.store->settings(), *fixture.defaults);
        const auto engine = TovinApp::toolEngineBuilder(
            TovinApp::EngineInputs{.defaults = fixture.defaults, .keys = &fixture.keys}, false)();
        EXPECT_TRUE(engine);
        if (!engine) {
            return {};
        }
        std::string streamed;
        const Streaming::Binding sink([&streamed](const std::string& piece) { streamed += piece; });
        AgentReply reply =
            engine->respond({AgentMessage::user("Say OK")}, {}, false, 64, std::stop_token());
        EXPECT_EQ(streamed, "OK");
        return reply;
    };
    for (const std::string& address :
         {own.url("/v1"), own.url("/v1/"), own.url(""), "localhost:" + port + "/v1",
          "  http://127.0.0.1:" + port + "/v1/chat/completions "}) {
        SCOPED_TRACE(address);
        const std::size_t asked = own.requestsFor("/v1/chat/completions").size();
        record(App::other, address, "");
        setup_ = std::make_unique<LocalAssistantSetupModel>(
            LocalAssistantSetupModel::fromSettings(fixture.services));
        settle();
        EXPECT_EQ(setup().installed(), std::vector<std::string>{"own-7b"});
        EXPECT_EQ(local().name, "own-7b");
        setup().runCheck();
        settle();
        EXPECT_EQ(setup().check().kind, Check::Kind::works) << setup().statusText();
        EXPECT_EQ(task().text, "OK");
        EXPECT_EQ(own.requestsFor("/v1/chat/completions").size(), asked + 2);
    }
    // Nothing went anywhere else, and the check was streamed as the tasks were.
    for (const auto& request : own.requests()) {
        EXPECT_TRUE(request.path == "/v1/models" || request.path == "/v1/chat/completions")
            << request.path;
        if (request.path == "/v1/chat/completions") {
            EXPECT_EQ(parseJson(request.body).value("stream", false), true);
        }
    }

    LoopbackServer failing;
    failing.reply("GET", "/v1/models", LoopbackReply::json(R"({"data":[{"id":"own-7b"}]})"));
    failing.reply("POST", "/v1/chat/completions",
                  LoopbackReply::json(R"({"error":{"message":"model failed to load"}})", 500));
    record(App::other, failing.url("/v1"), "own-7b");
    setup().runCheck();
    settle();
    ASSERT_EQ(setup().check().kind, Check::Kind::failed);
    const std::string said = "answered with error 500 (\u201cmodel failed to load\u201d)";
    EXPECT_NE(setup().check().text.find(said), std::string::npos) << setup().check().text;
    EXPECT_EQ(setup().check().text.find("isn\u2019t running"), std::string::npos);
    try {
        (void)task();
        ADD_FAILURE() << "the task went on";
    } catch (const AssistantProblem& problem) {
        EXPECT_NE(std::string(problem.message()).find(said), std::string::npos)
            << problem.message();
    }

    // The model list answered with an error is said too, not taken for a stopped server.
    LoopbackServer refusing;
    refusing.reply("GET", "/v1/models",
                   LoopbackReply::text("Internal Server Error\nat line 3", 500));
    record(App::other, refusing.url("/v1"), "own-7b");
    setup_ = std::make_unique<LocalAssistantSetupModel>(
        LocalAssistantSetupModel::fromSettings(fixture.services));
    settle();
    EXPECT_EQ(setup().statusText(),
              "Other answered with error 500 (\u201cInternal Server Error\u201d)");
}

// A stand-in `ollama serve` in a temporary home: a small Python server on `port` that lists one
// model and answers every chat request.
void writeSetupStandInOllama(const std::filesystem::path& path, int port) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path)
        << "#!/bin/sh\nexec python3 -c '\n"
        << "import http.server\n"
        << "class H(http.server.BaseHTTPRequestHandler):\n"
        << "    def answer(self, body):\n"
        << "        self.send_response(200)\n"
        << "        self.send_header(\"Content-Type\", \"application/json\")\n"
        << "        self.send_header(\"Content-Length\", str(len(body)))\n"
        << "        self.end_headers()\n"
        << "        self.wfile.write(body)\n"
        << "    def do_GET(self):\n"
        << "        self.answer(b\"{\\\"data\\\":[{\\\"id\\\":\\\"qwen3\\\"}]}\")\n"
        << "    def do_POST(self):\n"
        << "        self.rfile.read(int(self.headers[\"Content-Length\"]))\n"
        << "        "
           "self.answer(b\"{\\\"choices\\\":[{\\\"message\\\":{\\\"content\\\":\\\"OK\\\"}}]}\")\n"
        << "    def log_message(self, *a):\n"
        << "        pass\n"
        << "http.server.HTTPServer((\"127.0.0.1\", " << port << "), H).serve_forever()\n"
        << "'\n";
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

TEST_F(LocalAssistantSetupTest, TheCheckStartsAStoppedOllamaAndThenItWorks) {
    test::TempDir home;
    int port = 0;
    {
        const auto free = test::LoopbackPort::refusing();
        port = free.port();
    }
    writeSetupStandInOllama(home / ".local/bin/ollama", port);
    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    fixture.services.localStarter = [&](const LocalAssistant& assistant, std::stop_token stop) {
        const auto client = HttpClient::loopback(nullptr);
        LocalAppStarter::start(
            assistant, std::chrono::seconds(90),
            [&](std::stop_token probeStop) {
                (void)LocalAssistantEngine::installed(assistant.address, *client, probeStop);
            },
            SystemClock::shared(), home.path(), stop);
    };
    record(App::ollama, address, "qwen3");
    setup();
    settle();
    EXPECT_EQ(setup().check().kind, Check::Kind::notRunning);

    setup().runCheck();
    settle();
    EXPECT_EQ(setup().check().kind, Check::Kind::works);
    setup().find();
    settle();
    EXPECT_EQ(setup().installed(), std::vector<std::string>{"qwen3"});
    LocalAppStarter::stopAll();
}

}  // namespace
}  // namespace tovin
