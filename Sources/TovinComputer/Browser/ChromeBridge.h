#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TovinComputer/Browser/DevToolsTransport.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// The app's end of the link to the person's own Chrome: a client of the bridge program's Unix
// socket, which relays every line to and from the Tovin extension. Requests are one-line JSON
// objects matched to their replies by id: open a tab, bring it forward, run one DevTools command
// in it, close it. As a DevToolsTransport, the session is the tab number in decimal, and
// `close(session)` closes that tab, not the link.
//
// The extension opens, reads and drives tabs only on the sites the person allowed Tovin in their
// Chrome, which the link sends it (`allowSites`) before it opens a tab or sends a DevTools command
// whenever the list changed since it last sent it; until then, no site is allowed.
//
// Ownership and threads: made by `connect` and held in a shared_ptr. One reader thread reads the
// socket and handles the lines in the order they arrive (so a tab's closing event never overtakes
// the reply that opened it); each request's time-out is a job on the injected clock that holds
// the link weakly. Any thread may call anything; requests may overlap. The peer must be a process
// of this user. Shut down is final; the owner makes a new link.
class ChromeBridge final : public DevToolsTransport {
  public:
    class Failure : public DevToolsFailure {
      public:
        enum class Case { timedOut, failed, notRunning, closed };

        static Failure timedOut(const std::string& label) {
            return Failure(Case::timedOut, Kind::timedOut, label,
                           "Chrome bridge request timed out: " + label);
        }
        static Failure failed(const std::string& text) {
            return Failure(Case::failed, Kind::failed, text, text);
        }
        static Failure notRunning() {
            return Failure(Case::notRunning, Kind::closed, {}, "Chrome bridge not running");
        }
        static Failure closed() {
            return Failure(Case::closed, Kind::closed, {}, "Chrome bridge closed");
        }

        Case which() const { return case_; }
        bool operator==(const Failure& other) const {
            return case_ == other.case_ && text() == other.text();
        }

      private:
        Failure(Case which, Kind kind, std::string text, const std::string& description)
            : DevToolsFailure(kind, std::move(text), description), case_(which) {}
        Case case_;
    };

    static constexpr Clock::Duration helloTimeout = std::chrono::seconds(2);
    static constexpr Clock::Duration openTimeout = std::chrono::seconds(10);
    static constexpr Clock::Duration focusTimeout = std::chrono::seconds(3);
    static constexpr Clock::Duration closeTimeout = std::chrono::seconds(2);
    static constexpr Clock::Duration sitesTimeout = std::chrono::seconds(2);

    // The sites the person allowed, read afresh before each request that opens or works in a tab
    // (host names; each is sent in the one form a browser connects to).
    using SiteList = std::function<std::vector<std::string>()>;

    // "chrome.sock" in Tovin's application-support folder.
    static std::filesystem::path socketPath();
    // Where this launch's key for the bridge at `socket` is written: "tovin/chrome.key" in the
    // runtime folder ($XDG_RUNTIME_DIR), or without one beside the socket. The bridge reads it
    // there too.
    static std::filesystem::path keyPath(const std::filesystem::path& socket = socketPath());
    // The first line a client of the bridge at `socket` sends: this launch's key, made (random,
    // written 0600) the first time it is asked for. The bridge takes no other program than the
    // app's for a client, and this launch of it only. Throws FileError when the key can't be
    // written.
    static std::string keyLine(const std::filesystem::path& socket = socketPath());

    // A started link to the socket at `path` that has answered the handshake (the launch key,
    // then "hello"). Throws Failure::notRunning for every way it can't be made (path longer than
    // 103 bytes, nobody listening, a peer of another user, a key that can't be written, no answer
    // to "hello" within 2 s: the bridge closes a client it does not take).
    static std::shared_ptr<ChromeBridge> connect(const std::filesystem::path& path,
                                                 Clock& clock = SystemClock::shared());

    // Whether the person's Chrome answers at `path` now. While this app holds an open link there,
    // true without connecting: the bridge program serves one client and refuses every other.
    static bool isAvailable(const std::filesystem::path& path = socketPath(),
                            Clock& clock = SystemClock::shared());

    ~ChromeBridge() override;
    ChromeBridge(const ChromeBridge&) = delete;
    ChromeBridge& operator=(const ChromeBridge&) = delete;

    // Where the link reads the allowed sites from; without one, none is allowed.
    void allowSites(SiteList sites);

    // Opens a new tab (at `url` when given) and returns its number, which the link then knows.
    std::int64_t openTab(const std::optional<std::string>& url, std::stop_token stop = {});
    // Brings the tab forward; never fails.
    void focus(std::int64_t tab, std::stop_token stop = {});

    std::string call(const std::string& method, std::string_view params,
                     const std::optional<std::string>& session, Clock::Duration timeout,
                     std::stop_token stop) override;
    bool isOpen(const std::optional<std::string>& session) override;
    // Closes the tab `session` names, when this link opened it; the link stays open.
    void close(const std::optional<std::string>& session) override;

    // Sends `message` with the next id and returns the JSON text of the reply's result.
    std::string request(Json message, Clock::Duration timeout, std::stop_token stop = {});

    // Closes the link: every waiting request fails with Failure::closed. Idempotent.
    void shutdown();
    bool isClosed() const;
    // The tab numbers this link opened and still knows.
    std::set<std::int64_t> tabs() const;

    // The tab a session names: a decimal number with an optional sign, nothing else.
    static std::optional<std::int64_t> tabOf(const std::optional<std::string>& session);

  private:
    struct State;
    struct Threads;
    ChromeBridge(int fd, std::filesystem::path path, Clock& clock);
    void startReading();
    // Sends the allowed sites when they changed since they were last sent.
    void sendSites(std::stop_token stop);

    std::shared_ptr<State> state_;
    std::unique_ptr<Threads> threads_;
};

}  // namespace tovin
