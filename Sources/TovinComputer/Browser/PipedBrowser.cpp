#include "TovinComputer/Browser/PipedBrowser.h"

#include <signal.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {

struct PipedBrowser::State {
    std::optional<ChildProcess> child;
    std::shared_ptr<DevToolsConnection> devTools;
    std::filesystem::path socket;
};

std::filesystem::path PipedBrowser::socketIn(const std::filesystem::path& profile) {
    return profile / "DevToolsRelay";
}

std::unique_ptr<PipedBrowser> PipedBrowser::start(const std::filesystem::path& executable,
                                                  std::vector<std::string> arguments,
                                                  const std::filesystem::path& profile,
                                                  std::chrono::seconds limit,
                                                  std::stop_token stop) {
    if (std::find(arguments.begin(), arguments.end(), pipeFlag) == arguments.end()) {
        throw std::invalid_argument("PipedBrowser: the arguments must ask for the DevTools pipe");
    }
    // The browser reads commands on its descriptor 3 and writes replies on 4.
    auto [commandsRead, commandsWrite] = makePipe();
    auto [repliesRead, repliesWrite] = makePipe();
    ChildProcess::Options options;
    options.executable = executable;
    options.arguments = std::move(arguments);
    options.newSession = true;  // its own group: the app's signals don't reach it
    // A launcher's start-up token would be spent on the browser's first window, which then asks
    // for the focus with a token gone stale: the desktop refuses it and shows its "is ready"
    // notice over Tovin's window. The browser opens without asking.
    options.environmentMode = ChildProcess::EnvironmentMode::exact;
    options.environment = currentEnvironment();
    options.environment.erase("XDG_ACTIVATION_TOKEN");
    options.environment.erase("DESKTOP_STARTUP_ID");
    options.descriptors = {{3, commandsRead.get()}, {4, repliesWrite.get()}};
    // Reaped as soon as it ends (a crash, a kill): a browser that has gone leaves no zombie under
    // its id while nobody asks about it.
    options.onExit = [](ProcessExit) {};

    auto state = std::make_unique<State>();
    state->child.emplace(std::move(options));
    commandsRead.reset();
    repliesWrite.reset();
    state->socket = socketIn(profile);
    state->devTools =
        DevToolsConnection::overPipe(std::move(repliesRead), std::move(commandsWrite));
    state->devTools->start();
    try {
        // Chromium reads its pipe once it has started: the first answer says it is ready.
        state->devTools->call("Browser.getVersion", "{}", std::nullopt, limit, stop);
        state->devTools->relay(state->socket);
    } catch (const Cancelled&) {
        state->devTools->close();
        state->child->signalGroup(SIGKILL);
        throw;
    } catch (const DevToolsFailure& failure) {
        state->devTools->close();
        const bool ended = !state->child->running();
        state->child->signalGroup(SIGKILL);
        throw Error(ended ? "The browser ended while starting."
                          : "The browser didn’t answer within " + std::to_string(limit.count()) +
                                " seconds.");
    } catch (...) {
        state->devTools->close();
        state->child->signalGroup(SIGKILL);
        throw;
    }
    return std::unique_ptr<PipedBrowser>(new PipedBrowser(std::move(state)));
}

PipedBrowser::PipedBrowser(std::unique_ptr<State> state) : state_(std::move(state)) {}

PipedBrowser::~PipedBrowser() {
    state_->devTools->close();
    state_->child->release();
}

int PipedBrowser::pid() const {
    return state_->child->pid();
}

const std::shared_ptr<DevToolsConnection>& PipedBrowser::devTools() const {
    return state_->devTools;
}

const std::filesystem::path& PipedBrowser::socket() const {
    return state_->socket;
}

bool PipedBrowser::running() {
    return state_->child->running();
}

bool PipedBrowser::signalGroup(int signal) {
    return state_->child->signalGroup(signal);
}

}  // namespace tovin
