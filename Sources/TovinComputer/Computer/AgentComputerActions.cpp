#include <cmath>
#include <nlohmann/json.hpp>

#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Computer/CardDetailsHeld.h"
#include "TovinComputer/Computer/KeyNames.h"
#include "TovinComputer/Computer/PageAskedToStay.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinComputer/Driver/DriverLink.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinCore/Agent/ScreenElement.h"
#include "TovinCore/Browsing/BrowseControl.h"
#include "TovinCore/Browsing/BrowsePage.h"
#include "TovinPlatform/Text/CardNumber.h"

namespace tovin {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

namespace {

constexpr auto actionSettle = 900ms;
constexpr double actionLongestWait = 30;
constexpr std::size_t actionFilesAround = 60;

bool actionIsLook(const ComputerAction& action) {
    const auto* file = action.as<ComputerAction::File>();
    if (file == nullptr) {
        return false;
    }
    const auto& operation = file->operation;
    return operation.as<FileOperation::Read>() || operation.as<FileOperation::ReadPart>() ||
           operation.as<FileOperation::List>() || operation.as<FileOperation::Find>();
}

// The driver stayed on a page that asked before it was left.
bool actionStayed(const Json& reply) {
    const auto stayed = reply.is_object() ? reply.find("stayed") : reply.end();
    return stayed != reply.end() && stayed->is_boolean() && stayed->get<bool>();
}

std::string actionFileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PersonFiles& AgentComputer::files() const {
    if (!options_.files) {
        throw DriverError::failed("The person’s folders aren’t available");
    }
    return *options_.files;
}

std::optional<std::pair<std::string, std::string>> AgentComputer::currentBrowser() const {
    std::lock_guard lock(mutex_);
    if (!browser_) {
        return std::nullopt;
    }
    return std::pair{browser_->target, browser_->tab};
}

void AgentComputer::perform(const ComputerAction& action, std::stop_token stop) {
    if (action.as<ComputerAction::Connector>()) {
        throw DriverError::failed("Connected apps don’t use the browser");
    }
    if (action.as<ComputerAction::Command>()) {
        throw DriverError::failed("Commands run in the sandbox, not the browser");
    }
    if (action.as<ComputerAction::Browse>()) {
        throw DriverError::failed("Web jobs run in the browsing engine");
    }
    if (!actionIsLook(action)) {
        setLastRead(std::nullopt);
    }
    if (const auto* file = action.as<ComputerAction::File>()) {
        performFile(file->operation, stop);
        return;
    }

    const Bound bound = ready(stop);
    DriverLink& driver = *bound.driver;
    const Json page = args(bound.target, bound.tab, Json::object());
    if (const auto* open = action.as<ComputerAction::Open>()) {
        if (open->url.scheme() != "http" && open->url.scheme() != "https") {
            throw DriverError::failed("Only web pages can be opened");
        }
        const std::string address = open->url.string();
        const auto navigate = [this, bound, address, stop](bool leave) {
            const Json reply =
                call(*bound.driver, "browser_navigate",
                     args(bound.target, bound.tab,
                          leave ? Json{{"url", address}, {"leave", true}} : Json{{"url", address}}),
                     stop);
            followTab(reply);
            pause(actionSettle, stop);
            return actionStayed(reply);
        };
        if (navigate(false)) {
            throw PageAskedToStay([navigate] { navigate(true); });
        }
    } else if (const auto* clicked = action.as<ComputerAction::Click>()) {
        const auto press = [this, bound, target = clicked->target, stop](bool leave) {
            bool stayed = false;
            retryingStale(
                target,
                [&](const std::string& reference, const std::string& on, const std::string& tab) {
                    Json extra{{"ref", reference}, {"input_route", "dom_event"}};
                    if (leave) {
                        extra["leave"] = true;
                    }
                    stayed = actionStayed(call(*bound.driver, "browser_click",
                                               args(on, tab, std::move(extra)), stop));
                },
                stop);
            pause(actionSettle, stop);
            checkHeldCards(bound, stop);
            return stayed;
        };
        if (press(false)) {
            throw PageAskedToStay([press] { press(true); });
        }
    } else if (const auto* typed = action.as<ComputerAction::Type>()) {
        const std::string reference = typed->into ? ref(*typed->into) : focusedField();
        std::string text = typed->text;
        const bool submitted = text.ends_with('\n');
        if (submitted) {
            text.pop_back();
        }
        try {
            type(text, reference, typed->into.has_value(), page, driver, stop);
        } catch (const DriverError& error) {
            if (error.kind() == DriverError::Kind::refused && error.code() == "browser_ref_stale") {
                throw ComputerError::pageChanged();
            }
            throw;
        }
        noteCard(typed->text);
        if (submitted) {
            call(driver, "browser_type",
                 args(bound.target, bound.tab,
                      {{"ref", reference}, {"text", "\n"}, {"mode", "keystrokes"}}),
                 stop);
            // What the Return sent is looked at, after the page's moment, only where a card was
            // typed in this run; else it returns at once, as typing does.
            bool cardTyped = false;
            {
                std::lock_guard lock(mutex_);
                cardTyped = cardTyped_;
            }
            if (cardTyped) {
                pause(actionSettle, stop);
                checkHeldCards(bound, stop);
            }
        }
    } else if (action.as<ComputerAction::Download>()) {
        download(action, bound, stop);
    } else if (const auto* fill = action.as<ComputerAction::Fill>()) {
        for (const auto& value : fill->values) {
            noteCard(value.text);
            retryingStale(
                value.target,
                [&](const std::string& reference, const std::string& target,
                    const std::string& tab) {
                    type(value.text, reference, true, args(target, tab, Json::object()), driver,
                         stop);
                },
                stop);
        }
    } else if (const auto* key = action.as<ComputerAction::Key>()) {
        pressKey(key->name, bound, stop);
        pause(actionSettle, stop);
        checkHeldCards(bound, stop);
    } else if (const auto* select = action.as<ComputerAction::Select>()) {
        // A list the page shows is chosen in through the driver, which reads the choice back; a
        // list named by nothing on screen is looked for by its name in the page.
        bool listed = true;
        try {
            ref(select->target);
        } catch (const ComputerError&) {
            listed = false;
        }
        if (listed) {
            retryingStale(
                select->target,
                [&](const std::string& reference, const std::string& target,
                    const std::string& tab) {
                    call(driver, "browser_type",
                         args(target, tab,
                              {{"ref", reference},
                               {"text", select->option},
                               {"mode", "keystrokes"},
                               {"replace", true}}),
                         stop);
                },
                stop);
        } else if (!browserTab(stop)->pick(select->option, select->target.label.value_or(""),
                                           stop)) {
            throw DriverError::failed("No option “" + select->option +
                                      "” in that list. Look again, or click the list and then "
                                      "the option.");
        }
        pause(actionSettle, stop);
    } else if (const auto* scroll = action.as<ComputerAction::Scroll>()) {
        call(driver, "browser_pointer",
             args(bound.target, bound.tab,
                  {{"action", "scroll"}, {"delta_y", scroll->dy}, {"x", 400}, {"y", 400}}),
             stop);
    } else if (const auto* wait = action.as<ComputerAction::Wait>()) {
        // NaN, zero and negative lengths fail this test and return at once.
        if (wait->seconds > 0) {
            const double seconds = std::min(wait->seconds, actionLongestWait);
            pause(
                std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)),
                stop);
        }
    }
}

void AgentComputer::noteCard(std::string_view typed) {
    if (text::isCardNumber(typed)) {
        std::lock_guard lock(mutex_);
        cardTyped_ = true;
    }
}

void AgentComputer::checkHeldCards(const Bound& bound, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        if (!cardTyped_) {
            return;
        }
    }
    const Json listed = call(*bound.driver, "browser_held_requests",
                             args(bound.target, bound.tab, Json::object()), stop);
    const auto held = listed.find("held");
    if (held == listed.end() || !held->is_array() || held->empty()) {
        return;
    }
    std::vector<std::string> receivers;
    for (const Json& request : *held) {
        const auto to = request.is_object() ? request.find("to") : request.end();
        if (to != request.end() && to->is_string() &&
            std::find(receivers.begin(), receivers.end(), to->get<std::string>()) ==
                receivers.end()) {
            receivers.push_back(to->get<std::string>());
        }
    }
    throw CardDetailsHeld(std::move(receivers), [this, bound](bool send) {
        call(*bound.driver, "browser_held_requests",
             args(bound.target, bound.tab, {{"send", send}}), {});
    });
}

void AgentComputer::performFile(const FileOperation& operation, std::stop_token stop) {
    const std::optional<std::string> text = files().perform(operation, stop);
    if (!text) {
        return;
    }
    std::optional<std::string> path;
    if (const auto* read = operation.as<FileOperation::Read>()) {
        path = read->path;
    } else if (const auto* part = operation.as<FileOperation::ReadPart>()) {
        path = part->path;
    } else if (const auto* list = operation.as<FileOperation::List>()) {
        path = list->folder;
    } else if (const auto* find = operation.as<FileOperation::Find>()) {
        path = "files in " + find->folder + " with “" + find->text + "”";
    }
    if (path) {
        setLastRead(std::pair{*path, ScreenElement::oneLine(*text)});
    }
}

void AgentComputer::followTab(const Json& reply) {
    const auto fresh = reply.find("tab_id");
    if (!reply.is_object() || fresh == reply.end() || !fresh->is_string() ||
        fresh->get<std::string>().empty()) {
        return;
    }
    std::shared_ptr<FastBrowser> engine;
    {
        std::lock_guard lock(mutex_);
        if (!browser_ || browser_->tab == fresh->get<std::string>()) {
            return;
        }
        browser_->tab = fresh->get<std::string>();
        browser_->target = browser_->tab;
        // Its engine drove the tab that was closed.
        engine = std::exchange(fast_, nullptr);
    }
    if (engine) {
        engine->close();
    }
}

void AgentComputer::allowDownloads(bool allow, const Bound& bound, std::stop_token stop,
                                   const std::string& ref) {
    Json extra{{"allow", allow}};
    if (allow) {
        std::error_code error;
        fs::create_directories(options_.downloads, error);
        extra["folder"] = options_.downloads.string();
    }
    if (allow && !ref.empty()) {
        extra["ref"] = ref;
    }
    const auto current = currentBrowser();
    call(
        *bound.driver, "browser_downloads",
        args(current ? current->first : bound.target, current ? current->second : bound.tab, extra),
        stop);
}

void AgentComputer::pressKey(const std::string& key, const Bound& bound, std::stop_token stop) {
    const std::vector<std::string> names = KeyNames::split(key);
    // What planners write to go back a page: the browser's own shortcut, done as history back
    // navigation by the driver, which leaves a page that stopped answering too.
    if (names == std::vector<std::string>{"alt", "left"}) {
        followTab(call(*bound.driver, "browser_back", args(bound.target, bound.tab, Json::object()),
                       stop));
        return;
    }
    if (names.size() != 1) {
        throw DriverError::failed("Press one key at a time");
    }
    const std::string& name = names.front();
    if (name == "enter" || name == "tab") {
        const std::string field = focusedField();
        call(
            *bound.driver, "browser_type",
            args(bound.target, bound.tab,
                 {{"ref", field}, {"text", name == "enter" ? "\n" : "\t"}, {"mode", "keystrokes"}}),
            stop);
        return;
    }
    if (!FastBrowser::presses(name)) {
        throw DriverError::failed("That key isn’t available in the background");
    }
    browserTab(stop)->press(name, stop);
}

void AgentComputer::download(const ComputerAction& action, const Bound& bound,
                             std::stop_token stop) {
    const auto& wanted = *action.as<ComputerAction::Download>();
    PersonFiles& folders = files();
    std::set<std::string> before;
    std::set<std::string> namesBefore;
    for (auto& path : visible(actionFilesAround)) {
        if (path.starts_with("~/Downloads/")) {
            namesBefore.insert(actionFileName(path));
        }
        before.insert(std::move(path));
    }
    // The browser numbers a name only when its folder holds the plain one already.
    std::error_code ignored;
    for (fs::directory_iterator it(options_.downloads, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
        namesBefore.insert(it->path().filename().string());
    }
    DriverLink& driver = *bound.driver;
    std::optional<std::string> arrivedPath;
    try {
        retryingStale(
            wanted.target,
            [&](const std::string& reference, const std::string& target, const std::string& tab) {
                // The browser saves nothing unless a download step allowed it, only while it
                // runs, and only the file of the link it clicks: not one the page starts
                // meanwhile.
                allowDownloads(true, bound, stop, reference);
                call(driver, "browser_click",
                     args(target, tab, {{"ref", reference}, {"input_route", "dom_event"}}), stop);
            },
            stop);
        arrivedPath = arrived(before, stop);
    } catch (...) {
        try {
            allowDownloads(false, bound, {});
        } catch (const std::exception&) {
            // The step's own failure is the one to report.
        }
        throw;
    }
    allowDownloads(false, bound, {});
    if (!arrivedPath) {
        throw DriverError::failed("No file arrived");
    }
    // Saved as the person's file: never a program to run.
    {
        const fs::path saved = options_.downloads / actionFileName(*arrivedPath);
        std::error_code error;
        if (fs::is_regular_file(fs::symlink_status(saved, error))) {
            fs::permissions(saved, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::replace, error);
        }
    }
    // A numbered name is the browser's doing only when the plain name was there already; a
    // site's own "invoice-2.pdf" keeps its name.
    std::string name = actionFileName(*arrivedPath);
    const std::string plain = DownloadNames::withoutDuplicateSuffix(name);
    if (plain != name && namesBefore.contains(plain)) {
        name = plain;
    }
    folders.perform(FileOperation::move(*arrivedPath, wanted.folder + "/" + name), stop);
}

}  // namespace tovin
