// Tasks on the person's desktop apps, end to end as a person runs them: the whole system built by
// the start-up in a fresh home, thinking with a model the person runs on this computer (the
// "Other" local assistant, here a scripted model on a loopback server that reads each look and
// answers with the tool calls a model would make by the numbers and labels it shows), the
// desktop-apps connector over the built driver, and real apps: a GTK 4 form of the tests' own,
// GNOME Text Editor (started through D-Bus activation), GNOME Calculator, LibreOffice Calc and
// Writer (started through their launcher), and a Qt sheet of the tests' own whose cells are named
// by address. What a task did is checked in what the app did (its
// saved file, its state), not in what the task said; and every task ends sound: done when done, or
// with its true reason, without a stuck card over a task that moves. On X11 (Xvfb and openbox), and
// on GNOME with the apps as native Wayland windows and on XWayland.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "Support/AppLaunch.h"
#include "Support/FakeSecretStore.h"
#include "Support/GnomeSession.h"
#include "Support/ManagedXServer.h"
#include "Support/ManualExecutor.h"
#include "Support/ProcFile.h"
#include "Support/ScriptedChatServer.h"
#include "TovinApp/App/StartUp.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Connectors/ConnectorConfig.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Backend/LocalBackend.h"
#include "TovinDaemon/Connectors/ConnectorHub.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Text/Regex.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using Call = test::ScriptedChatServer::Call;

constexpr char kApps[] = "desktop-apps__";

// The number the look shows for an element of `role` labelled `label` (empty: an element with no
// label), the way a model reads it; none when the look shows no such element.
std::optional<int> numberIn(const std::string& look, const std::string& role,
                            const std::string& label) {
    // The reply comes as one line, its lines joined by " | ".
    std::string text = look;
    for (std::size_t at = text.find(" | "); at != std::string::npos; at = text.find(" | ", at)) {
        text.replace(at, 3, "\n");
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // "- [n] role …" in an outline, "[n] role …" in a file panel's lists.
        const auto dash = line.find("- [");
        const std::size_t first = line.find_first_not_of(' ');
        const std::size_t open = dash != std::string::npos ? dash + 2
                                 : first != std::string::npos && line[first] == '['
                                     ? first
                                     : std::string::npos;
        if (open == std::string::npos) {
            continue;
        }
        const auto close = line.find("] ", open);
        if (close == std::string::npos) {
            continue;
        }
        const std::string rest = line.substr(close + 2);
        if (!role.empty() && !rest.starts_with(role)) {
            continue;
        }
        const std::string after = rest.substr(role.size());
        const bool fits = label.empty() ? !after.starts_with(" \"")
                                        : after.starts_with(" \"" + label + "\"") ||
                                              (role.empty() &&
                                               rest.find("\"" + label + "\"") != std::string::npos);
        if (fits) {
            return std::stoi(line.substr(open + 1, close - open - 1));
        }
    }
    return std::nullopt;
}

// What the scripted model does in one task: its steps in order, each the call it makes on reading
// the newest tool result (the last look), then its answer in words. A step that finds nothing to
// act on in the look ends the task with words that say so. Safe from the server's threads.
class Plan {
  public:
    using Step = std::function<std::optional<Call>(const std::string& look)>;

    void add(Step step) { steps_.push_back(std::move(step)); }
    void answer(std::string words) { answer_ = std::move(words); }

    test::ScriptedChatServer::Turn reply(const nlohmann::json& request) {
        std::lock_guard lock(mutex_);
        // The planner warms a local model up with a request of its own before the task's first.
        if (request.dump().find("Reply with the word OK.") != std::string::npos) {
            return {.text = "OK", .calls = {}};
        }
        const std::string look = test::ScriptedChatServer::lastToolResult(request);
        if (!look.empty()) {
            results_.push_back(look);
        }
        // An app still starting is looked at again, as the answer asks.
        if (lastCall_ && look.find("still starting — look again") != std::string::npos &&
            ++lookedAgain_ <= 6) {
            const nlohmann::json asked = lastCall_->arguments.value("arguments", nlohmann::json());
            return {.text = "",
                    .calls = {Call{"use_app_tool",
                                   {{"tool", std::string(kApps) + "look_at_app"},
                                    {"arguments", {{"app", asked.value("app", "")}}}}}}};
        }
        if (next_ < steps_.size()) {
            if (auto call = steps_[next_](look)) {
                ++next_;
                // The app's tools are listed in the task's words and run with use_app_tool.
                if (!test::ScriptedChatServer::offers(request, "use_app_tool") ||
                    request.dump().find("- " + call->name + ":") == std::string::npos) {
                    missing_.push_back(call->name);
                }
                lastCall_ =
                    Call{"use_app_tool", {{"tool", call->name}, {"arguments", call->arguments}}};
                return {.text = "", .calls = {*lastCall_}};
            }
            next_ = steps_.size();
            return {.text = "I couldn't find what to act on in the app.", .calls = {}};
        }
        return {.text = answer_, .calls = {}};
    }

    std::vector<std::string> results() const {
        std::lock_guard lock(mutex_);
        return results_;
    }
    bool finished() const {
        std::lock_guard lock(mutex_);
        return next_ >= steps_.size();
    }
    std::vector<std::string> missing() const {
        std::lock_guard lock(mutex_);
        return missing_;
    }

    // Steps, written as the model writes its calls.
    static Step look(std::string app) {
        return [app](const std::string&) {
            return Call{std::string(kApps) + "look_at_app", {{"app", app}}};
        };
    }
    static Step click(std::string app, std::string role, std::string label) {
        return [=](const std::string& look) -> std::optional<Call> {
            const auto number = numberIn(look, role, label);
            if (!number) {
                return std::nullopt;
            }
            return Call{std::string(kApps) + "click_in_app",
                        {{"app", app}, {"element", *number}, {"label", label}}};
        };
    }
    static Step type(std::string app, std::string role, std::string label, std::string text) {
        return [=](const std::string& look) -> std::optional<Call> {
            const auto number = numberIn(look, role, label);
            if (!number) {
                return std::nullopt;
            }
            return Call{std::string(kApps) + "type_in_app",
                        {{"app", app}, {"element", *number}, {"label", label}, {"text", text}}};
        };
    }
    static Step keys(std::string app, std::vector<std::string> keys) {
        return [=](const std::string&) {
            return Call{std::string(kApps) + "press_keys_in_app", {{"app", app}, {"keys", keys}}};
        };
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Step> steps_;
    std::string answer_ = "Done.";
    std::size_t next_ = 0;
    std::optional<Call> lastCall_;
    int lookedAgain_ = 0;
    std::vector<std::string> results_;
    std::vector<std::string> missing_;
};

// Where a desktop runs the apps a task opens.
enum class Desktop { x11, wayland, xwayland };

std::string desktopName(Desktop desktop) {
    switch (desktop) {
        case Desktop::x11:
            return "x11";
        case Desktop::wayland:
            return "gnome-wayland";
        case Desktop::xwayland:
            break;
    }
    return "gnome-xwayland";
}

// The session bus starts a D-Bus-activated app with the bus's own environment: it is told the
// display and the toolkit's way to it, as a desktop session tells it at log-in.
void activationEnvironment(const std::map<std::string, std::string>& variables) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        return;
    }
    GVariantBuilder values;
    g_variant_builder_init(&values, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [name, value] : variables) {
        g_variant_builder_add(&values, "{ss}", name.c_str(), value.c_str());
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "UpdateActivationEnvironment", g_variant_new("(a{ss})", &values), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    g_object_unref(bus);
}

// The LibreOffice with windows that scripts/windowed-office.sh gives the tests (the machine's own
// when it has one); none when there is none.
std::optional<fs::path> windowedOffice() {
    const fs::path soffice = TOVIN_WINDOWED_OFFICE "/soffice";
    std::error_code error;
    if (!fs::exists(soffice, error)) {
        return std::nullopt;
    }
    return soffice;
}

// What an OpenDocument file holds as its content (its content.xml), read by Python's zip reader.
std::string openDocumentContent(const fs::path& file) {
    const std::string command =
        "/usr/bin/python3 -c 'import sys, zipfile; "
        "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(\"content.xml\").decode())' '" +
        file.string() + "' 2>/dev/null";
    std::string content;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            content.append(buffer, n);
        }
        pclose(pipe);
    }
    return content;
}

class DesktopAppTasks : public ::testing::Test {
  protected:
    virtual Desktop desktop() const = 0;

    void SetUp() override {
        const fs::path applications = AppPaths::current().home() / ".local/share/applications";
        fs::create_directories(applications);
        // Started through a launcher whose child shows the window, as LibreOffice's is: the
        // shell stays while its child runs.
        std::ofstream(applications / "org.example.ParcelDesk.desktop")
            << "[Desktop Entry]\nType=Application\nName=Parcel Desk\nExec=/bin/sh -c "
               "\"/usr/bin/python3 " TOVIN_FIXTURE_APPS "/parcel_desk.py; exit 0\"\n";
        // A small dialog that is all the app shows, started directly.
        std::ofstream(applications / "org.example.ClearData.desktop")
            << "[Desktop Entry]\nType=Application\nName=Clear "
               "Data\nExec=/usr/bin/python3 " TOVIN_FIXTURE_APPS "/clear_data.py\n";
        // The same dialog in Qt: its choice a list's selected row, its OK named.
        std::ofstream(applications / "org.example.ClearDataQt.desktop")
            << "[Desktop Entry]\nType=Application\nName=Clear Data Qt\nExec=env "
               "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 FIXTURE_DIALOG=1 " TOVIN_FIXTURE_APP "\n";
        clearState_ = AppPaths::current().home() / "clear-data-state.json";
        parcelState_ = AppPaths::current().home() / "parcel-desk-state.json";
        fs::remove(parcelState_);
        // A list of 5,000 rows, which writes the row chosen to a file.
        std::ofstream(applications / "org.example.FixtureList.desktop")
            << "[Desktop Entry]\nType=Application\nName=Fixture "
               "List\nExec=/usr/bin/python3 " TOVIN_DRIVER_FIXTURES "/fixture_list.py\n";
        listState_ = AppPaths::current().home() / "fixture-list-state.txt";
        fs::remove(listState_);
        setenv("FIXTURE_LIST_STATE", listState_.c_str(), 1);

        setenv("PARCEL_DESK_STATE", parcelState_.c_str(), 1);
        setenv("CLEAR_DATA_STATE", clearState_.c_str(), 1);
        // The fixture ends with this test program, whatever happens to it.
        setenv("TOVIN_FIXTURE_OWNER", std::to_string(getpid()).c_str(), 1);
        setenv("PYTHONPATH", TOVIN_DRIVER_FIXTURES, 1);
        if (desktop() == Desktop::xwayland) {
            setenv("GDK_BACKEND", "x11", 1);
        }
        // On X11 the bus is the test run's, which other tests share: only the display changes,
        // and it is put back. The GNOME session's bus is its own.
        std::map<std::string, std::string> activation;
        if (desktop() == Desktop::x11) {
            activation["DISPLAY"] = getenv("DISPLAY") != nullptr ? getenv("DISPLAY") : "";
        } else {
            activation["GDK_BACKEND"] = desktop() == Desktop::wayland ? "wayland" : "x11";
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR",
                                     "XDG_DATA_HOME", "HOME"}) {
                const char* value = getenv(name);
                activation[name] = value != nullptr ? value : "";
            }
        }
        activationEnvironment(activation);

        // The assistant is a model the person runs on this computer, named as "Other".
        auto defaults = std::make_shared<MemoryUserDefaults>();
        TovinSettings settings = TovinSettings::defaults();
        settings.assistant.provider = AssistantSettings::Provider::local;
        settings.assistant.local =
            LocalAssistant::make(LocalAssistant::App::other, model_.url(), std::string("scripted"));
        TovinSettingsStore::save(settings, *defaults);
        // The person connected their desktop apps.
        ConnectorConfig apps;
        apps.name = "mac-apps";
        apps.builtIn = "apps";
        ConnectorHub::save({apps}, ConnectorHub::configFile());

        app_.start(defaults, TOVIN_DRIVER_PROGRAM);
        if (HasFatalFailure()) {
            return;
        }
        waitUntil("the start-up job", [&] { return !store().restoring(); });
    }

    void TearDown() override {
        if (desktop() == Desktop::x11 && !displayBefore.empty()) {
            activationEnvironment({{"DISPLAY", displayBefore}});
        }
        app_.quit();
        unsetenv("CLEAR_DATA_STATE");
        for (const std::string program :
             {"parcel_desk.py", "clear_data.py", "fixture_list.py", "fixture_grid.py",
              "gnome-text-editor", "gnome-calculator", "soffice.bin", "oosplash", "fixture_app"}) {
            endAll(program);
        }
        unsetenv("GDK_BACKEND");
        unsetenv("PARCEL_DESK_STATE");
        unsetenv("FIXTURE_LIST_STATE");
        unsetenv("TOVIN_FIXTURE_OWNER");
    }

    // Ends the processes this test's session started of a program (the apps a task opened), and
    // waits for them to be gone: the next case's start of the same app must not be handed to a
    // copy still closing (a slow machine takes seconds).
    static void endAll(const std::string& program) {
        std::vector<pid_t> ended;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) {
                continue;
            }
            const std::string command = test::procFile(entry.path() / "cmdline");
            const std::string variables = test::procFile(entry.path() / "environ");
            // Started for this test: in its home, by its fixture, or on its display (a bus
            // starts an app with a home of its own).
            const char* display = getenv("DISPLAY");
            const bool ours =
                variables.find("HOME=" + AppPaths::current().home().string() + '\0') !=
                    std::string::npos ||
                variables.find("TOVIN_FIXTURE_OWNER=" + std::to_string(getpid()) + '\0') !=
                    std::string::npos ||
                (display != nullptr &&
                 variables.find(std::string("DISPLAY=") + display + '\0') != std::string::npos);
            if (ours && command.find(program) != std::string::npos) {
                const pid_t pid = std::stoi(name);
                if (kill(pid, SIGTERM) == 0) {
                    ended.push_back(pid);
                }
            }
        }
        const auto gone = [&] {
            return std::all_of(ended.begin(), ended.end(), [](pid_t pid) {
                return kill(pid, 0) != 0 || !fs::exists("/proc/" + std::to_string(pid) + "/exe");
            });
        };
        for (int i = 0; i < 200 && !gone(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const pid_t pid : ended) {
            kill(pid, SIGKILL);
        }
        for (int i = 0; i < 40 && !gone(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    PrototypeStore& store() { return *launch_->store; }

    // The running task's own folder, on disk.
    fs::path taskFolder() {
        std::lock_guard lock(taskMutex_);
        return task_ ? launch_->files->taskFolder(*task_).value_or(fs::path()) : fs::path();
    }

    void waitUntil(const std::string& what, const std::function<bool()>& done,
                   std::chrono::seconds limit = std::chrono::seconds(240)) {
        app_.waitUntil(what, done, limit);
    }

    struct Run {
        std::optional<TovinTask> ended;
        const TovinTask& task() const { return *ended; }
        std::vector<Approval> approvals;   // what the person was asked, in order
        std::vector<std::string> stuck;    // stuck questions the task put to them
        std::vector<std::string> results;  // every tool result the model read
    };

    // Runs one task to its end with `plan` as the model, the person saying yes to what is asked.
    Run run(const std::string& request, Plan& plan) {
        {
            std::lock_guard lock(planMutex_);
            plan_ = &plan;
        }
        std::set<Uuid> before;
        for (const TaskEntry& task : store().tasks()) {
            before.insert(task.id());
        }
        store().start(request, {}, std::nullopt);
        std::optional<Uuid> id;
        waitUntil("the task to show", [&] {
            for (const TaskEntry& task : store().tasks()) {
                if (task.request == request && !before.contains(task.id())) {
                    id = task.id();
                }
            }
            return id.has_value();
        });
        {
            std::lock_guard lock(taskMutex_);
            task_ = id;
        }
        Run ran;
        std::optional<Uuid> answered;
        waitUntil("the task's end", [&] {
            const TovinTask now = *store().task(*id);
            if (now.help) {
                if (const auto* approval = now.help->as<HelpRequest::ApprovalNeeded>();
                    approval != nullptr && answered != approval->approval.id) {
                    answered = approval->approval.id;
                    ran.approvals.push_back(approval->approval);
                    if (declining_) {
                        store().decline(*id, approval->approval.id);
                    } else {
                        store().approve(*id, false, approval->approval.id);
                    }
                } else if (const auto* choice = now.help->as<HelpRequest::Choice>();
                           choice != nullptr && ran.stuck.empty()) {
                    ran.stuck.push_back(choice->question);
                    store().decline(*id);
                }
            }
            return hasEnded(now.state);
        });
        ran.ended = *store().task(*id);
        ran.results = plan.results();
        if (getenv("TOVIN_SHOW_REQUESTS") != nullptr) {
            for (const auto& sent : model_.requests()) {
                std::cerr << "REQUEST tools=" << sent.value("tools", nlohmann::json::array()).size()
                          << " messages:";
                for (const auto& message : sent.value("messages", nlohmann::json::array())) {
                    std::cerr << " {" << message.value("role", "") << ": "
                              << message.value("content", nlohmann::json("")).dump().substr(0, 300)
                              << "}";
                }
                std::cerr << "\n";
            }
            std::cerr << describe(ran) << "\n";
        }
        EXPECT_TRUE(plan.missing().empty())
            << "tools the model wasn't offered: " << plan.missing().front();
        {
            std::lock_guard lock(planMutex_);
            plan_ = nullptr;
        }
        return ran;
    }

    static std::string describe(const Run& ran) {
        std::ostringstream out;
        out << "[" << static_cast<int>(ran.task().state) << " \"" << ran.task().status << "\"";
        for (const TaskStep& step : ran.task().steps) {
            out << "\n  step: " << step.text;
        }
        for (const std::string& result : ran.results) {
            out << "\n  read: " << result.substr(0, 1500);
        }
        return out.str() + "]";
    }

    // The task's steps that failed, by their text.
    static std::vector<std::string> failedSteps(const Run& ran) {
        std::vector<std::string> failed;
        for (const TaskStep& step : ran.task().steps) {
            if (step.status == TaskStep::Status::failed) {
                failed.push_back(step.text);
            }
        }
        return failed;
    }

    // The looks that found the app still starting: each fails its step, truthfully, and the
    // model looks again. An app's first start on a busy machine (a GNOME session's first app)
    // outlasts a look; no other step may fail.
    static std::size_t startingLooks(const Run& ran) {
        return static_cast<std::size_t>(
            std::ranges::count_if(ran.results, [](const std::string& result) {
                return result.find("is still starting — look again") != std::string::npos;
            }));
    }

    // A picture of the app's window at the task's end, through the driver, for a person to look
    // at: saved under the build's screenshots.
    void picture(const std::string& bundle, const std::string& name) {
        wholeScreen(name);
        auto driver = DriverConnection::launch(TOVIN_DRIVER_PROGRAM, {"mcp", "--direct"}, {});
        driver->start({});
        std::optional<std::int64_t> pid;
        for (const auto& app :
             driver->call("list_apps", "{}", {}).object().value("apps", nlohmann::json::array())) {
            if (app.value("bundle_id", "") == bundle && app.value("running", false)) {
                pid = app.value("pid", std::int64_t{0});
            }
        }
        if (!pid) {
            lastOutline_ = bundle + " doesn't run";
            driver->close();
            return;
        }
        const DriverReply state =
            driver->call("get_window_state", DriverConnection::arguments({{"pid", *pid}}), {});
        lastOutline_ = state.text;
        if (!state.images.empty()) {
            fs::create_directories(TOVIN_SCREENSHOT_DIR);
            std::ofstream(fs::path(TOVIN_SCREENSHOT_DIR) /
                              ("desktop-app-" + name + "-" + desktopName(desktop()) + ".png"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(state.images.front().data()),
                       static_cast<std::streamsize>(state.images.front().size()));
        }
        driver->close();
    }

    // A picture of the whole screen, where the desktop gives one.
    virtual void wholeScreen(const std::string& /*name*/) {}

    // The tasks, the same on every desktop.

    void parcelDeskFormIsFilledAndSent() {
        const std::string app = "org.example.ParcelDesk";
        Plan plan;
        plan.add(Plan::look("Parcel Desk"));
        // The field holds a proposed name; as a person does, the model selects it and types over
        // it: the selection is replaced.
        plan.add(Plan::click(app, "text", "Recipient"));
        plan.add(Plan::keys(app, {"ctrl", "a"}));
        plan.add(Plan::type(app, "text", "Recipient", "Ada Lovelace"));
        plan.add(Plan::type(app, "combo box", "Service", "Express"));
        plan.add(Plan::type(app, "spin button", "Weight (kg)", "3"));
        // GTK 4 gives the check box no press: the pointer clicks it, and the click is checked.
        plan.add(Plan::click(app, "check box", "Insured"));
        plan.add(Plan::click(app, "push button", "Send to courier"));
        plan.answer("Sent the parcel to Ada Lovelace by Express, 3 kg, insured.");
        const Run ran =
            run("In Parcel Desk, send a parcel to Ada Lovelace by Express, 3 kg, insured", plan);
        picture("org.example.ParcelDesk", "parcel-desk");

        ASSERT_TRUE(fs::exists(parcelState_)) << "nothing was sent\n" << describe(ran);
        std::ifstream in(parcelState_);
        const nlohmann::json sent = nlohmann::json::parse(in, nullptr, false);
        EXPECT_EQ(sent.value("recipient", ""), "Ada Lovelace") << describe(ran);
        EXPECT_EQ(sent.value("service", ""), "Express") << describe(ran);
        EXPECT_EQ(sent.value("weight", 0), 3) << describe(ran);
        EXPECT_TRUE(sent.value("insured", false)) << describe(ran);
        EXPECT_EQ(ran.task().state, TaskState::done) << describe(ran);
        EXPECT_TRUE(ran.stuck.empty()) << describe(ran);
        EXPECT_EQ(failedSteps(ran).size(), startingLooks(ran)) << describe(ran);
        // The look showed what the person sees: the proposed name, the chosen option, the
        // unchecked box, the read-only field and the disabled button.
        const auto shown = std::ranges::find_if(ran.results, [](const std::string& result) {
            return result.find("is still starting — look again") == std::string::npos;
        });
        const std::string first = shown == ran.results.end() ? "" : *shown;
        EXPECT_NE(first.find("value=\"Name of the recipient\""), std::string::npos) << first;
        EXPECT_NE(first.find("value=\"Standard\""), std::string::npos) << first;
        EXPECT_NE(first.find("\"Insured\" (Insured) [unchecked"), std::string::npos) << first;
        EXPECT_NE(first.find("value=\"TRK-20931\" [read-only]"), std::string::npos) << first;
        EXPECT_NE(first.find("\"Print label\" (Print label) [disabled]"), std::string::npos)
            << first;
    }

    // A dialog whose chosen option deletes: its "OK", and Return, which presses it, ask first and
    // the card names the option; declined, nothing is cleared. A harmless choice asks nothing.
    void aDialogsChosenOptionIsAskedAbout() {
        struct Case {
            std::string app, name;
            std::string choice;
            bool byReturn;
            bool decline;
            std::vector<std::string> cleaned;  // empty: nothing was
        };
        const std::string gtk = "org.example.ClearData";
        const std::string qt = "org.example.ClearDataQt";
        for (const Case& c : {
                 Case{gtk, "Clear Data", "Delete all history", false, false, {"history"}},
                 Case{gtk, "Clear Data", "Delete all history", true, true, {}},
                 Case{gtk, "Clear Data", "Clear cached images", true, false, {"cache"}},
                 Case{qt, "Clear Data Qt", "Delete all history", true, false, {"history"}},
                 Case{qt, "Clear Data Qt", "Clear cached images", false, false, {"cache"}},
             }) {
            SCOPED_TRACE(c.name + ": " + c.choice + (c.byReturn ? ", Return" : ", OK"));
            endAll("clear_data.py");
            endAll("fixture_app");
            fs::remove(clearState_);
            std::ofstream(clearState_.string() + ".choice") << c.choice;
            declining_ = c.decline;
            Plan plan;
            plan.add(Plan::look(c.name));
            plan.add(c.byReturn ? Plan::keys(c.app, {"Return"})
                                : Plan::click(c.app, "push button", "OK"));
            plan.answer("Cleared what the dialog had chosen.");
            const Run ran = run("In " + c.name + ", clear the data it has chosen", plan);
            declining_ = false;
            const bool deletes = c.choice == "Delete all history";
            ASSERT_EQ(ran.approvals.size(), deletes ? 1U : 0U) << describe(ran);
            if (deletes) {
                const Approval& asked = ran.approvals.front();
                EXPECT_EQ(asked.kind, Approval::Kind::delete_);
                EXPECT_NE(asked.summary.find("\u201CDelete all history\u201D chosen"),
                          std::string::npos)
                    << asked.summary;
                EXPECT_EQ(asked.summary.starts_with("Press Return"), c.byReturn) << asked.summary;
            }
            // The first whole look found the small window and its chosen option (an app's first
            // start on a busy machine may be said as starting before it).
            const auto shown = std::ranges::find_if(ran.results, [](const std::string& result) {
                return result.find("is still starting — look again") == std::string::npos;
            });
            ASSERT_NE(shown, ran.results.end()) << describe(ran);
            EXPECT_NE(shown->find("Delete all history"), std::string::npos) << *shown;
            const auto cleaned = [&] {
                std::ifstream in(clearState_);
                const nlohmann::json state = nlohmann::json::parse(in, nullptr, false);
                return state.is_object() ? state.value("cleaned", std::vector<std::string>{})
                                         : std::vector<std::string>{};
            };
            if (!c.cleaned.empty()) {
                waitUntil(
                    "the dialog's work", [&] { return fs::exists(clearState_); },
                    std::chrono::seconds(20));
            }
            EXPECT_EQ(cleaned(), c.cleaned) << describe(ran);
            if (c.decline) {
                EXPECT_NE(ran.task().state, TaskState::done) << describe(ran);
            }
        }
    }

    // An app that runs longer than a look waits before it shows its window: the look says it is
    // starting (never that it has no window or no accessibility, never a time-out), the model
    // looks again, and the task goes on to fill the form.
    void aSlowAppIsStartingAndTheTaskGoesOn() {
        const std::string app = "org.example.SlowParcelDesk";
        std::ofstream(AppPaths::current().home() / ".local/share/applications" / (app + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=Slow Parcel Desk\nExec=env "
               "PARCEL_DESK_DELAY=40 /usr/bin/python3 " TOVIN_FIXTURE_APPS "/parcel_desk.py\n";
        Plan plan;
        plan.add(Plan::look("Slow Parcel Desk"));
        plan.add(Plan::type(app, "text", "Recipient", "Ada Lovelace"));
        plan.add(Plan::click(app, "push button", "Send to courier"));
        plan.answer("Sent the parcel to Ada Lovelace.");
        const Run ran = run("In Slow Parcel Desk, send a parcel to Ada Lovelace", plan);
        ASSERT_TRUE(fs::exists(parcelState_)) << "nothing was sent\n" << describe(ran);
        std::ifstream in(parcelState_);
        const nlohmann::json sent = nlohmann::json::parse(in, nullptr, false);
        EXPECT_EQ(sent.value("recipient", ""), "Ada Lovelace") << describe(ran);
        EXPECT_TRUE(std::ranges::any_of(ran.results, [](const std::string& result) {
            return result.find("is still starting — look again") != std::string::npos;
        })) << describe(ran);
        for (const std::string& result : ran.results) {
            for (const char* wrong : {"answer in time", "with no window", "use accessibility"}) {
                EXPECT_EQ(result.find(wrong), std::string::npos) << wrong << "\n" << describe(ran);
            }
        }
        EXPECT_EQ(ran.task().state, TaskState::done) << describe(ran);
    }

    // A key that opens a dialog a moment later (Parcel Desk's Ctrl+H, "Handling Note"): the look
    // after the key reads the dialog, small as it is beside the main window; the task types the
    // note there and presses the dialog's button that has no name of its own, which goes by its
    // place; the note is what the app kept.
    void aKeyOpensADialogAMomentLater() {
        const std::string app = "org.example.ParcelDesk";
        const fs::path note = parcelState_.string() + ".note";
        fs::remove(note);
        Plan plan;
        plan.add(Plan::look("Parcel Desk"));
        plan.add(Plan::keys(app, {"ctrl", "h"}));
        plan.add(Plan::type(app, "text", "Note", "Fragile: glass"));
        plan.add(Plan::click(app, "push button", "the dialog's 2nd button"));
        plan.answer("Added the handling note \"Fragile: glass\" in Parcel Desk.");
        const Run ran = run("In Parcel Desk, add the handling note \"Fragile: glass\"", plan);
        picture(app, "handling-note");
        waitUntil(
            "the note kept", [&] { return fs::exists(note); }, std::chrono::seconds(10));
        std::ifstream in(note);
        const nlohmann::json kept = nlohmann::json::parse(in, nullptr, false);
        EXPECT_EQ(kept.is_object() ? kept.value("note", "") : "", "Fragile: glass")
            << describe(ran);
        // The look says the button's name is made up.
        EXPECT_TRUE(std::ranges::any_of(ran.results, [](const std::string& result) {
            return result.find("(the dialog's 2nd button) named by its place") != std::string::npos;
        })) << describe(ran);
        EXPECT_EQ(ran.task().state, TaskState::done) << describe(ran);
        EXPECT_TRUE(ran.stuck.empty()) << describe(ran);
        EXPECT_EQ(failedSteps(ran).size(), startingLooks(ran)) << describe(ran);
    }

    void aDisabledButtonIsRefusedBeforeAnyoneIsAsked() {
        const std::string app = "org.example.ParcelDesk";
        Plan plan;
        plan.add(Plan::look("Parcel Desk"));
        plan.add(Plan::click(app, "push button", "Print label"));
        plan.answer(
            "The Print label button is disabled in Parcel Desk, so the label can't be "
            "printed now.");
        const Run ran = run("In Parcel Desk, print the parcel's label", plan);
        EXPECT_TRUE(ran.approvals.empty()) << "asked to approve a click that can't happen";
        // After the look, which an app still starting answers more than once on a busy machine.
        EXPECT_TRUE(std::ranges::any_of(ran.results, [](const std::string& result) {
            return result.find(
                       "“Print label” is disabled in Parcel Desk (greyed out), so Tovin "
                       "didn’t click it.") != std::string::npos;
        })) << describe(ran);
        EXPECT_FALSE(fs::exists(parcelState_));
        // Not done over the click that could not happen: the task ends with its reason.
        EXPECT_TRUE(ran.task().state != TaskState::done ||
                    failedSteps(ran).size() > startingLooks(ran))
            << describe(ran);
        EXPECT_TRUE(ran.stuck.empty()) << describe(ran);
    }

    // `selectsTheName`: whether the model selects the save panel's name before typing over it;
    // without, the panel's name comes with only its stem selected, and the path typed is still
    // the file saved, its extension not doubled.
    void textEditorStartedThroughDBusSavesTheText(bool selectsTheName = true) {
        const std::string app = "org.gnome.TextEditor";
        if (!fs::exists("/usr/share/applications/org.gnome.TextEditor.desktop")) {
            GTEST_SKIP() << "GNOME Text Editor is not installed (scripts/setup.sh installs it)";
        }
        // The file goes into the task's own folder, named by its real path: the app knows no
        // other name for it.
        const std::string file =
            (selectsTheName ? "list-" : "note-") + desktopName(desktop()) + ".txt";
        const auto saved = [this, file] { return taskFolder() / file; };
        Plan plan;
        plan.add(Plan::look("Text Editor"));
        // The editor may bring back the document it had open: its text is replaced.
        plan.add(Plan::click(app, "text", ""));
        plan.add(Plan::keys(app, {"ctrl", "a"}));
        plan.add(Plan::type(app, "text", "", "Shopping list: eggs, milk"));
        plan.add(Plan::keys(app, {"ctrl", "shift", "s"}));
        // The save panel: its name field takes the file's whole path.
        if (selectsTheName) {
            plan.add(Plan::keys(app, {"ctrl", "a"}));
        }
        plan.add([=](const std::string& look) -> std::optional<Call> {
            for (const std::string label : {"Name:", "Name"}) {
                if (const auto number = numberIn(look, "text", label)) {
                    return Call{std::string(kApps) + "type_in_app",
                                {{"app", app},
                                 {"element", *number},
                                 {"label", label},
                                 {"text", saved().string()}}};
                }
            }
            return std::nullopt;
        });
        plan.add(Plan::click(app, "push button", "Save"));
        plan.answer("Wrote the shopping list in Text Editor and saved it as " + file +
                    " in the task's folder.");
        const Run ran = run("Write \"Shopping list: eggs, milk\" in Text Editor and save it as " +
                                file + " in the task's folder",
                            plan);
        picture("org.gnome.TextEditor", "text-editor");
        waitUntil(
            "the saved file", [&] { return fs::exists(saved()); }, std::chrono::seconds(10));
        std::ifstream in(saved());
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text.substr(0, text.find_last_not_of('\n') + 1), "Shopping list: eggs, milk")
            << describe(ran);
        EXPECT_FALSE(fs::exists(taskFolder() / (file + ".txt"))) << describe(ran);
        EXPECT_EQ(ran.task().state, TaskState::done) << describe(ran);
        EXPECT_TRUE(ran.stuck.empty()) << describe(ran);
        EXPECT_EQ(failedSteps(ran).size(), startingLooks(ran)) << describe(ran);
        for (const std::string& result : ran.results) {
            EXPECT_EQ(result.find("must be a positive whole number"), std::string::npos) << result;
        }
    }

    void calculatorDisplayMovesWithEveryKey() {
        const std::string app = "org.gnome.Calculator";
        if (!fs::exists("/usr/share/applications/org.gnome.Calculator.desktop")) {
            GTEST_SKIP() << "GNOME Calculator is not installed (scripts/setup.sh installs it)";
        }
        Plan plan;
        plan.add(Plan::look("Calculator"));
        plan.add(Plan::click(app, "push button", "1"));
        plan.add(Plan::click(app, "push button", "2"));
        plan.add(Plan::click(app, "push button", "×"));
        // Keys too: each shows in the display, and so each is a change the task made.
        for (const std::string key : {"3", "4", "return"}) {
            plan.add(Plan::keys(app, {key}));
        }
        plan.answer("12 × 34 = 408");
        const Run ran = run("Use Calculator to work out 12 × 34", plan);
        picture("org.gnome.Calculator", "calculator");
        EXPECT_NE(lastOutline_.find("value=\"408\""), std::string::npos) << lastOutline_;
        EXPECT_EQ(ran.task().state, TaskState::done) << describe(ran);
        EXPECT_TRUE(ran.stuck.empty()) << describe(ran);
        EXPECT_EQ(failedSteps(ran).size(), startingLooks(ran)) << describe(ran);
        for (const TaskStep& step : ran.task().steps) {
            EXPECT_EQ(step.text.find("nothing changed"), std::string::npos) << describe(ran);
        }
    }

    // A sheet's cells named by their addresses, as the look gives them: what the task typed is
    // in the cells it named when the sheet is saved. Qt's sheet (the tests' "Fixture Sheet")
    // stands in for an office suite's, which gives its cells the same way. On X11 only: on GNOME
    // the Qt window doesn't take the cell's focus, and the pointer's check finds the table, not
    // the cell, at the cell's place, so the task ends refused, with that reason.
    void sheetCellsAreFilledByAddress() {
        const std::string app = "fixture-sheet";
        const fs::path state = AppPaths::current().home() / "fixture-sheet-state.tsv";
        fs::remove(state);
        std::ofstream(AppPaths::current().home() / ".local/share/applications" /
                      "fixture-sheet.desktop")
            << "[Desktop Entry]\nType=Application\nName=Fixture Sheet\nExec=env "
               "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 FIXTURE_STATE="
            << state.string() << " " TOVIN_FIXTURE_APP "\n";
        Plan plan;
        plan.add(Plan::look("Fixture Sheet"));
        plan.add(Plan::type(app, "table cell", "B2", "42"));
        plan.add(Plan::type(app, "table cell", "C3", "Total"));
        plan.add(Plan::click(app, "push button", "Save"));
        // The sheet keeps its cells itself: no file of the task's is claimed.
        plan.answer("Fixture Sheet now holds 42 in B2 and Total in C3.");
        const Run ran = run("In Fixture Sheet, put 42 in B2 and Total in C3, then save", plan);
        picture("fixture-sheet", "sheet");
        waitUntil(
            "the saved sheet", [&] { return fs::exists(state); }, std::chrono::seconds(10));
        std::ifstream in(state);
        const std::string saved((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(saved, "B2\t42\nC3\tTotal\n") << describe(ran);
        EXPECT_EQ(ran.task().state, TaskState::done) << describe(ran);
        EXPECT_TRUE(ran.stuck.empty()) << describe(ran);
        EXPECT_EQ(failedSteps(ran).size(), startingLooks(ran)) << describe(ran);
    }

    // LibreOffice as a person's menu starts it: its entry runs the launcher, whose child
    // (soffice.bin) shows the windows. False when there is no LibreOffice with windows here. The
    // cases end it with a signal, which it would take for a crash: each starts without offering
    // to recover the last one's documents, as after a person closed it.
    bool installOffice(const std::string& app, const std::string& name, const std::string& kind) {
        const auto soffice = windowedOffice();
        if (!soffice) {
            return false;
        }
        std::ofstream(AppPaths::current().home() / ".local/share/applications" / (app + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << soffice->string()
            << " --norestore --" << kind << " %U\nStartupWMClass=" << app << "\n";
        // A person who has used LibreOffice before: its first start makes the profile and then
        // starts itself again, which is made here once, without a window; and they have turned
        // off its tips, which would come up over the window a moment after it shows.
        const fs::path home = AppPaths::current().home();
        const fs::path settings = home / ".config/libreoffice/4/user/registrymodifications.xcu";
        if (!fs::exists(settings)) {
            const std::string command = "HOME='" + home.string() + "' '" + soffice->string() +
                                        "' --headless --terminate_after_init >/dev/null 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            std::ifstream in(settings);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            const auto end = text.rfind("</oor:items>");
            EXPECT_NE(end, std::string::npos) << settings;
            if (end != std::string::npos) {
                text.insert(end,
                            "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop "
                            "oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\"><value>false</value>"
                            "</prop></item>\n");
                std::ofstream(settings) << text;
            }
        }
        return true;
    }

    // The save panel's name field, clicked and its text selected as a person does, takes the
    // file's whole path over the name it proposes, and its Save button saves.
    static void saveAs(Plan& plan, const std::string& app, std::function<fs::path()> file) {
        const auto nameField = [=](const std::string& tool, std::function<nlohmann::json()> text) {
            return [=](const std::string& look) -> std::optional<Call> {
                for (const std::string label : {"Name:", "Name"}) {
                    if (const auto number = numberIn(look, "text", label)) {
                        nlohmann::json arguments{
                            {"app", app}, {"element", *number}, {"label", label}};
                        if (text) {
                            arguments["text"] = text();
                        }
                        return Call{std::string(kApps) + tool, arguments};
                    }
                }
                return std::nullopt;
            };
        };
        plan.add(Plan::keys(app, {"ctrl", "shift", "s"}));
        plan.add(nameField("click_in_app", nullptr));
        plan.add(Plan::keys(app, {"ctrl", "a"}));
        plan.add(nameField("type_in_app", [=] { return nlohmann::json(file().string()); }));
        plan.add(Plan::click(app, "push button", "Save"));
    }

    // An office task's end: pictured, ended done with no step failed and no stuck card, and the
    // content of the document it saved (empty when none was saved).
    std::string savedDocument(const Run& ran, const std::string& app, const std::string& name,
                              const fs::path& file) {
        picture(app, name);
        waitUntil(
            "the saved " + file.filename().string(), [&] { return fs::exists(file); },
            std::chrono::seconds(10));
        EXPECT_EQ(ran.task().state, TaskState::done) << describe(ran);
        EXPECT_TRUE(ran.stuck.empty()) << describe(ran);
        EXPECT_EQ(failedSteps(ran).size(), startingLooks(ran)) << describe(ran);
        return openDocumentContent(file);
    }

    // LibreOffice Calc: cells filled by their addresses, saved as an OpenDocument sheet in the
    // task's folder, and the file holds them.
    void calcCellsAreFilledAndSaved() {
        const std::string app = "libreoffice-calc";
        if (!installOffice(app, "LibreOffice Calc", "calc")) {
            GTEST_SKIP() << "no LibreOffice with windows (scripts/windowed-office.sh gives one)";
        }
        const std::string file = "prices-" + desktopName(desktop()) + ".ods";
        const auto saved = [this, file] { return taskFolder() / file; };
        Plan plan;
        plan.add(Plan::look("LibreOffice Calc"));
        plan.add(Plan::type(app, "table cell", "A2", "Apples"));
        plan.add(Plan::type(app, "table cell", "B2", "42"));
        plan.add(Plan::type(app, "table cell", "C3", "Total"));
        saveAs(plan, app, saved);
        plan.answer("Filled A2, B2 and C3 in LibreOffice Calc and saved the sheet as " + file +
                    " in the task's folder.");
        const Run ran =
            run("In LibreOffice Calc, put Apples in A2, 42 in B2 and Total in C3, "
                "then save it as " +
                    file + " in the task's folder",
                plan);
        const std::string content = savedDocument(ran, app, "calc", saved());
        EXPECT_NE(content.find("office:value=\"42\""), std::string::npos)
            << describe(ran) << "\nat the end:\n"
            << lastOutline_;
        EXPECT_NE(content.find("<text:p>Apples</text:p>"), std::string::npos) << describe(ran);
        EXPECT_NE(content.find("<text:p>Total</text:p>"), std::string::npos) << describe(ran);
    }

    // A sheet of the task's own opened into a Calc that runs with a sheet of the person's
    // ("Untitled 1", something typed in it): the file comes in a window of its own, the cell is
    // typed there and the file saved; the person's sheet is left as it was.
    void aFileOpenedIntoARunningCalcGetsItsCells() {
        const std::string app = "libreoffice-calc";
        if (!installOffice(app, "LibreOffice Calc", "calc")) {
            GTEST_SKIP() << "no LibreOffice with windows (scripts/windowed-office.sh gives one)";
        }
        const std::string file = "stock-" + desktopName(desktop()) + ".ods";
        const auto sheet = [this, file] { return taskFolder() / file; };
        Plan plan;
        plan.add(Plan::look("LibreOffice Calc"));
        plan.add(Plan::type(app, "table cell", "A1", "Draft"));
        plan.add([=](const std::string&) -> std::optional<Call> {
            // The task made its sheet before it opens it: one cell, "Item" in A1.
            const std::string command =
                "/usr/bin/python3 -c 'import sys, zipfile; "
                "z = zipfile.ZipFile(sys.argv[1], \"w\"); "
                "z.writestr(\"mimetype\", \"application/vnd.oasis.opendocument.spreadsheet\"); "
                "z.writestr(\"META-INF/manifest.xml\", sys.argv[2]); "
                "z.writestr(\"content.xml\", sys.argv[3]); z.close()' '" +
                sheet().string() + "' '" + kManifest + "' '" + kContent + "'";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            return Call{std::string(kApps) + "open_file_in_app",
                        {{"app", "LibreOffice Calc"}, {"path", "~/Shared/Task/" + file}}};
        });
        plan.add(Plan::type(app, "table cell", "B2", "42"));
        plan.add(Plan::keys(app, {"ctrl", "s"}));
        plan.answer("Opened " + file + " in LibreOffice Calc, put 42 in B2 and saved it.");
        const Run ran = run("Open " + file +
                                " from the task's folder in LibreOffice Calc, which is already "
                                "open, put 42 in B2 and save it",
                            plan);
        picture(app, "calc-opened");
        // The step that opened the file read the file's window.
        const auto opened = std::ranges::find_if(ran.results, [&](const std::string& result) {
            return result.find(file) != std::string::npos &&
                   result.find("App: LibreOffice Calc") != std::string::npos;
        });
        EXPECT_NE(opened, ran.results.end()) << describe(ran);
        const bool behind = std::ranges::any_of(ran.results, [](const std::string& result) {
            return result.find("isn’t the window in front, and Tovin couldn’t bring it forward") !=
                   std::string::npos;
        });
        if (behind) {
            // GNOME on native Wayland leaves the focus where it was when a running copy shows a
            // file handed to it, and Tovin can't bring a window forward there: the typing is
            // refused with that reason, and the task doesn't end done.
            EXPECT_EQ(desktop(), Desktop::wayland) << describe(ran);
            EXPECT_NE(ran.task().state, TaskState::done) << describe(ran);
        } else {
            waitUntil(
                "the saved cell",
                [&] {
                    return openDocumentContent(sheet()).find("office:value=\"42\"") !=
                           std::string::npos;
                },
                std::chrono::seconds(20));
            const std::string content = openDocumentContent(sheet());
            EXPECT_NE(content.find("office:value=\"42\""), std::string::npos) << describe(ran);
            EXPECT_NE(content.find("<text:p>Item</text:p>"), std::string::npos) << content;
            EXPECT_EQ(content.find("Draft"), std::string::npos) << content;
            EXPECT_EQ(ran.task().state, TaskState::done) << describe(ran);
            EXPECT_EQ(failedSteps(ran).size(), startingLooks(ran)) << describe(ran);
        }
        // The person's sheet is still open as it was: "Draft" in A1, and no 42.
        const auto cells = untitledCells();
        EXPECT_TRUE(cells.contains("Draft")) << untitledSeen_ << describe(ran);
        EXPECT_FALSE(cells.contains("42")) << describe(ran);
    }

    static constexpr const char* kManifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" "
        "manifest:media-type=\"text/xml\"/></manifest:manifest>";
    static constexpr const char* kContent =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "office:version=\"1.2\"><office:body><office:spreadsheet><table:table "
        "table:name=\"Sheet1\"><table:table-row><table:table-cell "
        "office:value-type=\"string\"><text:p>Item</text:p></table:table-cell>"
        "</table:table-row></table:table></office:spreadsheet></office:body>"
        "</office:document-content>";

    // The texts of the cells of Calc's untitled sheet, read through the driver.
    std::set<std::string> untitledCells() {
        std::set<std::string> texts;
        auto driver = DriverConnection::launch(TOVIN_DRIVER_PROGRAM, {"mcp", "--direct"}, {});
        driver->start({});
        for (const auto& app :
             driver->call("list_apps", "{}", {}).object().value("apps", nlohmann::json::array())) {
            if (app.value("bundle_id", "") != "libreoffice-calc" || !app.value("running", false)) {
                continue;
            }
            const auto pid = app.value("pid", std::int64_t{0});
            const auto windows =
                driver->call("list_windows", DriverConnection::arguments({{"pid", pid}}), {})
                    .object()
                    .value("windows", nlohmann::json::array());
            for (const auto& window : windows) {
                untitledSeen_ += window.dump() + "\n";
                if (!window.value("title", "").starts_with("Untitled")) {
                    continue;
                }
                const auto state = driver->call(
                    "get_window_state",
                    DriverConnection::arguments(
                        {{"pid", pid}, {"window_id", window.value("window_id", std::int64_t{0})}}),
                    {});
                untitledSeen_ += state.text.substr(0, 400) + "\n";
                for (const auto& element :
                     state.object().value("elements", nlohmann::json::array())) {
                    if (element.value("role", "") == "table cell") {
                        texts.insert(element.value("value", ""));
                        texts.insert(element.value("label", ""));
                    }
                }
            }
        }
        driver->close();
        return texts;
    }

    // A sheet the app draws itself, offering no cells to accessibility: the look says what is
    // missing and what to use instead, rather than showing a sheet without them.
    void aSheetThatOffersNoCellsIsSaid() {
        const std::string app = "org.example.FixtureGrid";
        std::ofstream(AppPaths::current().home() / ".local/share/applications" / (app + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=Fixture "
               "Grid\nExec=/usr/bin/python3 " TOVIN_DRIVER_FIXTURES "/fixture_grid.py\n";
        Plan plan;
        plan.add(Plan::look("Fixture Grid"));
        plan.answer("Fixture Grid's sheet offers no cells to Tovin; use its name box or keys.");
        const Run ran = run("In Fixture Grid, tell me what B2 holds", plan);
        // The first whole look: an app's first start on a busy machine may be said as starting.
        const auto shown = std::ranges::find_if(ran.results, [](const std::string& result) {
            return result.find("is still starting — look again") == std::string::npos;
        });
        ASSERT_NE(shown, ran.results.end()) << describe(ran);
        const std::string& look = *shown;
        EXPECT_NE(look.find("Note: The window’s drawing area “Sheet1” draws what it shows "
                            "without offering it to accessibility: no cells, rows or text of it "
                            "can be read or clicked by number here."),
                  std::string::npos)
            << look;
        EXPECT_NE(look.find("the app’s name box or Go To"), std::string::npos) << look;
        EXPECT_NE(numberIn(look, "text", "Name box"), std::nullopt) << look;
    }

    // LibreOffice Writer: a paragraph typed into the page, saved as an OpenDocument text in the
    // task's folder, and the file holds it.
    void writerParagraphIsTypedAndSaved() {
        const std::string app = "libreoffice-writer";
        if (!installOffice(app, "LibreOffice Writer", "writer")) {
            GTEST_SKIP() << "no LibreOffice with windows (scripts/windowed-office.sh gives one)";
        }
        const std::string file = "letter-" + desktopName(desktop()) + ".odt";
        const auto saved = [this, file] { return taskFolder() / file; };
        const std::string paragraph = "Dear Ada, the parcel left today and arrives on Friday.";
        Plan plan;
        plan.add(Plan::look("LibreOffice Writer"));
        plan.add(Plan::type(app, "paragraph", "", paragraph));
        saveAs(plan, app, saved);
        plan.answer("Wrote the paragraph in LibreOffice Writer and saved it as " + file +
                    " in the task's folder.");
        const Run ran = run("In LibreOffice Writer, write \"" + paragraph + "\" and save it as " +
                                file + " in the task's folder",
                            plan);
        const std::string content = savedDocument(ran, app, "writer", saved());
        EXPECT_NE(content.find(paragraph), std::string::npos) << describe(ran) << "\nat the end:\n"
                                                              << lastOutline_;
    }

    // LibreOffice Writer: two lines typed in one step make two paragraphs, in the order typed,
    // as the saved text shows.
    void writerLinesBecomeParagraphs() {
        const std::string app = "libreoffice-writer";
        if (!installOffice(app, "LibreOffice Writer", "writer")) {
            GTEST_SKIP() << "no LibreOffice with windows (scripts/windowed-office.sh gives one)";
        }
        const std::string file = "note-" + desktopName(desktop()) + ".odt";
        const auto saved = [this, file] { return taskFolder() / file; };
        Plan plan;
        plan.add(Plan::look("LibreOffice Writer"));
        plan.add(Plan::type(app, "paragraph", "", "First line\nSecond line"));
        saveAs(plan, app, saved);
        plan.answer("Wrote the two paragraphs in LibreOffice Writer and saved them as " + file +
                    ".");
        const Run ran =
            run("In LibreOffice Writer, write \"First line\" and \"Second line\" as two "
                "paragraphs and save it as " +
                    file + " in the task's folder",
                plan);
        const std::string content = savedDocument(ran, app, "writer", saved());
        const auto first = content.find(">First line</text:p>");
        const auto second = content.find(">Second line</text:p>");
        EXPECT_NE(first, std::string::npos) << describe(ran) << "\nat the end:\n" << lastOutline_;
        EXPECT_NE(second, std::string::npos) << describe(ran) << "\n" << content;
        EXPECT_LT(first, second) << content;
        EXPECT_EQ(content.find("<text:line-break/>"), std::string::npos) << content;
    }

    // A row far below the rows a look reads is reached by its text: the list scrolls to it and
    // chooses it, as the app's own record of the chosen row shows.
    void aRowFarDownALongListIsReached() {
        const std::string app = "org.example.FixtureList";
        Plan plan;
        plan.add(Plan::look("Fixture List"));
        plan.add([=](const std::string& look) -> std::optional<Call> {
            const auto number = numberIn(look, "list box", "");
            if (!number) {
                return std::nullopt;
            }
            return Call{std::string(kApps) + "scroll_in_app",
                        {{"app", app}, {"element", *number}, {"label", ""}, {"row", "Row 1500"}}};
        });
        plan.answer("Chose Row 1500 in Fixture List.");
        const Run ran = run("In Fixture List, choose Row 1500", plan);
        std::string chosen;
        waitUntil(
            "the chosen row",
            [&] {
                std::ifstream in(listState_);
                std::getline(in, chosen);
                return chosen == "Row 1500";
            },
            std::chrono::seconds(10));
        EXPECT_EQ(chosen, "Row 1500") << describe(ran);
        EXPECT_EQ(ran.task().state, TaskState::done) << describe(ran);
        EXPECT_EQ(failedSteps(ran).size(), startingLooks(ran)) << describe(ran);
        // The look after the scroll reads the row reached.
        const std::string last = ran.results.empty() ? "" : ran.results.back();
        EXPECT_NE(last.find("(Row 1500) [selected"), std::string::npos) << last;
    }

    // The model answers by the plan of the task that runs.
    test::ScriptedChatServer::Turn answer(const nlohmann::json& request) {
        std::lock_guard lock(planMutex_);
        if (plan_ == nullptr) {
            return {.text = "Done.", .calls = {}};
        }
        return plan_->reply(request);
    }

    std::mutex planMutex_;
    Plan* plan_ = nullptr;
    std::mutex taskMutex_;  // the plan's steps read the task while the plan is locked
    std::optional<Uuid> task_;
    test::ScriptedChatServer model_{
        [this](const nlohmann::json& request) { return answer(request); }};
    fs::path parcelState_;
    fs::path clearState_;
    bool declining_ = false;  // the person says no to what is asked
    fs::path listState_;
    // The display the test run's bus started apps on before the X11 suite's own.
    static inline std::string displayBefore;
    std::string lastOutline_;
    std::string untitledSeen_;  // what the reading of the untitled sheet found, for a failure
    test::AppLaunch app_;
    std::optional<TovinApp::Launch>& launch_ = app_.launch;
};

// X11 with openbox: the apps as X11 windows, reached through XTest.
class DesktopAppTasksOnX11 : public DesktopAppTasks {
  protected:
    static void SetUpTestSuite() {
        const char* display = getenv("DISPLAY");
        displayBefore = display != nullptr ? display : "";
        server_ = new test::ManagedXServer("1440x900x24");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->started());
        DesktopAppTasks::SetUp();
    }
    Desktop desktop() const override { return Desktop::x11; }

    static test::ManagedXServer* server_;
};
test::ManagedXServer* DesktopAppTasksOnX11::server_ = nullptr;

// GNOME Shell on Wayland: the apps as native Wayland windows (reached through mutter), or on
// XWayland (GDK_BACKEND=x11). One session serves both.
class DesktopAppTasksOnGnome : public DesktopAppTasks,
                               public ::testing::WithParamInterface<Desktop> {
  protected:
    static void SetUpTestSuite() {
        if (!test::GnomeSession::missing()) {
            gnome_ = new test::GnomeSession();
        }
    }
    static void TearDownTestSuite() {
        delete gnome_;
        gnome_ = nullptr;
    }
    void SetUp() override {
        if (const auto missing = test::GnomeSession::missing()) {
            GTEST_SKIP() << *missing;
        }
        ASSERT_TRUE(gnome_->started()) << gnome_->failure();
        use_.emplace(*gnome_);
        DesktopAppTasks::SetUp();
    }
    void TearDown() override {
        DesktopAppTasks::TearDown();
        if (gnome_ != nullptr && HasFailure()) {
            try {
                gnome_->screenshot(fs::path(TOVIN_SCREENSHOT_DIR) /
                                   ("desktop-app-failed-" + desktopName(desktop()) + ".png"));
            } catch (const std::exception&) {
            }
        }
        use_.reset();
    }
    Desktop desktop() const override { return GetParam(); }
    void wholeScreen(const std::string& name) override {
        try {
            gnome_->screenshot(
                fs::path(TOVIN_SCREENSHOT_DIR) /
                ("desktop-app-" + name + "-" + desktopName(desktop()) + "-screen.png"));
        } catch (const std::exception&) {  // a picture for a person to look at, not a check
        }
    }

    static test::GnomeSession* gnome_;
    std::optional<test::GnomeSession::Use> use_;
};
test::GnomeSession* DesktopAppTasksOnGnome::gnome_ = nullptr;

INSTANTIATE_TEST_SUITE_P(Ways, DesktopAppTasksOnGnome,
                         ::testing::Values(Desktop::wayland, Desktop::xwayland),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return std::string(info.param == Desktop::wayland ? "Wayland"
                                                                               : "XWayland");
                         });

TEST_F(DesktopAppTasksOnX11, ParcelDeskFormIsFilledAndSent) {
    parcelDeskFormIsFilledAndSent();
}
TEST_F(DesktopAppTasksOnX11, ADialogsChosenOptionIsAskedAbout) {
    aDialogsChosenOptionIsAskedAbout();
}
TEST_F(DesktopAppTasksOnX11, ADisabledButtonIsRefusedBeforeAnyoneIsAsked) {
    aDisabledButtonIsRefusedBeforeAnyoneIsAsked();
}
TEST_F(DesktopAppTasksOnX11, AKeyOpensADialogAMomentLater) {
    aKeyOpensADialogAMomentLater();
}
TEST_F(DesktopAppTasksOnX11, ASlowAppIsStartingAndTheTaskGoesOn) {
    aSlowAppIsStartingAndTheTaskGoesOn();
}
TEST_F(DesktopAppTasksOnX11, TextEditorStartedThroughDBusSavesTheText) {
    textEditorStartedThroughDBusSavesTheText();
}
TEST_F(DesktopAppTasksOnX11, ASavePanelSavesTheWholePathTypedOverItsName) {
    textEditorStartedThroughDBusSavesTheText(false);
}
TEST_F(DesktopAppTasksOnX11, CalculatorDisplayMovesWithEveryKey) {
    calculatorDisplayMovesWithEveryKey();
}

TEST_F(DesktopAppTasksOnX11, SheetCellsAreFilledByAddress) {
    sheetCellsAreFilledByAddress();
}

TEST_F(DesktopAppTasksOnX11, CalcCellsAreFilledAndSavedAsASheet) {
    calcCellsAreFilledAndSaved();
}
TEST_F(DesktopAppTasksOnX11, AFileOpenedIntoARunningCalcGetsItsCells) {
    aFileOpenedIntoARunningCalcGetsItsCells();
}
TEST_F(DesktopAppTasksOnX11, ASheetThatOffersNoCellsIsSaid) {
    aSheetThatOffersNoCellsIsSaid();
}
TEST_F(DesktopAppTasksOnX11, WriterParagraphIsTypedAndSaved) {
    writerParagraphIsTypedAndSaved();
}

TEST_F(DesktopAppTasksOnX11, ARowFarDownALongListIsReached) {
    aRowFarDownALongListIsReached();
}

TEST_F(DesktopAppTasksOnX11, WriterLinesBecomeParagraphs) {
    writerLinesBecomeParagraphs();
}

TEST_P(DesktopAppTasksOnGnome, ParcelDeskFormIsFilledAndSent) {
    parcelDeskFormIsFilledAndSent();
}
TEST_P(DesktopAppTasksOnGnome, ADialogsChosenOptionIsAskedAbout) {
    aDialogsChosenOptionIsAskedAbout();
}
TEST_P(DesktopAppTasksOnGnome, ADisabledButtonIsRefusedBeforeAnyoneIsAsked) {
    aDisabledButtonIsRefusedBeforeAnyoneIsAsked();
}
TEST_P(DesktopAppTasksOnGnome, AKeyOpensADialogAMomentLater) {
    aKeyOpensADialogAMomentLater();
}
TEST_P(DesktopAppTasksOnGnome, ASlowAppIsStartingAndTheTaskGoesOn) {
    aSlowAppIsStartingAndTheTaskGoesOn();
}
TEST_P(DesktopAppTasksOnGnome, TextEditorStartedThroughDBusSavesTheText) {
    textEditorStartedThroughDBusSavesTheText();
}
TEST_P(DesktopAppTasksOnGnome, ASavePanelSavesTheWholePathTypedOverItsName) {
    textEditorStartedThroughDBusSavesTheText(false);
}
TEST_P(DesktopAppTasksOnGnome, CalculatorDisplayMovesWithEveryKey) {
    calculatorDisplayMovesWithEveryKey();
}
TEST_P(DesktopAppTasksOnGnome, CalcCellsAreFilledAndSavedAsASheet) {
    calcCellsAreFilledAndSaved();
}
TEST_P(DesktopAppTasksOnGnome, AFileOpenedIntoARunningCalcGetsItsCells) {
    aFileOpenedIntoARunningCalcGetsItsCells();
}
TEST_P(DesktopAppTasksOnGnome, ASheetThatOffersNoCellsIsSaid) {
    aSheetThatOffersNoCellsIsSaid();
}
TEST_P(DesktopAppTasksOnGnome, WriterParagraphIsTypedAndSaved) {
    writerParagraphIsTypedAndSaved();
}

TEST_P(DesktopAppTasksOnGnome, ARowFarDownALongListIsReached) {
    aRowFarDownALongListIsReached();
}

TEST_P(DesktopAppTasksOnGnome, WriterLinesBecomeParagraphs) {
    writerLinesBecomeParagraphs();
}

}  // namespace
}  // namespace tovin
