#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TovinCore/Connectors/ConnectorConfig.h"
#include "TovinDaemon/Connectors/AppSignInClient.h"

namespace tovin {

// One app or service the person can connect.
struct CatalogApp {
    // A pre-registered OAuth client of a sign-in entry, as the sign-in takes it.
    using Client = AppSignIn::Client;
    struct BuiltIn {
        std::string kind;  // "calendar", "reminders", "apps"
        friend bool operator==(const BuiltIn&, const BuiltIn&) = default;
    };
    struct Remote {  // reached with an API key the person pastes
        std::string url;
        friend bool operator==(const Remote&, const Remote&) = default;
    };
    struct SignIn {  // reached with an OAuth sign-in; without a client the app registers itself
        std::string url;
        std::optional<Client> client;
        friend bool operator==(const SignIn&, const SignIn&) = default;
    };
    struct Command {  // a local program, its key in an environment variable
        std::string program;
        std::vector<std::string> arguments;
        std::string keyVariable;
        std::string needs;
        friend bool operator==(const Command&, const Command&) = default;
    };
    using Setup = std::variant<BuiltIn, Remote, SignIn, Command>;

    std::string id;  // the connector's name once added
    std::string name;
    std::string category;
    std::string summary;
    std::string symbol;
    Setup setup;
    std::optional<std::string> keyHelp;
    std::optional<std::string> brand;
    std::optional<std::string> brandColor;  // "E44332"

    bool needsKey() const;
    ConnectorConfig config() const;
    // The name as the person reads it on this desktop: `name`, and "Desktop Apps" for the
    // desktop-apps connector (its stored id stays "mac-apps").
    std::string shownName() const;

    friend bool operator==(const CatalogApp&, const CatalogApp&) = default;
};

// The OAuth clients this build was made with; each absent when not set.
struct CatalogClientValues {
    std::optional<std::string> gitHubClientId;
    std::optional<std::string> gitHubClientSecret;
    std::optional<std::string> googleClientId;
    std::optional<std::string> googleClientSecret;
};

// The catalogue of apps that can be connected. Pure apart from the client values; any thread.
namespace AppCatalog {

// The built-in list, in its order. The desktop apps' line names apps this desktop has.
const std::vector<CatalogApp>& apps();
// The desktop apps' line for the installed apps' `names` (InstalledApps::names): the first
// three of the mail, chat and office apps people most use here, never an app it doesn't have.
std::string desktopAppsSummary(const std::vector<std::string>& names);
// The catalogue as the person sees it: `apps` with the sign-in entries this build has clients for.
std::vector<CatalogApp> all();

std::optional<CatalogApp> github(const std::optional<std::string>& clientId,
                                 const std::optional<std::string>& secret);
std::vector<CatalogApp> google(const std::optional<std::string>& clientId,
                               const std::optional<std::string>& secret);

// The entry a person or the model names, by id, by name, else by part of a name.
std::optional<CatalogApp> named(std::string_view name);
// Whether `text` names an entry.
bool mentioned(std::string_view text);
// The categories in order of first appearance.
std::vector<std::string> categories();
// The entries whose name, summary or category contains `query`, ignoring case.
std::vector<CatalogApp> search(std::string_view query);

// Where `all` reads the client values: the build's own unless replaced (tests). Nothing restores
// the build's values but passing an empty function.
void setClientValuesSource(std::function<CatalogClientValues()> source);

}  // namespace AppCatalog

}  // namespace tovin
