#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tovin {

class DevToolsConnection;

// A Chromium-family browser that Tovin starts with "--remote-debugging-pipe": the one DevTools
// link to it is the pipe on its descriptors 3 and 4, held here, and this user's other programs
// reach it through the relay socket in its profile folder (`socketIn`). It listens on no network
// port. The browser quits when its pipe closes: when this object goes, or when the process that
// holds it ends.
//
// Threads: any; the browser's DevTools link is shared (see DevToolsConnection).
class PipedBrowser {
  public:
    static constexpr const char* pipeFlag = "--remote-debugging-pipe";

    // The relay socket of the browser whose profile folder is `profile`.
    static std::filesystem::path socketIn(const std::filesystem::path& profile);

    // Starts `executable` with `arguments`, which hold `pipeFlag` and "--user-data-dir=" with
    // `profile`, in a session of its own with its output discarded; waits until it answers over
    // the pipe (at most `limit`), then relays it. Throws ProcessError when the program can't be
    // started, Error when it ends or stays silent meanwhile (its whole group is then killed),
    // Cancelled on a stop, std::invalid_argument without `pipeFlag`.
    static std::unique_ptr<PipedBrowser> start(
        const std::filesystem::path& executable, std::vector<std::string> arguments,
        const std::filesystem::path& profile, std::chrono::seconds limit = std::chrono::seconds(30),
        std::stop_token stop = {});

    // Closes the pipe: the browser quits by itself and is reaped once it has ended.
    ~PipedBrowser();
    PipedBrowser(const PipedBrowser&) = delete;
    PipedBrowser& operator=(const PipedBrowser&) = delete;

    int pid() const;
    // The browser-wide link over the pipe: commands without a session reach the browser.
    const std::shared_ptr<DevToolsConnection>& devTools() const;
    const std::filesystem::path& socket() const;
    // False once the browser has ended.
    bool running();
    // Signals the browser's process group (its helpers with it). False once it was reaped.
    bool signalGroup(int signal);

  private:
    struct State;
    explicit PipedBrowser(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tovin
