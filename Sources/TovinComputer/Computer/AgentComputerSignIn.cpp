#include <algorithm>
#include <nlohmann/json.hpp>

#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Computer/ComputerErrors.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinComputer/Driver/DriverLink.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

using namespace std::chrono_literals;

namespace {

// Whether the page is of exactly `origin`: scheme, host (in the form a browser connects to) and
// port. Another port of the same host is another site, and plain http is not the https page.
bool signInOnOrigin(const std::optional<Url>& page, const std::string& origin) {
    return page && !origin.empty() && page->origin() == origin;
}

}  // namespace

void AgentComputer::signIn(const std::string& username, const std::string& password, bool submit,
                           const std::string& origin, std::stop_token stop) {
    // The browser may have been moved off the site since the person was asked (another task, a
    // redirect, a page that sent it on): their password goes nowhere else.
    ScreenSnapshot snapshot = observe(stop);
    if (!signInOnOrigin(snapshot.context.url, origin)) {
        throw SecureLoginError::pageChanged();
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
    if (!signInOnOrigin(snapshot.context.url, origin)) {
        throw SecureLoginError::pageChanged();  // the reloaded form went elsewhere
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
