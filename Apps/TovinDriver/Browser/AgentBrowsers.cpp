#include "Browser/AgentBrowsers.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <gio/gio.h>

#include "Browser/PageOutline.h"
#include "Browser/WindowPlacement.h"
#include "TovinComputer/Browser/BrowserPlatform.h"
#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinComputer/Browser/PipedBrowser.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Secrets/DefaultKeyring.h"
#include "TovinPlatform/System/HostInfo.h"
#include "TovinPlatform/Text/Base64.h"
#include "X11Desktop.h"

namespace tovin::driver {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kStaleCode = "browser_ref_stale";
constexpr const char* kRouteCode = "browser_route_unavailable";

[[noreturn]] void refuseStale() {
    throw ToolRefusal(kStaleCode, "The element reference is out of date.",
                      "Take a new snapshot and use one of its references.");
}

[[noreturn]] void refuseRoute(const std::string& what) {
    throw ToolRefusal(kRouteCode, what, "Prepare the browser again and bind to its window.");
}

std::string agentText(const nlohmann::json& arguments, const char* key, bool required) {
    auto it = arguments.find(key);
    if (it == arguments.end() || it->is_null()) {
        if (required) {
            throw ToolFailure(std::string("The argument \"") + key + "\" is missing.");
        }
        return {};
    }
    if (!it->is_string()) {
        throw ToolFailure(std::string("The argument \"") + key + "\" must be text.");
    }
    return it->get<std::string>();
}

pid_t agentPid(const nlohmann::json& arguments) {
    auto it = arguments.find("pid");
    if (it == arguments.end() || !it->is_number_integer() || it->get<std::int64_t>() <= 0 ||
        it->get<std::int64_t>() > std::numeric_limits<pid_t>::max()) {
        throw ToolFailure("The argument \"pid\" must be a positive whole number.");
    }
    return static_cast<pid_t>(it->get<std::int64_t>());
}

// A process's command line, its arguments joined by blanks; empty when it is gone or unreadable.
// (Chromium rewrites its own as one blank-separated text, so both forms must read alike.)
std::string agentCommandLine(pid_t pid) {
    std::string all;
    for (const std::string& argument : host::processArguments(pid)) {
        all += (all.empty() ? "" : " ") + argument;
    }
    return all;
}

constexpr std::string_view kAgentProfileFlag = "--user-data-dir=";

bool agentRunsOn(const std::string& commandLine, const fs::path& folder) {
    const std::string flag = std::string(kAgentProfileFlag) + folder.string();
    for (auto at = commandLine.find(flag); at != std::string::npos;
         at = commandLine.find(flag, at + 1)) {
        const auto end = at + flag.size();
        if ((at == 0 || commandLine[at - 1] == ' ') &&
            (end == commandLine.size() || commandLine[end] == ' ')) {
            return true;
        }
    }
    return false;
}

// The profile folder of a command line: the shortest blank-separated stretch after the flag that
// names an existing folder (a folder's name may hold blanks).
std::optional<fs::path> agentUserDataDir(const std::string& commandLine) {
    auto at = commandLine.find(kAgentProfileFlag);
    if (at == std::string::npos || (at > 0 && commandLine[at - 1] != ' ')) {
        return std::nullopt;
    }
    at += kAgentProfileFlag.size();
    for (auto end = commandLine.find(' ', at);; end = commandLine.find(' ', end + 1)) {
        fs::path candidate = commandLine.substr(at, end == std::string::npos ? end : end - at);
        std::error_code error;
        if (fs::is_directory(candidate, error)) {
            return candidate;
        }
        if (end == std::string::npos) {
            return std::nullopt;
        }
    }
}

bool agentIsHelperProcess(const std::string& commandLine) {
    return commandLine.starts_with("--type=") || commandLine.find(" --type=") != std::string::npos;
}

// The browser's main process on `folder`, when one runs (its helpers carry "--type=").
std::optional<pid_t> agentBrowserOn(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const std::string commandLine = agentCommandLine(pid);
        if (!agentIsHelperProcess(commandLine) && agentRunsOn(commandLine, folder)) {
            return pid;
        }
    }
    return std::nullopt;
}

// Messages a browser sends back when a tab or its session has gone.
bool agentGoneMessage(const std::string& message) {
    return message.find("No session") != std::string::npos ||
           message.find("No target") != std::string::npos ||
           message.find("not found") != std::string::npos;
}

std::string agentMarker(const std::string& name) {
    return nlohmann::json{{"owner", "tovin-driver"},
                          {"profile", name},
                          {"created", std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count()}}
               .dump() +
           "\n";
}

}  // namespace

AgentBrowsers::AgentBrowsers(X11Desktop& desktop, pid_t app) : desktop_(desktop), app_(app) {}

AgentBrowsers::~AgentBrowsers() {
    // The browsers this driver started quit as their pipes close.
    for (auto& [pid, browser] : browsers_) {
        if (browser.connection) {
            browser.connection->close();
        }
    }
}

fs::path AgentBrowsers::profileFolder(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 200 ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        throw ToolFailure("The profile name \"" + name +
                          "\" must be one plain folder name (no \"/\", not \".\" or \"..\").");
    }
    // Beside the app's own folder, so the app finds the profiles of its driver.
    return AppPaths::fromEnvironment().applicationSupport().parent_path() / "TovinDriver" /
           "BrowserProfiles" / name;
}

// ---- Browsers and tabs ----

AgentBrowsers::Browser* AgentBrowsers::live(pid_t pid) {
    auto it = browsers_.find(pid);
    if (it == browsers_.end()) {
        return nullptr;
    }
    if (!agentRunsOn(agentCommandLine(pid), it->second.folder)) {
        // Ended (or its id went to another program): forget it and what was read of it.
        if (it->second.connection) {
            it->second.connection->close();
        }
        browsers_.erase(it);
        return nullptr;
    }
    return &it->second;
}

AgentBrowsers::Browser& AgentBrowsers::adopt(pid_t pid) {
    if (Browser* known = live(pid)) {
        return *known;
    }
    const auto arguments = agentCommandLine(pid);
    if (arguments.empty()) {
        refuseRoute("There is no process " + std::to_string(pid) + ".");
    }
    const auto folder = agentUserDataDir(arguments);
    if (!folder || agentIsHelperProcess(arguments)) {
        throw ToolFailure("Process " + std::to_string(pid) +
                          " is not a Chromium browser with a profile folder of its own.");
    }
    std::error_code error;
    if (!fs::is_socket(PipedBrowser::socketIn(*folder), error)) {
        throw ToolFailure("The browser of process " + std::to_string(pid) +
                          " has no DevTools relay; it must be started by Tovin with " +
                          PipedBrowser::pipeFlag + ".");
    }
    Browser& browser = browsers_[pid];
    browser.pid = pid;
    browser.folder = *folder;
    return browser;
}

DevToolsConnection& AgentBrowsers::connect(Browser& browser) {
    if (browser.connection && !browser.connection->isClosed()) {
        return *browser.connection;
    }
    browser.sessions.clear();
    browser.worlds.clear();
    if (browser.owned) {
        // Its pipe is the only way in; once closed, the browser is gone with it.
        refuseRoute("The browser of process " + std::to_string(browser.pid) + " has ended.");
    }
    auto connection = DevToolsConnection::make(PipedBrowser::socketIn(browser.folder).string());
    try {
        connection->start();
    } catch (const DevToolsFailure&) {
        refuseRoute("The browser of process " + std::to_string(browser.pid) + " can’t be reached.");
    }
    browser.connection = std::move(connection);
    guardDownloads(browser);
    return *browser.connection;
}

nlohmann::json AgentBrowsers::command(Browser& browser, const std::string& method,
                                      const nlohmann::json& params,
                                      const std::optional<std::string>& session,
                                      std::chrono::milliseconds timeout) {
    DevToolsConnection& connection = connect(browser);
    const std::string reply = connection.call(method, params.dump(), session, timeout, {});
    return tryParseJson(reply).value_or(nlohmann::json::object());
}

void AgentBrowsers::failed(const Tab& tab, const DevToolsFailure& failure) {
    if (failure.kind() == DevToolsFailure::Kind::closed ||
        (failure.kind() == DevToolsFailure::Kind::failed && agentGoneMessage(failure.text()))) {
        // Found again from the browser's targets next time, or refused there.
        tab.browser->sessions.erase(tab.target);
        tab.browser->worlds.erase(tab.target);
        refuseRoute("The tab " + tab.target + " has gone.");
    }
    throw ToolFailure(std::string("The browser failed: ") + failure.what());
}

nlohmann::json AgentBrowsers::command(const Tab& tab, const std::string& method,
                                      const nlohmann::json& params) {
    try {
        return command(*tab.browser, method, params, tab.session);
    } catch (const DevToolsFailure& failure) {
        failed(tab, failure);
    }
}

nlohmann::json AgentBrowsers::evaluate(const Tab& tab, const std::string& expression, bool byValue,
                                       bool awaitPromise, std::chrono::milliseconds timeout) {
    for (int attempt = 0;; ++attempt) {
        auto world = tab.browser->worlds.find(tab.target);
        if (world == tab.browser->worlds.end()) {
            // A page target's main frame has the target's id. The same name gives the same world
            // for as long as the document lives.
            const nlohmann::json made =
                command(tab, "Page.createIsolatedWorld",
                        {{"frameId", tab.target}, {"worldName", "tovin-driver"}});
            const auto context = made.find("executionContextId");
            if (context == made.end() || !context->is_number_integer()) {
                throw ToolFailure("The page of tab " + tab.target + " can’t be read.");
            }
            world = tab.browser->worlds.emplace(tab.target, context->get<std::int64_t>()).first;
        }
        nlohmann::json params{
            {"expression", expression}, {"contextId", world->second}, {"returnByValue", byValue}};
        if (awaitPromise) {
            params["awaitPromise"] = true;
        }
        try {
            return command(*tab.browser, "Runtime.evaluate", params, tab.session, timeout);
        } catch (const DevToolsFailure& failure) {
            // The document it belonged to has gone: the next one gets a world of its own.
            if (attempt == 0 && failure.kind() == DevToolsFailure::Kind::failed &&
                failure.text().find("context") != std::string::npos) {
                tab.browser->worlds.erase(tab.target);
                continue;
            }
            failed(tab, failure);
        }
    }
}

nlohmann::json AgentBrowsers::pageTargets(Browser& browser) {
    nlohmann::json reply;
    try {
        reply = command(browser, "Target.getTargets", nlohmann::json::object());
    } catch (const DevToolsFailure&) {
        refuseRoute("The browser of process " + std::to_string(browser.pid) +
                    " stopped answering.");
    }
    nlohmann::json pages = nlohmann::json::array();
    for (const auto& info : reply.value("targetInfos", nlohmann::json::array())) {
        if (info.is_object() && info.value("type", "") == "page" &&
            info.value("targetId", "") != "") {
            pages.push_back(info);
        }
    }
    return pages;
}

AgentBrowsers::Tab AgentBrowsers::tab(const std::string& target) {
    if (target.empty()) {
        throw ToolFailure("The argument \"tab_id\" (or \"target_id\") is missing.");
    }
    std::vector<pid_t> pids;
    for (const auto& [pid, browser] : browsers_) {
        pids.push_back(pid);
    }
    // A tab already attached is used at once; a command on a tab that has gone since is refused
    // and forgets it (see failed()).
    for (pid_t pid : pids) {
        if (Browser* browser = live(pid)) {
            if (auto session = browser->sessions.find(target); session != browser->sessions.end()) {
                return Tab{browser, target, session->second};
            }
        }
    }
    for (pid_t pid : pids) {
        Browser* browser = live(pid);
        if (browser == nullptr) {
            continue;
        }
        bool found = false;
        try {
            for (const auto& info : pageTargets(*browser)) {
                found = found || info.value("targetId", "") == target;
            }
        } catch (const ToolRefusal&) {
            continue;
        }
        if (!found) {
            browser->sessions.erase(target);
            browser->worlds.erase(target);
            continue;
        }
        auto session = browser->sessions.find(target);
        if (session == browser->sessions.end()) {
            nlohmann::json attached;
            try {
                attached = command(*browser, "Target.attachToTarget",
                                   {{"targetId", target}, {"flatten", true}});
            } catch (const DevToolsFailure&) {
                refuseRoute("The tab " + target + " has gone.");
            }
            const std::string id = attached.value("sessionId", "");
            if (id.empty()) {
                refuseRoute("The tab " + target + " can’t be attached.");
            }
            session = browser->sessions.emplace(target, id).first;
            // The agent's window is often behind others; its pages must keep drawing and
            // taking input as if it were in front.
            try {
                command(*browser, "Emulation.setFocusEmulationEnabled", {{"enabled", true}}, id);
            } catch (const DevToolsFailure&) {
            }
            // Its JavaScript dialogs come to this session, to be answered as they open (one open
            // already comes at once).
            try {
                command(*browser, "Page.enable", nlohmann::json::object(), id);
            } catch (const DevToolsFailure&) {
            }
        }
        return Tab{browser, target, session->second};
    }
    refuseRoute("There is no tab " + target + ".");
}

AgentBrowsers::Tab AgentBrowsers::tabOf(const nlohmann::json& arguments) {
    std::string target = agentText(arguments, "tab_id", false);
    if (target.empty()) {
        target = agentText(arguments, "target_id", false);
    }
    return tab(target);
}

std::string AgentBrowsers::loaderId(const Tab& tab) {
    const nlohmann::json tree = command(tab, "Page.getFrameTree", nlohmann::json::object());
    const nlohmann::json frame =
        tree.value("frameTree", nlohmann::json::object()).value("frame", nlohmann::json::object());
    return frame.value("loaderId", "");
}

// ---- browser_prepare ----

ToolResult AgentBrowsers::prepare(const nlohmann::json& arguments) {
    const nlohmann::json strategy = arguments.value("strategy", nlohmann::json::object());
    if (strategy.is_object() && strategy.value("kind", "") == "existing_profile") {
        Browser& browser = adopt(agentPid(arguments));
        connect(browser);
        placeWindow(browser);
        ToolResult result;
        result.texts = {"Attached to the browser of process " + std::to_string(browser.pid) + "."};
        result.structured = {{"prepared_pid", browser.pid}};
        return result;
    }
    const nlohmann::json profile = arguments.value("profile", nlohmann::json::object());
    if (!profile.is_object() || profile.value("mode", "") != "isolated_named") {
        throw ToolFailure(
            "browser_prepare needs \"profile\": {\"mode\": \"isolated_named\", \"name\"} or "
            "\"strategy\": {\"kind\": \"existing_profile\"} with \"pid\".");
    }
    return launch(agentText(profile, "name", true));
}

ToolResult AgentBrowsers::launch(const std::string& name) {
    const fs::path folder = profileFolder(name);
    const fs::path marker = folder / profileMarker;
    std::error_code error;
    const auto status = fs::symlink_status(folder, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status) || !fs::exists(marker)) {
            throw ToolFailure("The folder " + folder.string() +
                              " was not made by the driver; it is left alone.");
        }
        ::chmod(folder.c_str(), 0700);
    } else {
        files::createPrivateDirectories(folder.parent_path());
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            throw ToolFailure("The profile folder " + folder.string() + " can’t be made.");
        }
        files::writeAtomically(marker, agentMarker(name));
    }

    auto prepared = [&](pid_t pid, bool started) {
        Browser& browser = browsers_[pid];
        browser.pid = pid;
        browser.folder = folder;
        ToolResult result;
        result.texts = {std::string(started ? "Started" : "Found") + " the browser of profile \"" +
                        name + "\", process " + std::to_string(pid) + "."};
        result.structured = {{"prepared_pid", pid}, {"profile_path", folder.string()}};
        return result;
    };

    // One browser per profile: Chromium refuses a second one on the same folder anyway. Only a
    // browser this driver started can be driven: nobody else holds its pipe.
    if (auto running = agentBrowserOn(folder)) {
        if (Browser* known = live(*running); known != nullptr && known->owned) {
            return prepared(*running, false);
        }
        throw ToolFailure("A browser this driver didn’t start runs on the profile \"" + name +
                          "\"; end process " + std::to_string(*running) + " first.");
    }

    // The profile flag comes first and "--no-first-run" right after it: the app finds left-over
    // browsers of this profile by exactly that pair. Without an open Secret Service keyring the
    // key to the profile's cookies stays in the profile, which the command sandbox never shows.
    std::vector<std::string> arguments = {
        "--user-data-dir=" + folder.string(), "--no-first-run", PipedBrowser::pipeFlag,
        "--no-default-browser-check",
        secrets::defaultKeyringIsOpen() ? "--password-store=gnome-libsecret"
                                        : "--password-store=basic",
        // The agent's window is mostly behind the person's; its pages must go on drawing and
        // taking input there.
        "--disable-backgrounding-occluded-windows", "--disable-renderer-backgrounding"};
    if (::geteuid() == 0) {
        arguments.push_back("--no-sandbox");  // Chromium will not start as root otherwise
    }
    // The session's display system, named: Chromium's own guess ends it on a Wayland session the
    // app was started on XWayland in.
    if (std::optional<std::string> platform = browserPlatformFlag()) {
        arguments.push_back(std::move(*platform));
    }
    // Its window is opened through DevTools once it runs (placeWindow): a first window of the
    // browser's own takes the focus and the top of the screen from Tovin's.
    arguments.push_back("--no-startup-window");
    std::shared_ptr<PipedBrowser> started;
    try {
        started = PipedBrowser::start("chromium", std::move(arguments), folder);
    } catch (const Error& failure) {
        throw ToolFailure(failure.what());
    }
    const pid_t pid = started->pid();
    ToolResult result = prepared(pid, true);
    Browser& browser = browsers_[pid];
    browser.owned = started;
    browser.connection = started->devTools();
    guardDownloads(browser);
    placeWindow(browser);
    return result;
}

// ---- get_browser_state ----

ToolResult AgentBrowsers::state(const nlohmann::json& arguments) {
    if (arguments.contains("pid") && !arguments.contains("tab_id")) {
        return binding(arguments);
    }
    return snapshot(arguments);
}

ToolResult AgentBrowsers::binding(const nlohmann::json& arguments) {
    const pid_t pid = agentPid(arguments);
    Browser& browser = adopt(pid);
    auto windowArgument = arguments.find("window_id");
    bool exact = false;
    if (windowArgument != arguments.end() && windowArgument->is_number_integer()) {
        // The browser's own window ids (browser_windows), whatever draws the window.
        for (const ShownWindow& window : windowsOf(browser)) {
            exact = exact || window.id == windowArgument->get<std::int64_t>();
        }
    }
    nlohmann::json tabs = nlohmann::json::array();
    std::string active;
    for (const auto& info : pageTargets(browser)) {
        const std::string id = info.value("targetId", "");
        if (active.empty()) {
            // The shown tab of a window is the one whose document is visible.
            try {
                const Tab candidate = tab(id);
                const nlohmann::json visible =
                    command(candidate, "Runtime.evaluate",
                            {{"expression", "document.visibilityState"}, {"returnByValue", true}});
                if (visible.value("result", nlohmann::json::object()).value("value", "") ==
                    "visible") {
                    active = id;
                }
            } catch (const ToolFailure&) {
            }
        }
        tabs.push_back(
            {{"tab_id", id}, {"url", info.value("url", "")}, {"title", info.value("title", "")}});
    }
    if (active.empty() && !tabs.empty()) {
        active = tabs.front()["tab_id"].get<std::string>();
    }
    for (auto& entry : tabs) {
        entry["active"] = entry["tab_id"] == active;
    }
    ToolResult result;
    result.texts = {"Browser " + std::to_string(pid) + ": " + std::to_string(tabs.size()) +
                    (tabs.size() == 1 ? " tab." : " tabs.")};
    result.structured = {{"pid", pid},
                         {"binding_quality", exact ? "exact" : "window_mismatch"},
                         {"mutation_allowed", exact},
                         {"tabs", tabs}};
    if (windowArgument != arguments.end()) {
        result.structured["window_id"] = *windowArgument;
    }
    if (!active.empty()) {
        result.structured["target_id"] = active;
    }
    return result;
}

ToolResult AgentBrowsers::snapshot(const nlohmann::json& arguments) {
    Tab page = tabOf(arguments);
    bool leftNow = false;
    if (keepsOpeningDialogs(page)) {
        // Read instead: a blank tab in its place.
        const ToolResult left =
            openInNewTab(page, "about:blank", page.browser->dialogs->takeLine(page.session, true));
        page = tab(left.structured.value("tab_id", ""));
        page.browser->leftForDialogs.insert(page.target);
        leftNow = true;
    }
    bool partial = false;
    const nlohmann::json reading = withFrames(page, readOutline(page, partial), 0, page.target);
    PageOutline outline = outlinePage(reading);
    std::string standing;
    if (page.browser->leftForDialogs.contains(page.target)) {
        if (outline.url != "about:blank") {
            page.browser->leftForDialogs.erase(page.target);
        } else if (!leftNow) {
            // The reading that left the page says so among its notices.
            standing = PageDialogs::leftLine;
        }
    }
    outline.outline = leadingLines(page, partial, standing) + outline.outline;
    keepDocument(outline.token, page.target);

    ToolResult result;
    result.structured = {{"target_id", page.target},
                         {"tab_id", page.target},
                         {"snapshot_id", outline.token},
                         {"page", {{"url", outline.url}, {"title", outline.title}}},
                         {"refs", std::move(outline.refs)},
                         {"content_refs", std::move(outline.contentRefs)},
                         {"outline", outline.outline}};
    if (!outline.order.empty()) {
        result.structured["order"] = std::move(outline.order);
    }
    result.texts = {std::move(outline.outline)};
    auto screenshot = arguments.find("include_screenshot");
    if (screenshot != arguments.end() && screenshot->is_boolean() && screenshot->get<bool>()) {
        const nlohmann::json picture = command(page, "Page.captureScreenshot", {{"format", "png"}});
        if (auto bytes = text::base64Decode(picture.value("data", ""))) {
            result.pngs.emplace_back(bytes->begin(), bytes->end());
        }
    }
    return result;
}

// ---- Acting on references ----

AgentBrowsers::Element AgentBrowsers::element(const nlohmann::json& arguments) {
    const std::string ref = agentText(arguments, "ref", true);
    const auto colon = ref.find(':');
    if (colon == std::string::npos) {
        refuseStale();
    }
    const std::string token = ref.substr(0, colon);
    auto known = documents_.find(token);
    if (known == documents_.end() ||
        token.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos) {
        refuseStale();
    }
    long long number = 0;
    try {
        std::size_t used = 0;
        number = std::stoll(ref.substr(colon + 1), &used);
        if (used != ref.size() - colon - 1 || number <= 0) {
            refuseStale();
        }
    } catch (const std::logic_error&) {
        refuseStale();
    }
    const Tab page = tab(known->second);
    const Tab document = frameDocuments_.contains(token) ? documentTab(token) : page;
    const std::string objectId = objectOf(document, token, number);
    if (objectId.empty()) {
        refuseStale();
    }
    return Element{document, objectId, page, token};
}

std::string AgentBrowsers::objectOf(const Tab& document, const std::string& token,
                                    std::int64_t number) {
    if (token.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos) {
        return {};
    }
    // Only the document that gave the reference answers it.
    const nlohmann::json found =
        evaluate(document,
                 "(() => { const s = window.__tovinOutline; if (!s || s.doc !== document || "
                 "s.token !== '" +
                     token + "') return null; const el = s.nodes.get(" + std::to_string(number) +
                     "); return el && el.isConnected ? el : null; })()",
                 false);
    return found.value("result", nlohmann::json::object()).value("objectId", "");
}

// ---- browser_navigate ----

ToolResult AgentBrowsers::navigate(const nlohmann::json& arguments) {
    const std::string address = agentText(arguments, "url", true);
    const auto url = Url::parse(address);
    const bool web =
        url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty();
    if (!web && address != "about:blank") {
        throw ToolRefusal("browser_url_not_allowed",
                          "Only http and https addresses (and about:blank) are opened.",
                          "Give the page’s web address.");
    }
    const Tab page = tabOf(arguments);
    if (keepsOpeningDialogs(page)) {
        return openInNewTab(page, address, page.browser->dialogs->takeLine(page.session, true));
    }
    // A page busy for good (laying out more than it can) would hold the navigation with it.
    if (!answers(page)) {
        return openInNewTab(page, address);
    }
    const std::optional<std::int64_t> shown = shownEntry(page);
    const auto leave = arguments.find("leave");
    if (leave != arguments.end() && !leave->is_null() && !leave->is_boolean()) {
        throw ToolFailure("The argument \"leave\" must be true or false.");
    }
    // The page's question before it is left is answered by leaving only with the person's yes.
    PageDialogs& dialogs = *page.browser->dialogs;
    dialogs.takeStayed(page.session);
    dialogs.allowLeaving(page.session,
                         leave != arguments.end() && leave->is_boolean() && leave->get<bool>());
    const nlohmann::json reply = command(page, "Page.navigate", {{"url", address}});
    const bool stayed = dialogs.takeStayed(page.session) > 0;
    dialogs.allowLeaving(page.session, false);
    if (stayed) {
        ToolResult result;
        result.texts = {PageDialogs::stayedLine};
        result.structured = {{"stayed", true}};
        return result;
    }
    if (const std::string failure = reply.value("errorText", ""); !failure.empty()) {
        throw ToolFailure("The page couldn’t be opened: " + failure);
    }
    const std::string loader = reply.value("loaderId", "");
    return loaded(
        page,
        [loader](const std::string& current, const std::string&) {
            return loader.empty() || current == loader;
        },
        "Opened " + address + ".",
        [this, &page, &address, shown]() -> std::optional<ToolResult> {
            // A page that went busy before the new one came holds the tab on itself (a huge page
            // still being laid out): the address is opened in a tab of its own instead. Only an
            // entry other than the one shown before says the new page came; a browser too busy to
            // say leaves the tab taken as held.
            const std::optional<std::int64_t> now = shownEntry(page);
            if (!shown || !now || *now == *shown) {
                return openInNewTab(page, address);
            }
            return std::nullopt;
        });
}

}  // namespace tovin::driver
