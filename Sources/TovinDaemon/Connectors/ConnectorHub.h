#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Agent/AppConnection.h"
#include "TovinCore/Connectors/ConnectorCall.h"
#include "TovinCore/Connectors/ConnectorConfig.h"
#include "TovinCore/Connectors/ConnectorTool.h"
#include "TovinCore/Task/PlacePaths.h"
#include "TovinDaemon/Connectors/AppFrames.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Concurrency/SingleFlight.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {

// The one place through which the back end reaches the person's connected apps: it keeps the
// connector list, opens one connection per connector the first time it is needed, gathers the
// tools of all connectors for the planner and routes a planned call to its connection, cutting
// the reply to size.
//
// Kinds of connection, by entry: a built-in kind (made by the makers table), a remote MCP server
// at an https address (RemoteApp, with signed-in tokens or the first secret as a fixed key), or a
// local MCP server program (CommandApp over a DriverConnection, its secrets in its environment).
//
// Threads: any. The state sits behind one mutex that is never held while a connection is opened,
// listed, called or closed; two tasks that need the same closed connector at once share one
// opening. Cancellation: every operation takes the caller's stop token and throws Cancelled when
// it is stopped. A local program has `programLimit` to answer its handshake and each tool list;
// after that it is ended and left out. A call waits as long as the caller does.
class ConnectorHub {
  public:
    // One named secret of a connector, or nothing when it is not stored.
    using SecretLookup = std::function<std::optional<std::string>(const std::string& connector,
                                                                  const std::string& name)>;
    // A fresh access token of a signed-in connector (SignedInApps::accessToken).
    using TokenLookup = std::function<std::optional<std::string>(
        const std::string& connector, bool refresh, std::stop_token stop)>;
    // Finds a file the person named, for the desktop-apps connector.
    using FileResolver =
        std::function<std::filesystem::path(const std::string& name, std::stop_token stop)>;
    // The calling task's folders, by the model's names and where they are.
    using PlaceLister = std::function<std::vector<PlacePaths::Place>()>;
    // What the desktop-apps connector knows of the task's files; either may be empty.
    struct TaskFiles {
        FileResolver resolve;
        PlaceLister places;
    };
    // Makes the connection of a built-in kind; `files` are the hub's at that moment.
    using Maker = std::function<std::shared_ptr<AppConnection>(const std::string& kind,
                                                               const TaskFiles& files)>;
    using Makers = std::map<std::string, Maker, std::less<>>;

    static constexpr std::size_t appsResultLimit = 17000;
    static constexpr std::size_t resultLimit = 6000;

    struct Options {
        SecretLookup secret;   // ConnectorSecrets::shared() when empty
        TokenLookup signedIn;  // a SignedInApps over ConnectorSecrets::shared() when empty
        std::optional<HttpClient> session;  // RemoteApp::connectorOptions() when empty
        std::optional<Makers> makers;       // defaultMakers() when empty
        std::optional<std::vector<std::filesystem::path>> programFolders;  // the default four
        std::optional<std::filesystem::path> home;  // for "~"; AppPaths::current().home()
        Clock* clock = nullptr;                     // SystemClock::shared() when null
        Clock::Duration programLimit = std::chrono::seconds(60);
    };

    // The connector list file: Tovin/Connectors.json under the application-support folder.
    static std::filesystem::path configFile();
    // The list in `file`; empty when it is missing or unreadable. Never throws.
    static std::vector<ConnectorConfig> configs(const std::filesystem::path& file);
    // Replaces `file` with `configs`. Throws FileError, leaving the old file in place, when the
    // list cannot be written (or the file's current, unreadable content could not be kept).
    static void save(const std::vector<ConnectorConfig>& configs,
                     const std::filesystem::path& file);

    // Where local programs are looked for by bare name, in order: /usr/local/bin, /usr/bin, /bin
    // and ~/.local/bin.
    static std::vector<std::filesystem::path> defaultProgramFolders();
    // The first `folder/command` that is an executable file. Throws DriverError::notInstalled.
    static std::filesystem::path which(const std::string& command,
                                       const std::vector<std::filesystem::path>& folders);

    // The built-in kinds this build knows: "calendar" and "reminders" over the desktop's calendar
    // store, and "apps" (the desktop apps through our driver).
    static Makers defaultMakers();

    // A hub over the list in `file`, read again at every `tools()`.
    explicit ConnectorHub(std::filesystem::path file);
    ConnectorHub(std::filesystem::path file, Options options);
    // A hub over a fixed list.
    explicit ConnectorHub(std::vector<ConnectorConfig> configs);
    ConnectorHub(std::vector<ConnectorConfig> configs, Options options);
    ~ConnectorHub();
    ConnectorHub(const ConnectorHub&) = delete;
    ConnectorHub& operator=(const ConnectorHub&) = delete;

    // Only a desktop-apps connection made afterwards receives them.
    void useFiles(FileResolver files, PlaceLister places = {});

    // The tools of every connector, in list order. A connector that cannot be opened or listed is
    // left out until the list changes. Throws only Cancelled.
    std::vector<ConnectorTool> tools(std::stop_token stop);

    // Runs one tool and gives its reply, cut to 17,000 characters for the desktop-apps connector
    // and 6,000 for every other. Throws DriverError::failed("No app named …") for a connector not
    // in the list, and whatever opening or the call throws.
    std::string call(const ConnectorCall& call, std::stop_token stop);

    // Why `call` can't be done, as its open connection knows without asking the app; none when
    // it may be tried or its connector is not open.
    std::optional<std::string> refusal(const ConnectorCall& call) const;
    // The options a dialog has chosen when `call` presses its confirming button, as its open
    // connection last saw them (AppConnection::chosenWith); none when its connector is not open.
    std::vector<std::string> chosenWith(const ConnectorCall& call) const;

    // Whether `call` reaches the desktop apps: the entry of that name is of the built-in kind
    // "apps", whatever it is called; a name the list does not hold is judged by the stored id
    // "mac-apps".
    bool isDesktopApps(std::string_view connector) const;

    // The latest screenshot an open connection took for `task`, and dropping them.
    std::optional<AppFrame> appFrame(const Uuid& task);
    void forgetFrames(const Uuid& task);

    // Closes every open connection; the gathered tool list stays.
    void close();

    // The open connection of `config`, opened on first use. Throws as `call` says.
    std::shared_ptr<AppConnection> connection(const ConnectorConfig& config, std::stop_token stop);

  private:
    ConnectorHub(std::vector<ConnectorConfig> configs,
                 std::function<std::vector<ConnectorConfig>()> source, Options options);

    std::shared_ptr<AppConnection> open(const ConnectorConfig& config, std::stop_token stop);
    // The connections open now, taken under the lock so that calls into them are made outside it.
    std::vector<std::shared_ptr<AppConnection>> openConnections() const;
    std::shared_ptr<AppConnection> openProgram(const ConnectorConfig& config, std::stop_token stop);
    std::vector<AppToolInfo> listTools(const ConnectorConfig& config,
                                       const std::shared_ptr<AppConnection>& connection,
                                       std::stop_token stop);
    void refresh();
    // Runs `work` with a stop token that also fires when `programLimit` has passed; then throws
    // AppError in place of Cancelled.
    void withinLimit(const ConnectorConfig& config, std::stop_token stop,
                     const std::function<void(std::stop_token)>& work);

    const std::function<std::vector<ConnectorConfig>()> source_;
    const SecretLookup secret_;
    TokenLookup signedIn_;
    const HttpClient session_;
    const Makers makers_;
    const std::vector<std::filesystem::path> programFolders_;
    const std::filesystem::path home_;
    Clock& clock_;
    const Clock::Duration programLimit_;

    mutable std::mutex mutex_;
    std::vector<ConnectorConfig> configs_;                           // guarded by mutex_
    std::map<std::string, std::shared_ptr<AppConnection>> running_;  // guarded by mutex_
    std::optional<std::vector<ConnectorTool>> listed_;               // guarded by mutex_
    TaskFiles files_;                                                // guarded by mutex_
    std::uint64_t version_ = 0;  // counts changes of the list; guarded by mutex_
    std::mutex refreshing_;      // one re-read of the list at a time
    SingleFlight<std::string, std::shared_ptr<AppConnection>> opening_;
};

}  // namespace tovin
