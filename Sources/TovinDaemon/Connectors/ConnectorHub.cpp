#include "TovinDaemon/Connectors/ConnectorHub.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinCore/Connectors/ConnectorConfigFile.h"
#include "TovinDaemon/Connectors/AppName.h"
#include "TovinDaemon/Connectors/Calendar/CalendarApp.h"
#include "TovinDaemon/Connectors/Calendar/EdsCalendarStore.h"
#include "TovinDaemon/Connectors/CommandApp.h"
#include "TovinDaemon/Connectors/ConnectorSecrets.h"
#include "TovinDaemon/Connectors/DesktopAppControl.h"
#include "TovinDaemon/Connectors/RemoteApp.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

// An entry changed or went away while its connection was being opened: the new connection
// belongs to nobody.
class HubEntryChanged : public Error {
  public:
    using Error::Error;
};

bool isLocalProgram(const ConnectorConfig& config) {
    return !config.builtIn && !config.url;
}

bool holdsEntry(const std::vector<ConnectorConfig>& configs, const ConnectorConfig& config) {
    return std::find(configs.begin(), configs.end(), config) != configs.end();
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::filesystem::path ConnectorHub::configFile() {
    return ConnectorConfigFile::defaultPath();
}

std::vector<ConnectorConfig> ConnectorHub::configs(const std::filesystem::path& file) {
    return ConnectorConfigFile::load(file);
}

void ConnectorHub::save(const std::vector<ConnectorConfig>& configs,
                        const std::filesystem::path& file) {
    if (!ConnectorConfigFile::save(file, configs)) {
        throw FileError("The connector list couldn’t be saved", file,
                        std::make_error_code(std::errc::io_error));
    }
}

std::vector<std::filesystem::path> ConnectorHub::defaultProgramFolders() {
    return {"/usr/local/bin", "/usr/bin", "/bin", AppPaths::current().home() / ".local/bin"};
}

std::filesystem::path ConnectorHub::which(const std::string& command,
                                          const std::vector<std::filesystem::path>& folders) {
    if (!command.empty()) {
        for (const std::filesystem::path& folder : folders) {
            std::filesystem::path candidate = folder.string() + "/" + command;
            if (isExecutableFile(candidate)) {
                return candidate;
            }
        }
    }
    throw DriverError::notInstalled();
}

ConnectorHub::Makers ConnectorHub::defaultMakers() {
    const Maker calendarApp = [](const std::string& kind, const TaskFiles&) {
        return std::make_shared<CalendarApp>(*CalendarApp::kindNamed(kind), makeEdsCalendarStore());
    };
    const Maker desktopApps = [](const std::string&, const TaskFiles& files) {
        DesktopAppControl::Options options;
        options.places = files.places;
        return std::make_shared<DesktopAppControl>(files.resolve, std::move(options));
    };
    return {{"calendar", calendarApp}, {"reminders", calendarApp}, {"apps", desktopApps}};
}

ConnectorHub::ConnectorHub(std::filesystem::path file) : ConnectorHub(std::move(file), Options()) {}

ConnectorHub::ConnectorHub(std::vector<ConnectorConfig> configs)
    : ConnectorHub(std::move(configs), Options()) {}

ConnectorHub::ConnectorHub(std::filesystem::path file, Options options)
    : ConnectorHub(
          configs(file), [file] { return configs(file); }, std::move(options)) {}

ConnectorHub::ConnectorHub(std::vector<ConnectorConfig> configs, Options options)
    : ConnectorHub(std::move(configs), nullptr, std::move(options)) {}

ConnectorHub::ConnectorHub(std::vector<ConnectorConfig> configs,
                           std::function<std::vector<ConnectorConfig>()> source, Options options)
    : source_(std::move(source)),
      secret_(options.secret
                  ? std::move(options.secret)
                  : SecretLookup([](const std::string& connector, const std::string& name) {
                        return ConnectorSecrets::shared().load(connector, name);
                    })),
      signedIn_(std::move(options.signedIn)),
      session_(options.session ? std::move(*options.session)
                               : HttpClient(RemoteApp::connectorOptions())),
      makers_(options.makers ? std::move(*options.makers) : defaultMakers()),
      programFolders_(options.programFolders ? std::move(*options.programFolders)
                                             : defaultProgramFolders()),
      home_(options.home ? std::move(*options.home) : AppPaths::current().home()),
      clock_(options.clock ? *options.clock : static_cast<Clock&>(SystemClock::shared())),
      programLimit_(options.programLimit),
      configs_(std::move(configs)) {
    if (!signedIn_) {
        auto apps = std::make_shared<SignedInApps>(ConnectorSecrets::shared(), session_);
        signedIn_ = [apps](const std::string& connector, bool refresh, std::stop_token stop) {
            return apps->accessToken(connector, refresh, std::move(stop));
        };
    }
}

ConnectorHub::~ConnectorHub() {
    close();
}

void ConnectorHub::useFiles(FileResolver files, PlaceLister places) {
    std::lock_guard lock(mutex_);
    files_ = TaskFiles{std::move(files), std::move(places)};
}

void ConnectorHub::refresh() {
    if (!source_) {
        return;
    }
    std::lock_guard serial(refreshing_);
    std::vector<ConnectorConfig> fresh = source_();
    std::vector<std::shared_ptr<AppConnection>> stale;
    {
        std::lock_guard lock(mutex_);
        if (fresh == configs_) {
            return;
        }
        for (auto it = running_.begin(); it != running_.end();) {
            const bool unchanged =
                std::any_of(fresh.begin(), fresh.end(), [&](const ConnectorConfig& entry) {
                    return entry.name == it->first && holdsEntry(configs_, entry);
                });
            if (unchanged) {
                ++it;
            } else {
                stale.push_back(std::move(it->second));
                it = running_.erase(it);
            }
        }
        configs_ = std::move(fresh);
        listed_.reset();
        ++version_;
    }
    for (const auto& connection : stale) {
        connection->close();
    }
}

std::vector<ConnectorTool> ConnectorHub::tools(std::stop_token stop) {
    refresh();
    std::vector<ConnectorConfig> configs;
    std::uint64_t version = 0;
    {
        std::lock_guard lock(mutex_);
        if (listed_) {
            return *listed_;
        }
        configs = configs_;
        version = version_;
    }
    std::vector<ConnectorTool> gathered;
    for (const ConnectorConfig& config : configs) {
        std::vector<AppToolInfo> infos;
        try {
            infos = listTools(config, connection(config, stop), stop);
        } catch (const Cancelled&) {
            if (stop.stop_requested()) {
                throw;
            }
            continue;
        } catch (const std::exception&) {
            continue;  // left out until the list changes
        }
        for (AppToolInfo& info : infos) {
            gathered.push_back(ConnectorTool{config.name, std::move(info.name),
                                             std::move(info.description), std::move(info.schema),
                                             info.readOnly});
        }
    }
    std::lock_guard lock(mutex_);
    if (version == version_) {
        listed_ = gathered;
    }
    return gathered;
}

std::string ConnectorHub::call(const ConnectorCall& call, std::stop_token stop) {
    // An entry edited while it was being opened is looked up again; a few rounds are plenty.
    for (int round = 0; round < 3; ++round) {
        std::optional<ConnectorConfig> config;
        {
            std::lock_guard lock(mutex_);
            auto found = std::find_if(
                configs_.begin(), configs_.end(),
                [&](const ConnectorConfig& entry) { return entry.name == call.connector; });
            if (found != configs_.end()) {
                config = *found;
            }
        }
        if (!config) {
            break;
        }
        std::shared_ptr<AppConnection> app;
        try {
            app = connection(*config, stop);
        } catch (const HubEntryChanged&) {
            continue;
        }
        const std::string text = app->call(call.tool, call.arguments, stop);
        const bool apps = config->builtIn == "apps";
        return text::prefix(text, apps ? appsResultLimit : resultLimit);
    }
    throw DriverError::failed("No app named " + call.connector);
}

std::optional<std::string> ConnectorHub::refusal(const ConnectorCall& call) const {
    std::shared_ptr<AppConnection> app;
    {
        std::lock_guard lock(mutex_);
        const auto found = running_.find(call.connector);
        if (found == running_.end()) {
            return std::nullopt;
        }
        app = found->second;
    }
    return app->refusal(call.tool, call.arguments);
}

std::vector<std::string> ConnectorHub::chosenWith(const ConnectorCall& call) const {
    std::shared_ptr<AppConnection> app;
    {
        std::lock_guard lock(mutex_);
        const auto found = running_.find(call.connector);
        if (found == running_.end()) {
            return {};
        }
        app = found->second;
    }
    return app->chosenWith(call.tool, call.arguments);
}

bool ConnectorHub::isDesktopApps(std::string_view connector) const {
    std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(configs_.begin(), configs_.end(),
                     [&](const ConnectorConfig& entry) { return entry.name == connector; });
    return found != configs_.end() ? found->builtIn == "apps" : connector == "mac-apps";
}

std::vector<std::shared_ptr<AppConnection>> ConnectorHub::openConnections() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<AppConnection>> open;
    for (const auto& [name, connection] : running_) {
        open.push_back(connection);
    }
    return open;
}

std::optional<AppFrame> ConnectorHub::appFrame(const Uuid& task) {
    for (const auto& connection : openConnections()) {
        if (auto* frames = dynamic_cast<AppFrames*>(connection.get())) {
            if (std::optional<AppFrame> frame = frames->latestFrame(task)) {
                return frame;
            }
        }
    }
    return std::nullopt;
}

void ConnectorHub::forgetFrames(const Uuid& task) {
    for (const auto& connection : openConnections()) {
        if (auto* frames = dynamic_cast<AppFrames*>(connection.get())) {
            frames->forget(task);
        }
    }
}

void ConnectorHub::close() {
    std::map<std::string, std::shared_ptr<AppConnection>> open;
    {
        std::lock_guard lock(mutex_);
        open.swap(running_);
    }
    for (const auto& [name, connection] : open) {
        connection->close();
    }
}

std::shared_ptr<AppConnection> ConnectorHub::connection(const ConnectorConfig& config,
                                                        std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = running_.find(config.name); found != running_.end()) {
            return found->second;
        }
    }
    return opening_.run(
        config.name,
        [&]() -> std::shared_ptr<AppConnection> {
            {
                std::lock_guard lock(mutex_);
                if (auto found = running_.find(config.name); found != running_.end()) {
                    return found->second;
                }
            }
            std::shared_ptr<AppConnection> opened = open(config, stop);
            {
                std::lock_guard lock(mutex_);
                if (holdsEntry(configs_, config)) {
                    running_[config.name] = opened;
                    return opened;
                }
            }
            opened->close();
            throw HubEntryChanged("No app named " + config.name);
        },
        stop);
}

std::shared_ptr<AppConnection> ConnectorHub::open(const ConnectorConfig& config,
                                                  std::stop_token stop) {
    if (config.builtIn) {
        auto maker = makers_.find(*config.builtIn);
        if (maker == makers_.end()) {
            throw DriverError::failed("No built-in app " + *config.builtIn);
        }
        TaskFiles files;
        {
            std::lock_guard lock(mutex_);
            files = files_;
        }
        return maker->second(*config.builtIn, files);
    }
    if (config.url) {
        std::optional<Url> url = Url::parse(*config.url);
        if (!url || url->scheme() != "https") {
            throw DriverError::failed("Apps connect over https only");
        }
        if (config.signIn == true) {
            return std::make_shared<RemoteApp>(
                std::move(*url), session_,
                [signedIn = signedIn_, name = config.name](bool refresh, std::stop_token token) {
                    return signedIn(name, refresh, std::move(token));
                });
        }
        std::optional<std::string> key;
        if (!config.secrets.empty()) {
            key = secret_(config.name, config.secrets.front());
        }
        return std::make_shared<RemoteApp>(std::move(*url), std::move(key), session_);
    }
    return openProgram(config, std::move(stop));
}

std::shared_ptr<AppConnection> ConnectorHub::openProgram(const ConnectorConfig& config,
                                                         std::stop_token stop) {
    std::string command = config.command;
    if (command == "~") {
        command = home_.string();
    } else if (command.starts_with("~/")) {
        command = home_.string() + command.substr(1);
    }
    const std::filesystem::path program =
        command.starts_with("/") ? std::filesystem::path(command) : which(command, programFolders_);
    std::map<std::string, std::string> environment;
    for (const std::string& name : config.secrets) {
        if (std::optional<std::string> value = secret_(config.name, name)) {
            environment[name] = *value;
        }
    }
    std::shared_ptr<DriverConnection> link =
        DriverConnection::launch(program, config.arguments, environment);
    try {
        withinLimit(config, stop, [&](std::stop_token limited) { link->start(limited); });
    } catch (...) {
        link->close();
        throw;
    }
    return std::make_shared<CommandApp>(std::move(link));
}

std::vector<AppToolInfo> ConnectorHub::listTools(const ConnectorConfig& config,
                                                 const std::shared_ptr<AppConnection>& connection,
                                                 std::stop_token stop) {
    if (!isLocalProgram(config)) {
        return connection->listTools(stop);
    }
    std::vector<AppToolInfo> tools;
    try {
        withinLimit(config, stop,
                    [&](std::stop_token limited) { tools = connection->listTools(limited); });
    } catch (const AppError&) {
        // The program is stuck: end it, so that the next version of the list starts it anew.
        {
            std::lock_guard lock(mutex_);
            if (auto found = running_.find(config.name);
                found != running_.end() && found->second == connection) {
                running_.erase(found);
            }
        }
        connection->close();
        throw;
    }
    return tools;
}

void ConnectorHub::withinLimit(const ConnectorConfig& config, std::stop_token stop,
                               const std::function<void(std::stop_token)>& work) {
    std::stop_source limited;
    std::stop_callback forward(stop, [&limited] { limited.request_stop(); });
    std::atomic<bool> expired = false;
    const Clock::TimePoint deadline = clock_.now() + programLimit_;
    std::jthread watchdog([&](std::stop_token finished) {
        if (clock_.sleepUntil(deadline, finished)) {
            expired = true;
            limited.request_stop();
        }
    });
    try {
        work(limited.get_token());
    } catch (const Cancelled&) {
        watchdog.request_stop();
        watchdog.join();
        if (expired && !stop.stop_requested()) {
            throw AppError::failed(appName(config.name) + " didn’t answer in time");
        }
        throw;
    }
}

}  // namespace tovin
