#include "TovinApp/Connect/AppConnector.h"

#include <algorithm>
#include <atomic>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinDaemon/Connectors/Calendar/EdsCalendarStore.h"
#include "TovinDaemon/Connectors/ConnectorHub.h"
#include "TovinDaemon/Connectors/ConnectorSecrets.h"
#include "TovinDaemon/Connectors/DesktopPermissions.h"
#include "TovinDaemon/Connectors/RemoteApp.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

struct AppConnector::Job {
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
};

namespace {

// Every change of the list file in this process is one read, change and write under this lock.
std::mutex& connectorFileMutex() {
    static std::mutex mutex;
    return mutex;
}

bool defaultAccessibility() {
    return DesktopPermissions::current().accessibility;
}

bool defaultCalendarAccess(const std::string& kind, std::stop_token stop) {
    const DesktopPermissions permissions = DesktopPermissions::current();
    if (!(kind == "calendar" ? permissions.calendar : permissions.reminders)) {
        return false;
    }
    try {
        makeEdsCalendarStore()->open(stop);
        return true;
    } catch (const Error&) {
        return false;
    }
}

void openSignInPage(const Url& address, std::stop_token) {
    if (address.scheme() != "https" || !ExternalOpen::url(address.string())) {
        throw AppError::failed("The sign-in page couldn’t be opened");
    }
}

// What the keyring said when it did not keep a secret.
std::string keyringProblem(ConnectorSecrets& secrets) {
    std::string problem = secrets.keychain().lastProblem();
    return problem.empty() ? "The keyring did not keep the secret." : problem;
}

}  // namespace

AppConnector::AppConnector(Services services) : services_(std::move(services)) {
    if (services_.file.empty()) {
        services_.file = ConnectorHub::configFile();
    }
    if (!services_.accessibility) {
        services_.accessibility = defaultAccessibility;
    }
    if (!services_.calendar) {
        services_.calendar = defaultCalendarAccess;
    }
    if (!services_.session) {
        services_.session.emplace(RemoteApp::connectorOptions());
    }
    if (!services_.open) {
        services_.open = openSignInPage;
    }
    if (services_.clock == nullptr) {
        services_.clock = &SystemClock::shared();
    }
}

AppConnector::~AppConnector() {
    std::vector<std::unique_ptr<Job>> jobs;
    {
        std::lock_guard lock(jobsMutex_);
        jobs.swap(jobs_);
    }
    for (const auto& job : jobs) {
        job->thread.request_stop();
    }
    // The jthreads join as `jobs` goes.
}

ConnectorSecrets& AppConnector::secrets() const {
    return services_.secrets != nullptr ? *services_.secrets : ConnectorSecrets::shared();
}

ConnectWay AppConnector::way(std::string_view name) {
    const std::optional<CatalogApp> app = AppCatalog::named(name);
    if (!app) {
        return ConnectWay::unavailable();
    }
    if (std::holds_alternative<CatalogApp::BuiltIn>(app->setup)) {
        return ConnectWay::allow();
    }
    if (std::holds_alternative<CatalogApp::SignIn>(app->setup)) {
        return ConnectWay::signIn();
    }
    return ConnectWay::key(app->keyHelp);
}

std::string AppConnector::displayName(std::string_view name) {
    const std::optional<CatalogApp> app = AppCatalog::named(name);
    return app ? app->shownName() : std::string(name);
}

std::optional<CatalogApp> AppConnector::appInAnswer(std::string_view answer) {
    const std::string lowered = text::lowercased(answer);
    if (!lowered.starts_with("connect ")) {
        return std::nullopt;
    }
    std::vector<CatalogApp> apps = AppCatalog::all();
    std::stable_sort(apps.begin(), apps.end(), [](const CatalogApp& a, const CatalogApp& b) {
        return text::characterCount(a.name) > text::characterCount(b.name);
    });
    for (const CatalogApp& app : apps) {
        if (lowered.find(text::lowercased(app.name)) != std::string::npos) {
            return app;
        }
    }
    return std::nullopt;
}

AppConnector::Outcome AppConnector::connect(const CatalogApp& app, std::stop_token stop) const {
    const auto added = [&]() -> Outcome {
        const std::optional<std::string> problem = add(app.config());
        return problem ? Outcome::failed(*problem) : Outcome::connected();
    };
    if (const auto* builtIn = std::get_if<CatalogApp::BuiltIn>(&app.setup)) {
        if (builtIn->kind == "apps") {
            if (!services_.accessibility()) {
                return Outcome::failed(
                    loc("Turn on assistive technologies in your desktop’s accessibility "
                        "settings, then turn on Desktop Apps again."));
            }
            return added();
        }
        if (!services_.calendar(builtIn->kind, stop)) {
            return Outcome::failed("Tovin can’t reach " + app.shownName() +
                                   ". It needs the desktop’s calendar service "
                                   "(evolution-data-server).");
        }
        return added();
    }
    if (const auto* signIn = std::get_if<CatalogApp::SignIn>(&app.setup)) {
        const std::optional<Url> address = Url::parse(signIn->url);
        if (!address || !address->isAbsolute() || address->host().empty()) {
            return Outcome::failed("That app’s address is wrong");
        }
        AppTokens tokens;
        try {
            tokens = AppSignIn::signIn(*address, signIn->client, *services_.session, services_.open,
                                       services_.signInLimit, *services_.clock, stop);
        } catch (const std::exception& error) {
            return Outcome::failed("Couldn’t connect " + app.shownName() + ": " + error.what());
        }
        SignedInApps signedIn(secrets(), *services_.session);
        if (!signedIn.save(tokens, app.id)) {
            return Outcome::failed(keyringProblem(secrets()));
        }
        return added();
    }
    return Outcome::needsKey();
}

std::optional<std::string> AppConnector::connect(std::string_view name,
                                                 std::stop_token stop) const {
    const std::optional<CatalogApp> app = AppCatalog::named(name);
    if (!app) {
        return loc("Add it in Plugins first.");
    }
    const Outcome outcome = connect(*app, stop);
    switch (outcome.kind) {
        case Outcome::Kind::connected:
            return std::nullopt;
        case Outcome::Kind::needsKey:
            return loc("This app needs a key.");
        case Outcome::Kind::failed:
            return outcome.message;
    }
    return std::nullopt;
}

std::optional<std::string> AppConnector::save(std::string_view key, std::string_view name) const {
    const std::optional<CatalogApp> app = AppCatalog::named(name);
    if (!app) {
        return loc("Add it in Plugins first.");
    }
    const ConnectorConfig config = app->config();
    if (config.secrets.empty()) {
        return loc("Add it in Plugins first.");
    }
    if (key.empty()) {
        return loc("Paste the key first.");
    }
    if (!secrets().save(app->id, config.secrets.front(), std::string(key))) {
        return keyringProblem(secrets());
    }
    return add(config);
}

AppTokens AppConnector::signIn(const Url& address, std::stop_token stop) const {
    return AppSignIn::signIn(address, std::nullopt, *services_.session, services_.open,
                             services_.signInLimit, *services_.clock, stop);
}

bool AppConnector::keepTokens(const AppTokens& tokens, const std::string& connector) const {
    return SignedInApps(secrets(), *services_.session).save(tokens, connector);
}

std::optional<std::string> AppConnector::add(const ConnectorConfig& config) const {
    std::lock_guard lock(connectorFileMutex());
    std::vector<ConnectorConfig> list = ConnectorHub::configs(services_.file);
    std::erase_if(list, [&](const ConnectorConfig& entry) { return entry.name == config.name; });
    list.push_back(config);
    try {
        ConnectorHub::save(list, services_.file);
    } catch (const FileError& error) {
        return error.what();
    }
    return std::nullopt;
}

void AppConnector::remove(const ConnectorConfig& config) const {
    std::vector<std::string> names;
    if (config.signIn.value_or(false)) {
        names.emplace_back(SignedInApps::secretName);
    }
    names.insert(names.end(), config.secrets.begin(), config.secrets.end());
    for (const std::string& secret : names) {
        secrets().remove(config.name, secret);
    }
    std::lock_guard lock(connectorFileMutex());
    std::vector<ConnectorConfig> list = ConnectorHub::configs(services_.file);
    std::erase_if(list, [&](const ConnectorConfig& entry) { return entry.name == config.name; });
    try {
        ConnectorHub::save(list, services_.file);
    } catch (const FileError&) {
        // The entry stays; the plugins page reads the file again and still shows it.
    }
}

void AppConnector::start(std::function<void(std::stop_token)> job) {
    std::lock_guard lock(jobsMutex_);
    std::erase_if(jobs_, [](const std::unique_ptr<Job>& old) { return old->finished->load(); });
    auto added = std::make_unique<Job>();
    added->thread =
        std::jthread([job = std::move(job), finished = added->finished](std::stop_token stop) {
            job(stop);
            finished->store(true);
        });
    jobs_.push_back(std::move(added));
}

}  // namespace tovin
