// An assistant server that doesn't answer, through the whole app as one launch of the program
// builds it: the assistant stored in the settings points at a loopback server of the test's own,
// with a short wait for the first word, and the task is started and read through the store as
// the window does.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "Support/AppLaunch.h"
#include "Support/LoopbackPort.h"
#include "Support/LoopbackServer.h"
#include "TovinApp/Assistant/AssistantSettingsModel.h"
#include "TovinApp/LocalModels/LiveAssistantDownloads.h"
#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/TaskDetailView/TaskDetailView.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackServer;
using EndRow = TaskDetailView::EndRow;

constexpr std::int64_t kFirstWordSeconds = 2;
// However busy the machine: far inside the ten minutes a silent server used to hold a turn.
constexpr std::chrono::seconds kSlack{90};

// The servers a person's assistant may be: one that takes the connection and never answers, one
// that answers the head of a stream and then only keep-alives, one that writes for ever, one
// that answers 404 on the chat path while its model list has the model, and one that hangs up in
// the middle of its reply.
struct Servers {
    Servers() {
        quiet.reply("POST", "/v1/chat/completions", LoopbackReply::keepAlivesOnly());
        endless.reply("POST", "/v1/chat/completions",
                      LoopbackReply::wordsForEver(std::chrono::milliseconds(100)));
        noPath.reply("POST", "/v1/chat/completions",
                     LoopbackReply::json(R"({"error":"Not Found"})", 404));
        noPath.reply("GET", "/v1/models", LoopbackReply::json(R"({"data":[{"id":"scripted"}]})"));
        LoopbackReply broken =
            LoopbackReply::events({"data: {\"choices\":[{\"delta\":{\"content\":\"la \"}}]}\n\n"});
        broken.ending = LoopbackReply::Ending::hangUp;
        brokenOff.reply("POST", "/v1/chat/completions", broken);
    }

    test::LoopbackPort silent = test::LoopbackPort::silent();
    LoopbackServer quiet;
    LoopbackServer endless;
    LoopbackServer noPath;
    LoopbackServer brokenOff;
};

class SilentAssistantTest : public ::testing::Test {
  protected:
    void TearDown() override { app.quit(); }

    // Launches the app with its assistant at `address` ("Other" on this computer, or a custom
    // online server with a stored key) and the short wait for the first word.
    void launch(bool online, const std::string& address) {
        app.quit();
        auto defaults = std::make_shared<MemoryUserDefaults>();
        TovinSettings settings = TovinSettings::defaults();
        if (online) {
            settings.assistant.provider = AssistantSettings::Provider::online;
            settings.assistant.service = OnlineService::custom;
            settings.assistant.customURL = address;
            settings.assistant.model = "scripted";
            ASSERT_TRUE(app.keys.save("sk-test", OnlineService::custom));
        } else {
            settings.assistant.provider = AssistantSettings::Provider::local;
            settings.assistant.local =
                LocalAssistant::make(LocalAssistant::App::other, address, std::string("scripted"));
        }
        settings.assistant.firstWordSeconds = kFirstWordSeconds;
        TovinSettingsStore::save(settings, *defaults);
        app.start(defaults, TOVIN_DRIVER_PROGRAM);
        if (HasFatalFailure()) {
            return;
        }
        app.waitUntil(
            "the start-up job", [&] { return !store().restoring(); }, std::chrono::seconds(120));
    }

    PrototypeStore& store() { return app.store(); }

    std::string describe() {
        std::ostringstream out;
        for (const TaskEntry& entry : store().tasks()) {
            const TovinTask task = *store().task(entry.id());
            out << "[" << task.request << ": " << static_cast<int>(task.state) << " \""
                << task.status << "\"] ";
        }
        return out.str();
    }

    Uuid start(const std::string& request) {
        std::set<Uuid> before;
        for (const TaskEntry& task : store().tasks()) {
            before.insert(task.id());
        }
        store().start(request);
        std::optional<Uuid> id;
        app.waitUntil(
            "the task to show",
            [&] {
                for (const TaskEntry& task : store().tasks()) {
                    if (task.request == request && !before.contains(task.id())) {
                        id = task.id();
                    }
                }
                return id.has_value();
            },
            std::chrono::seconds(60));
        return id.value_or(Uuid());
    }

    TovinTask task(const Uuid& id) { return store().task(id).value(); }

    test::AppLaunch app;
};

// The task ends failed with the reason and its buttons, within the wait the person set (or at
// once, for an answer), after one request: never "Done", never the server's idle limit.
TEST_F(SilentAssistantTest, ATaskOnAServerThatDoesNotAnswerEndsWithTheReason) {
    Servers servers;
    const std::string settings =
        "Try again, or give it longer to start in Settings \u203a "
        "Assistant \u203a Wait for the first word.";
    const auto noPath = [&](const std::string& then) {
        return "The server at http://127.0.0.1:" + std::to_string(servers.noPath.port()) +
               " has no /v1/chat/completions (it answered \u201cNot Found\u201d). " + then;
    };
    const struct {
        const char* name;
        bool online;
        std::string address;
        std::string said;
        bool atTheWait;
        const LoopbackServer* server;
    } cases[] = {
        {"no answer, on this computer", false, servers.silent.url("/v1"),
         "The assistant isn\u2019t answering: nothing came back in 2 seconds. " + settings, true,
         nullptr},
        {"no first word, on this computer", false, servers.quiet.url("/v1"),
         "The assistant isn\u2019t answering: it took the request but sent no word in 2 "
         "seconds. " +
             settings,
         true, &servers.quiet},
        {"no chat path, on this computer", false, servers.noPath.url("/v1"),
         noPath("Check the server\u2019s address in Settings \u203a Assistant."), false, nullptr},
        {"broken off, on this computer", false, servers.brokenOff.url("/v1"),
         "The server stopped in the middle of its reply: the connection was lost. Try again, or "
         "check it in Settings \u203a Assistant.",
         false, nullptr},
        {"no first word, online", true, servers.quiet.url("/v1"),
         "The assistant isn\u2019t answering: it took the request but sent no word in 2 "
         "seconds. " +
             settings,
         true, &servers.quiet},
        {"no chat path, online", true, servers.noPath.url("/v1"),
         noPath("Check its address in Settings \u203A Assistant."), false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch(c.online, c.address);
        ASSERT_FALSE(HasFatalFailure());
        const std::size_t before = c.server ? c.server->requestCount() : 0;
        const auto started = std::chrono::steady_clock::now();
        const Uuid id = start("Write me a note about the sea.");
        app.waitUntil(
            "the end", [&] { return hasEnded(task(id).state); },
            std::chrono::seconds(kFirstWordSeconds) + kSlack, [&] { return describe(); });
        const auto took = std::chrono::steady_clock::now() - started;
        const TovinTask ended = task(id);
        EXPECT_EQ(ended.state, TaskState::failed) << describe();
        EXPECT_EQ(ended.status, c.said);
        EXPECT_EQ(TaskDetailView::endRow(ended.status), EndRow::settingsAndRetry);
        if (c.atTheWait) {
            EXPECT_GE(took, std::chrono::seconds(kFirstWordSeconds));
        }
        if (c.server) {
            EXPECT_EQ(c.server->requestCount() - before, 1U) << "the turn was sent again";
        }
    }
}

// A reply that keeps coming is not cut by the wait for the first word: the task writes on
// (bounded by its call limit, minutes away) until the person stops it, and is never "Done".
TEST_F(SilentAssistantTest, AReplyThatNeverEndsRunsPastTheFirstWordWaitUntilStopped) {
    Servers servers;
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online ? "online" : "on this computer");
        launch(online, servers.endless.url("/v1"));
        ASSERT_FALSE(HasFatalFailure());
        const Uuid id = start("Write me a note about the sea.");
        const auto started = std::chrono::steady_clock::now();
        app.waitUntil(
            "three times the wait",
            [&] {
                return std::chrono::steady_clock::now() - started >
                       3 * std::chrono::seconds(kFirstWordSeconds);
            },
            std::chrono::seconds(60));
        EXPECT_FALSE(hasEnded(task(id).state)) << describe();
        store().stop(id);
        app.waitUntil(
            "the stop", [&] { return hasEnded(task(id).state); }, kSlack,
            [&] { return describe(); });
        EXPECT_EQ(task(id).state, TaskState::stopped) << describe();
    }
}

// The Check in Settings › Assistant, on the services the app gives the settings window: what it
// saw, within its bound (made small here), in words that send the person to this page's fields.
TEST_F(SilentAssistantTest, TheCheckInSettingsSaysWhatItSaw) {
    Servers servers;
    const std::string name = "Other (OpenAI-compatible)";
    const struct {
        const char* name;
        std::string address;
        std::string said;
    } cases[] = {
        {"no answer", servers.silent.url("/v1"), name + " didn\u2019t answer within 3.6 seconds"},
        {"no first word", servers.quiet.url("/v1"),
         name + " took the request but sent no word within 3.6 seconds"},
        {"never ends", servers.endless.url("/v1"),
         name + " started answering but didn\u2019t finish within 3.6 seconds"},
        {"no chat path", servers.noPath.url("/v1"),
         name + " has no /v1/chat/completions (it answered \u201cNot Found\u201d). Check the "
                "address above."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch(true, c.address);
        ASSERT_FALSE(HasFatalFailure());
        SettingsServices services =
            SettingsServices::standard(store(), app.main, {}, app.launch->downloads);
        services.onlineKeys = &app.keys;
        services.checkLimit = std::chrono::seconds(4);
        AssistantSettingsModel page(services);
        page.runCheck();
        EXPECT_EQ(page.check().kind, AssistantSettingsModel::Check::Kind::checking);
        app.waitUntil(
            "the check",
            [&page] { return page.check().kind != AssistantSettingsModel::Check::Kind::checking; },
            std::chrono::seconds(4) + kSlack);
        EXPECT_EQ(page.check(), AssistantSettingsModel::Check::failed(c.said));
    }
}

}  // namespace
}  // namespace tovin
