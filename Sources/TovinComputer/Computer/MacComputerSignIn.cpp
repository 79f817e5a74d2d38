#include <algorithm>
#include <nlohmann/json.hpp>

#include "TovinComputer/Computer/ComputerErrors.h"
#include "TovinComputer/Computer/MacComputer.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinComputer/Driver/DriverLink.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {

using namespace std::chrono_literals;

namespace {

// The host a sign-in request names, or nothing when it names the site only by a name ("My
// Bank"): an address's host, or a bare host name or IP address (a port or path after it dropped).
std::optional<std::string> signInHost(const std::string& site) {
    if (site.find("://") != std::string::npos) {
        if (auto url = Url::parse(site); url && !url->host().empty()) {
            return text::lowercased(url->host());
        }
        return std::nullopt;
    }
    if (site.empty() || std::any_of(site.begin(), site.end(),
                                    [](unsigned char c) { return c == ' ' || c == '\t'; })) {
        return std::nullopt;
    }
    std::string host = site.substr(0, site.find('/'));
    if (host.starts_with('[')) {  // "[::1]:8080"
        host = host.substr(1, host.find(']') - 1);
    } else if (std::count(host.begin(), host.end(), ':') == 1) {
        host = host.substr(0, host.find(':'));
    }
    if (host.find('.') == std::string::npos && host.find(':') == std::string::npos &&
        host != "localhost") {
        return std::nullopt;
    }
    host = text::lowercased(host);
    while (host.ends_with('.')) {
        host.pop_back();
    }
    return host.empty() ? std::nullopt : std::optional(host);
}

bool signInOnHost(const std::optional<Url>& page, const std::string& host) {
    if (!page) {
        return false;
    }
    std::string shown = text::lowercased(page->host());
    while (shown.ends_with('.')) {
        shown.pop_back();
    }
    return shown == host || shown.ends_with("." + host);
}

}  // namespace

void MacComputer::signIn(const std::string& username, const std::string& password, bool submit,
                         const std::optional<std::string>& expectedSite, std::stop_token stop) {
    ScreenSnapshot snapshot = observe(stop);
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
    const Bound bound = ready(stop);
    const Json page = args(bound.target, bound.tab, Json::object());

    // The browser may have been moved off the site since the person was asked (another task, a
    // redirect): their password goes nowhere else.
    if (expectedSite) {
        if (auto host = signInHost(*expectedSite);
            host && !signInOnHost(snapshot.context.url, *host)) {
            throw DriverError::failed("The page isn’t on " + *host + " any more");
        }
    }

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
