#include <algorithm>
#include <nlohmann/json.hpp>

#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Computer/ComputerErrors.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinComputer/Driver/DriverLink.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Text/HostName.h"

namespace tovin {

using namespace std::chrono_literals;

namespace {

// Whether the page is on exactly `host`, compared in the form a browser connects to.
bool signInOnHost(const std::optional<Url>& page, const std::string& host) {
    return page && !host.empty() && !page->host().empty() &&
           text::canonicalHost(page->host()) == text::canonicalHost(host);
}

[[noreturn]] void signInPageChanged() {
    throw DriverError::failed("The page changed before the sign-in; nothing was typed.");
}

}  // namespace

void AgentComputer::signIn(const std::string& username, const std::string& password, bool submit,
                           const std::string& host, std::stop_token stop) {
    // The browser may have been moved off the site since the person was asked (another task, a
    // redirect, a page that sent it on): their password goes nowhere else.
    ScreenSnapshot snapshot = observe(stop);
    if (!signInOnHost(snapshot.context.url, host)) {
        signInPageChanged();
    }
    const bool filled =
        std::any_of(snapshot.context.formFields.begin(), snapshot.context.formFields.end(),
                    [](const FormField& field) { return field.isFilled; });
    if (filled && snapshot.context.url) {
        const Bound bound = ready(stop);
        call(*bound.driver, "browser_navigate",
             args(bound.target, bound.tab, {{"url", snapshot.context.url->string()}}), stop);
        pause(900ms, stop);
        snapshot = observe(stop);
    }
    if (!signInOnHost(snapshot.context.url, host)) {
        signInPageChanged();  // the reloaded form went elsewhere
    }
    const Bound bound = ready(stop);
    const Json page = args(bound.target, bound.tab, Json::object());

    const auto& elements = snapshot.elements;
    auto secret = std::find_if(elements.begin(), elements.end(), [](const ScreenElement& element) {
        return element.role == "password text";
    });
    if (secret == elements.end() || !secret->ref) {
        throw SecureLoginError::noPasswordField();
    }
    std::optional<std::string> user;
    for (auto it = secret; it != elements.begin();) {
        --it;
        if (it->role == "entry" && it->ref) {
            user = it->ref;
            break;
        }
    }
    if (user && !username.empty()) {
        type(username, *user, true, page, *bound.driver, stop);
    }
    type(password, *secret->ref, true, page, *bound.driver, stop);
    if (submit) {
        Json enter = page;
        enter["ref"] = *secret->ref;
        enter["text"] = "\n";
        enter["mode"] = "keystrokes";
        call(*bound.driver, "browser_type", enter, stop);
        pause(900ms, stop);
    }
}

}  // namespace tovin
