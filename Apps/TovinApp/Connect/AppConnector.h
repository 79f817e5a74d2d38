#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "TovinCore/Connectors/ConnectorConfig.h"
#include "TovinDaemon/Connectors/AppCatalog.h"
#include "TovinDaemon/Connectors/AppSignIn.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinUI/ConnectWay.h"

namespace tovin {

class ConnectorSecrets;

// Turns an app of the catalogue into a working connector, for the plugins page and the task
// page's connect card: it checks the desktop access a built-in app needs, signs in to a sign-in
// app in the person's browser, stores a pasted key, and writes the app's entry into the connector
// list file (an entry with the app's name replaces an older one and moves to the end); it also
// removes an entry with its secrets. Nothing is reported as connected unless the file — and the
// key or the sign-in's tokens — were written: a failed write gives its sentence (a locked keyring
// says so).
//
// Threads: the operations block on the file, the keyring, the calendar service and the browser
// (a sign-in waits up to `signInLimit`); call them off the main thread, or through `later`, which
// runs one on a thread of its own and posts its result to the main executor. Reading, changing and
// writing the list file is one step under a lock for the process, so two writes never
// interleave. Cancellation: `stop` ends a waiting sign-in; destroying the connector stops and
// joins its running `later` jobs (their results are still posted).
class AppConnector {
  public:
    struct Outcome {
        enum class Kind {
            connected,  // the app's entry is in the connector list file
            needsKey,   // the person has to paste a key; nothing was written
            failed,     // `message` says why, for the person
        };

        Kind kind = Kind::connected;
        std::string message;

        static Outcome connected() { return {Kind::connected, {}}; }
        static Outcome needsKey() { return {Kind::needsKey, {}}; }
        static Outcome failed(std::string message) { return {Kind::failed, std::move(message)}; }

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // What the connector works with; each empty or null one is the app's own.
    struct Services {
        std::filesystem::path file;           // ConnectorHub::configFile()
        ConnectorSecrets* secrets = nullptr;  // ConnectorSecrets::shared()
        // Whether the desktop lets Tovin use other apps: the accessibility bus is on.
        std::function<bool()> accessibility;
        // Whether the calendar or reminders ("calendar", "reminders") can be used: the permission,
        // and the desktop's calendar service answering.
        std::function<bool(const std::string& kind, std::stop_token stop)> calendar;
        std::optional<HttpClient> session;  // the connectors' HTTP options
        // Shows the sign-in page: ExternalOpen::url, for an https page only.
        AppSignIn::Open open;
        Clock* clock = nullptr;  // SystemClock::shared()
        Clock::Duration signInLimit = std::chrono::seconds(300);
        std::shared_ptr<MainExecutor> main;  // where `later` posts; required for `later`
    };

    explicit AppConnector(Services services);
    ~AppConnector();
    AppConnector(const AppConnector&) = delete;
    AppConnector& operator=(const AppConnector&) = delete;

    // How the connect card offers the app a task named: allow for a built-in app, sign in, a
    // key (with the app's key-help page), or unavailable for a name the catalogue does not know.
    static ConnectWay way(std::string_view name);
    // The catalogue app's shown name, else the name as given.
    static std::string displayName(std::string_view name);
    // The app an answer that begins with "connect " names anywhere in it (any letter case),
    // longer names first so that "Google Calendar" wins over a "Calendar" inside it.
    static std::optional<CatalogApp> appInAnswer(std::string_view answer);

    Outcome connect(const CatalogApp& app, std::stop_token stop = {}) const;
    // By name, for the connect card: nothing when connected, else the problem for the person.
    std::optional<std::string> connect(std::string_view name, std::stop_token stop = {}) const;
    // Stores `key` (as given, not trimmed) as the app's first secret and adds the app: nothing
    // when both were written, else the problem.
    std::optional<std::string> save(std::string_view key, std::string_view name) const;
    // Puts `config` in the file in place of any entry of its name, at the end: nothing when
    // written, else the file's sentence. An unreadable file is kept aside and replaced.
    std::optional<std::string> add(const ConnectorConfig& config) const;
    // Deletes the entry's secrets ("SIGN_IN" first for a sign-in app, then its named secrets) and
    // its entry; the other entries keep their order. A failed write leaves the file as it was.
    void remove(const ConnectorConfig& config) const;

    // Signs in to the MCP server at `address` in the browser, a client registered on the way (an
    // app added by its address): the tokens, or what the sign-in throws. Keeps nothing.
    AppTokens signIn(const Url& address, std::stop_token stop = {}) const;
    // Keeps signed-in tokens as the connector's "SIGN_IN" secret; false when the keyring refused.
    bool keepTokens(const AppTokens& tokens, const std::string& connector) const;

    // Runs `work(*this, stop)` on a thread of its own and posts `done(result)` (or `done()` for
    // work without a result) to the main executor. `work` must not throw.
    template <class Work, class Done>
    void later(Work work, Done done);

  private:
    void start(std::function<void(std::stop_token)> job);
    ConnectorSecrets& secrets() const;

    Services services_;
    struct Job;
    std::mutex jobsMutex_;
    std::vector<std::unique_ptr<Job>> jobs_;  // guarded by jobsMutex_
};

template <class Work, class Done>
void AppConnector::later(Work work, Done done) {
    start([this, work = std::move(work), done = std::move(done),
           main = services_.main](std::stop_token stop) mutable {
        using Result = std::invoke_result_t<Work&, const AppConnector&, std::stop_token>;
        if constexpr (std::is_void_v<Result>) {
            work(static_cast<const AppConnector&>(*this), stop);
            main->post(std::move(done));
        } else {
            Result result = work(static_cast<const AppConnector&>(*this), stop);
            main->post([done = std::move(done), result = std::move(result)]() mutable {
                done(std::move(result));
            });
        }
    });
}

}  // namespace tovin
