#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinComputer/Browser/PipedBrowser.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinComputer/Driver/DriverLink.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/System/HostInfo.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

using namespace std::chrono_literals;

namespace {

const Json& computerMember(const Json& object, const char* key) {
    static const Json missing;
    if (!object.is_object()) {
        return missing;
    }
    auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

std::optional<std::string> computerText(const Json& object, const char* key) {
    const Json& value = computerMember(object, key);
    return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

std::optional<std::int64_t> computerInteger(const Json& object, const char* key) {
    const Json& value = computerMember(object, key);
    return value.is_number_integer() ? std::optional<std::int64_t>(value.get<std::int64_t>())
                                     : std::nullopt;
}

bool computerIsTrue(const Json& object, const char* key) {
    const Json& value = computerMember(object, key);
    return value.is_boolean() && value.get<bool>();
}

// The "tab_id" of the first tab marked active, when it is text.
std::optional<std::string> computerActiveTab(const Json& reply) {
    const Json& tabs = computerMember(reply, "tabs");
    if (!tabs.is_array()) {
        return std::nullopt;
    }
    for (const auto& tab : tabs) {
        if (computerIsTrue(tab, "active")) {
            return computerText(tab, "tab_id");
        }
    }
    return std::nullopt;
}

std::optional<std::string> computerFirstTab(const Json& reply) {
    const Json& tabs = computerMember(reply, "tabs");
    if (!tabs.is_array() || tabs.empty()) {
        return std::nullopt;
    }
    return computerText(tabs.front(), "tab_id");
}

}  // namespace

AgentComputer::AgentComputer(Options options)
    : options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : SystemClock::shared()) {
    if (!options_.makeDriver) {
        options_.makeDriver = [] {
            return std::shared_ptr<DriverLink>(
                DriverConnection::launch(DriverConnection::defaultExecutable()));
        };
    }
    if (!options_.endProcess) {
        // The driver's browser, or the default browser on its own profile in Tovin's folder.
        options_.endProcess = [profile = options_.profile](int pid) {
            return endBrowser(pid, profileFolder(profile)) ||
                   endBrowser(pid, AppPaths::current().applicationSupport() / "Browsers" / "");
        };
    }
    if (options_.files && options_.downloads.empty()) {
        options_.downloads = options_.files->downloads();
    }
    if (!options_.defaultBrowser) {
        options_.defaultBrowser = [] { return DefaultBrowser::current(); };
    }
    if (!options_.lister) {
        options_.lister = systemLister();
    }
    startPictures();
    if (!options_.startProgram) {
        options_.startProgram = [](const std::filesystem::path& executable,
                                   const std::vector<std::string>& arguments,
                                   const std::filesystem::path& profile) {
            std::shared_ptr<PipedBrowser> browser =
                PipedBrowser::start(executable, arguments, profile);
            return StartedBrowser{browser->pid(), browser};
        };
    }
    if (!options_.leftoverBrowsers) {
        options_.leftoverBrowsers = [](const std::string& profile) {
            return AgentComputer::leftoverBrowsers(profile);
        };
    }
}

AgentComputer::~AgentComputer() {
    endPictures();
}

Json AgentComputer::args(const std::string& target, const std::string& tab, const Json& extra) {
    Json arguments{{"session", "tovin"}, {"target_id", target}, {"tab_id", tab}};
    if (extra.is_object()) {
        for (const auto& [key, value] : extra.items()) {
            arguments[key] = value;
        }
    }
    return arguments;
}

double AgentComputer::area(const Json& window) {
    const Json& bounds = computerMember(window, "bounds");
    const Json& width = computerMember(bounds, "width");
    const Json& height = computerMember(bounds, "height");
    return (width.is_number() ? width.get<double>() : 0.0) *
           (height.is_number() ? height.get<double>() : 0.0);
}

bool AgentComputer::endBrowser(int pid, const std::filesystem::path& profile) {
    if (pid <= 1 || pid == ::getpid()) {
        return false;
    }
    std::string commandLine;
    for (const std::string& argument : host::processArguments(pid)) {
        commandLine += argument + ' ';
    }
    if (profile.empty() || commandLine.find(profile.string()) == std::string::npos) {
        return false;  // gone, or its id now belongs to another program
    }
    return ::kill(pid, SIGTERM) == 0;
}

std::optional<Bytes> AgentComputer::screenshot() const {
    std::lock_guard lock(mutex_);
    return lastScreenshot_;
}

void AgentComputer::setLastAddress(std::optional<std::string> address) {
    std::lock_guard lock(mutex_);
    lastAddress_ = std::move(address);
}

std::optional<int> AgentComputer::boundPid() const {
    std::lock_guard lock(mutex_);
    return browser_ ? std::optional<int>(browser_->pid) : std::nullopt;
}

void AgentComputer::pause(Clock::Duration duration, std::stop_token stop) {
    if (!clock_.sleepFor(duration, stop)) {
        throw Cancelled();
    }
}

Json AgentComputer::prepareArguments() const {
    return {{"session", "tovin"},
            {"allow_launch", true},
            {"profile", {{"mode", "isolated_named"}, {"name", options_.profile}}}};
}

Json AgentComputer::call(DriverLink& driver, const std::string& tool, const Json& arguments,
                         std::stop_token stop) {
    const DriverReply reply = driver.call(tool, DriverConnection::arguments(arguments), stop);
    const Json object = reply.object();
    const Json* refusal = nullptr;
    if (computerMember(object, "refusal").is_object()) {
        refusal = &object["refusal"];
    } else if (computerMember(object, "error").is_object()) {
        refusal = &object["error"];
    }
    if (refusal != nullptr) {
        std::string message = computerText(*refusal, "message")
                                  .value_or(computerText(*refusal, "hint").value_or(tool));
        const std::string code = computerText(*refusal, "code").value_or("refused");
        // The driver acted and the page shows it did not take: the step fails with its words.
        if (code == "browser_not_done") {
            if (const auto hint = computerText(*refusal, "hint")) {
                message += " " + *hint;
            }
            throw ComputerError::notDone(message);
        }
        throw DriverError::refused(code, message);
    }
    if (computerText(object, "effect") == "refused") {
        throw DriverError::refused("refused", computerText(object, "summary").value_or(tool));
    }
    if (reply.isError) {
        throw DriverError::failed(reply.text.empty() ? tool + " failed"
                                                     : text::prefix(reply.text, 200));
    }
    if (tool == "get_browser_state" && !reply.images.empty()) {
        std::lock_guard lock(mutex_);
        lastScreenshot_ = reply.images.front();
    }
    return object;
}

AgentComputer::Bound AgentComputer::ready(std::stop_token stop) {
    std::shared_ptr<DriverLink> driver;
    {
        std::lock_guard lock(mutex_);
        if (driver_ && browser_) {
            return {driver_, browser_->target, browser_->tab};
        }
        driver = driver_;
    }
    if (!driver) {
        std::shared_ptr<DriverLink> made = options_.makeDriver();
        made->start(stop);  // on failure the new link is dropped here
        std::lock_guard lock(mutex_);
        driver_ = made;
        driver = made;
    }
    const std::vector<int> leftovers = options_.leftoverBrowsers(options_.profile);
    for (int pid : leftovers) {
        options_.endProcess(pid);
    }
    if (!leftovers.empty()) {
        pause(1s, stop);
    }
    const Launched launched = launchBrowser(*driver, stop);
    const int pid = launched.pid;
    const int window = mainWindow(pid, *driver, stop);
    const Json reply = call(*driver, "get_browser_state",
                            {{"session", "tovin"}, {"pid", pid}, {"window_id", window}}, stop);
    const auto target = computerText(reply, "target_id");
    auto tab = computerActiveTab(reply);
    if (!tab) {
        tab = computerFirstTab(reply);
    }
    if (computerText(reply, "binding_quality") != "exact" ||
        !computerIsTrue(reply, "mutation_allowed") || !target || !tab) {
        throw DriverError::failed("Couldn’t connect to the browser");
    }
    std::lock_guard lock(mutex_);
    browser_ = BrowserBinding{pid, *target, *tab, launched.profile};
    return {driver, *target, *tab};
}

AgentComputer::Launched AgentComputer::launchBrowser(DriverLink& driver, std::stop_token stop) {
    if (auto browser = options_.defaultBrowser()) {
        return {launchDefault(*browser, driver, stop),
                DefaultBrowser::profileFolder(options_.profile, browser->bundleID)};
    }
    const Json arguments = prepareArguments();
    Json reply;
    if (profileExists(options_.profile)) {
        prepareProfile(options_.profile, options_.downloads, options_.freshProfile);
        reply = call(driver, "browser_prepare", arguments, stop);
    } else {
        // First use: the driver makes and marks the profile; its first browser is ended so the
        // preferences can be written before the browser the agent uses starts.
        reply = call(driver, "browser_prepare", arguments, stop);
        if (auto first = computerInteger(reply, "prepared_pid")) {
            options_.endProcess(static_cast<int>(*first));
            pause(2s, stop);
        }
        prepareProfile(options_.profile, options_.downloads, false);
        reply = call(driver, "browser_prepare", arguments, stop);
    }
    const auto pid = computerInteger(reply, "prepared_pid");
    if (!pid) {
        throw DriverError::failed("Couldn’t start the browser");
    }
    return {static_cast<int>(*pid), profileFolder(options_.profile)};
}

int AgentComputer::launchDefault(const DefaultBrowser& browser, DriverLink& driver,
                                 std::stop_token stop) {
    const std::filesystem::path folder =
        DefaultBrowser::profileFolder(options_.profile, browser.bundleID);
    for (int pid : leftovers({"--user-data-dir=" + folder.string()}, options_.lister)) {
        options_.endProcess(pid);
    }
    prepareProfile(folder, options_.downloads, options_.freshProfile);
    StartedBrowser started;
    try {
        started =
            options_.startProgram(browser.executable, DefaultBrowser::arguments(folder), folder);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        throw DriverError::failed("Couldn’t start the browser");
    }
    const int pid = started.pid;
    {
        std::lock_guard lock(mutex_);
        ownBrowser_ = std::move(started.browser);
    }
    const int window = mainWindow(pid, driver, stop);
    call(driver, "browser_prepare",
         {{"session", "tovin"},
          {"pid", pid},
          {"strategy", {{"kind", "existing_profile"}}},
          {"window_id", window}},
         stop);
    pause(1s, stop);
    return pid;
}

int AgentComputer::mainWindow(int pid, DriverLink& driver, std::stop_token stop) {
    for (int listing = 0; listing < 30; ++listing) {
        const Json reply = call(driver, "list_windows", Json::object(), stop);
        const Json& windows = computerMember(reply, "windows");
        std::vector<const Json*> candidates;
        if (windows.is_array()) {
            for (const auto& window : windows) {
                const Json& height = computerMember(computerMember(window, "bounds"), "height");
                if (computerInteger(window, "pid") == pid && height.is_number() &&
                    height.get<double>() > 200) {
                    candidates.push_back(&window);
                }
            }
        }
        const bool anyTitled = std::any_of(candidates.begin(), candidates.end(), [](auto* window) {
            return !computerText(*window, "title").value_or("").empty();
        });
        const Json* chosen = nullptr;
        for (const Json* window : candidates) {
            if (anyTitled && computerText(*window, "title").value_or("").empty()) {
                continue;
            }
            if (chosen == nullptr || area(*window) > area(*chosen)) {
                chosen = window;
            }
        }
        if (chosen != nullptr) {
            if (auto id = computerInteger(*chosen, "window_id")) {
                return static_cast<int>(*id);
            }
        }
        pause(300ms, stop);
    }
    throw DriverError::failed("The browser window didn’t appear");
}

void AgentComputer::rebind(std::stop_token stop) {
    std::shared_ptr<DriverLink> driver;
    int pid = 0;
    std::filesystem::path profile;
    {
        std::lock_guard lock(mutex_);
        if (!driver_ || !browser_) {
            throw DriverError::failed("The browser isn’t ready");
        }
        driver = driver_;
        pid = browser_->pid;
        profile = browser_->profile;
    }
    const int window = mainWindow(pid, *driver, stop);
    const Json reply = call(*driver, "get_browser_state",
                            {{"session", "tovin"}, {"pid", pid}, {"window_id", window}}, stop);
    const auto target = computerText(reply, "target_id");
    const auto tab = computerActiveTab(reply);
    if (!computerIsTrue(reply, "mutation_allowed") || !target || !tab) {
        throw DriverError::failed("Couldn’t reconnect to the browser");
    }
    std::lock_guard lock(mutex_);
    browser_ = BrowserBinding{pid, *target, *tab, profile};
}

void AgentComputer::restartBrowser(std::stop_token stop) {
    std::shared_ptr<DriverLink> driver;
    std::optional<std::string> address;
    std::optional<BrowserBinding> old;
    {
        std::lock_guard lock(mutex_);
        if (!driver_) {
            throw DriverError::failed("The browser isn’t ready");
        }
        driver = driver_;
        address = lastAddress_;
        old = std::exchange(browser_, std::nullopt);
    }
    const bool stalled = old && options_.endProcess(old->pid);
    std::shared_ptr<FastBrowser> fast;
    std::shared_ptr<PipedBrowser> own;
    {
        std::lock_guard lock(mutex_);
        fast = std::exchange(fast_, nullptr);
        own = std::exchange(ownBrowser_, nullptr);
    }
    if (fast) {
        fast->close();
    }
    pause(1500ms, stop);
    const Json prepared = call(*driver, "browser_prepare", prepareArguments(), stop);
    const int pid = static_cast<int>(computerInteger(prepared, "prepared_pid").value_or(0));
    const int window = mainWindow(pid, *driver, stop);
    const Json reply = call(*driver, "get_browser_state",
                            {{"session", "tovin"}, {"pid", pid}, {"window_id", window}}, stop);
    const auto target = computerText(reply, "target_id");
    const auto tab = computerFirstTab(reply);
    if (!target || !tab) {
        throw DriverError::failed("Couldn’t reconnect to the browser");
    }
    {
        std::lock_guard lock(mutex_);
        browser_ = BrowserBinding{pid, *target, *tab, profileFolder(options_.profile)};
    }
    if (address && address->starts_with("http")) {
        bool again = false;
        {
            std::lock_guard lock(mutex_);
            again = !stalled && !restartedOn_.contains(*address);
            restartedOn_.insert(*address);
            if (!again) {
                restartNote_ = "Tovin’s browser stopped answering on " + *address +
                               ", so Tovin started it again without that page.";
            }
        }
        if (again) {
            call(*driver, "browser_navigate", args(*target, *tab, {{"url", *address}}), stop);
            pause(900ms, stop);  // the page settles
        }
    }
}

void AgentComputer::close(bool quitBrowser) {
    std::shared_ptr<DriverLink> driver;
    std::optional<BrowserBinding> browser;
    std::shared_ptr<FastBrowser> fast;
    std::shared_ptr<PipedBrowser> own;
    {
        std::lock_guard lock(mutex_);
        driver = std::exchange(driver_, nullptr);
        browser = std::exchange(browser_, std::nullopt);
        fast = std::exchange(fast_, nullptr);
        own = std::exchange(ownBrowser_, nullptr);
    }
    if (quitBrowser && browser) {
        clock_.sleepFor(1s, {});  // lets the last page's work finish; the browser ends anyway
        options_.endProcess(browser->pid);
    }
    if (driver) {
        driver->close();
    }
    if (fast) {
        fast->close();
    }
}

}  // namespace tovin
