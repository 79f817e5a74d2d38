#include "TovinDaemon/Connectors/AppCatalog.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "TovinDaemon/Connectors/CatalogClients.h"
#include "TovinDaemon/Connectors/DesktopPermissions.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

// Each service's published addresses; only the paths belong to the catalogue itself.
struct CatalogHosts {
    const char* notionMcp = "https://mcp.notion.com";
    const char* todoistMcp = "https://ai.todoist.net";
    const char* linearMcp = "https://mcp.linear.app";
    const char* linearDocs = "https://linear.app";
    const char* gitHubMcp = "https://api.githubcopilot.com";
    const char* gitHubDocs = "https://docs.github.com";
    const char* gitHubOAuth = "https://github.com";
    const char* stripeMcp = "https://mcp.stripe.com";
    const char* stripeDocs = "https://docs.stripe.com";
    const char* gmailMcp = "https://gmailmcp.googleapis.com";
    const char* googleCalendarMcp = "https://calendarmcp.googleapis.com";
    const char* googleDriveMcp = "https://drivemcp.googleapis.com";
    const char* googleAuthorization = "https://accounts.google.com";
    const char* googleToken = "https://oauth2.googleapis.com";
    const char* googleScopes = "https://www.googleapis.com";
};
constexpr CatalogHosts kCatalogHosts{};

std::string catalogUrl(const char* host, const char* path) {
    return std::string(host) + path;
}

// An address of the catalogue's own, always well formed.
Url catalogAddress(const char* host, const char* path) {
    return Url::parse(catalogUrl(host, path)).value();
}

std::optional<std::string> catalogBuildValue(const char* value) {
    return *value == '\0' ? std::nullopt : std::optional<std::string>(value);
}

std::mutex& catalogSourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<CatalogClientValues()>& catalogSource() {
    static std::function<CatalogClientValues()> source;
    return source;
}

CatalogClientValues catalogClientValues() {
    std::function<CatalogClientValues()> source;
    {
        std::lock_guard lock(catalogSourceMutex());
        source = catalogSource();
    }
    if (source) {
        return source();
    }
    return {
        catalogBuildValue(TOVIN_GITHUB_CLIENT_ID), catalogBuildValue(TOVIN_GITHUB_CLIENT_SECRET),
        catalogBuildValue(TOVIN_GOOGLE_CLIENT_ID), catalogBuildValue(TOVIN_GOOGLE_CLIENT_SECRET)};
}

bool catalogFilled(const std::optional<std::string>& value) {
    return value && !value->empty();
}

}  // namespace

bool CatalogApp::needsKey() const {
    return std::holds_alternative<Remote>(setup) || std::holds_alternative<Command>(setup);
}

ConnectorConfig CatalogApp::config() const {
    ConnectorConfig made;
    made.name = id;
    if (const auto* builtIn = std::get_if<BuiltIn>(&setup)) {
        made.builtIn = builtIn->kind;
    } else if (const auto* remote = std::get_if<Remote>(&setup)) {
        made.secrets = {"API_KEY"};
        made.url = remote->url;
    } else if (const auto* signIn = std::get_if<SignIn>(&setup)) {
        made.url = signIn->url;
        made.signIn = true;
    } else if (const auto* command = std::get_if<Command>(&setup)) {
        made.command = command->program;
        made.arguments = command->arguments;
        made.secrets = {command->keyVariable};
    }
    return made;
}

std::string CatalogApp::shownName() const {
    return id == "mac-apps" ? "Desktop Apps" : name;
}

std::string AppCatalog::desktopAppsSummary(const std::vector<std::string>& names) {
    static const char* const liked[] = {"Thunderbird Mail",
                                        "Thunderbird",
                                        "Evolution",
                                        "Geary",
                                        "Outlook",
                                        "Teams",
                                        "Slack",
                                        "LibreOffice Calc",
                                        "LibreOffice Writer",
                                        "Text Editor",
                                        "Calculator"};
    std::vector<std::string> named;
    for (const std::string_view app : liked) {
        // One app under two names ("Thunderbird Mail", "Thunderbird") is named once.
        const bool again = std::any_of(named.begin(), named.end(), [&](const std::string& one) {
            return one.starts_with(app) || app.starts_with(one);
        });
        if (named.size() < 3 && !again &&
            std::find(names.begin(), names.end(), app) != names.end()) {
            named.emplace_back(app);
        }
    }
    if (named.empty()) {
        return "Use the apps on this computer. Sending always asks.";
    }
    std::string listed = named.front();
    for (std::size_t at = 1; at < named.size(); ++at) {
        listed += ", " + named[at];
    }
    return "Use " + listed + " and other apps. Sending always asks.";
}

const std::vector<CatalogApp>& AppCatalog::apps() {
    static const std::vector<CatalogApp> list = [] {
        const CatalogHosts& h = kCatalogHosts;
        return std::vector<CatalogApp>{
            {"calendar", "Calendar", "Desktop", "Read your calendars and add events.", "calendar",
             CatalogApp::BuiltIn{"calendar"}, std::nullopt, std::nullopt, std::nullopt},
            {"reminders", "Reminders", "Desktop", "See your reminders and add new ones.",
             "checklist", CatalogApp::BuiltIn{"reminders"}, std::nullopt, std::nullopt,
             std::nullopt},
            {"mac-apps", "Desktop Apps", "Desktop", desktopAppsSummary(InstalledApps::names()),
             "macwindow.on.rectangle", CatalogApp::BuiltIn{"apps"}, std::nullopt, std::nullopt,
             std::nullopt},
            {"notion", "Notion", "Productivity", "Search, read and update pages and databases.",
             "doc.richtext", CatalogApp::SignIn{catalogUrl(h.notionMcp, "/mcp"), std::nullopt},
             std::nullopt, "notion", std::nullopt},
            {"todoist", "Todoist", "Productivity", "See, add and complete your tasks.",
             "checkmark.circle", CatalogApp::SignIn{catalogUrl(h.todoistMcp, "/mcp"), std::nullopt},
             std::nullopt, "todoist", "E44332"},
            {"linear", "Linear", "Work", "Find, create and update issues and projects.",
             "list.bullet.rectangle", CatalogApp::Remote{catalogUrl(h.linearMcp, "/mcp")},
             catalogUrl(h.linearDocs, "/docs/mcp"), "linear", "5E6AD2"},
            {"github", "GitHub", "Work", "Issues, pull requests and repositories.",
             "chevron.left.forwardslash.chevron.right",
             CatalogApp::Remote{catalogUrl(h.gitHubMcp, "/mcp/")},
             catalogUrl(h.gitHubDocs,
                        "/en/copilot/how-tos/provide-context/use-mcp-in-your-ide/"
                        "set-up-the-github-mcp-server"),
             "github", std::nullopt},
            {"stripe", "Stripe", "Finance", "Customers, payments, invoices and balances.",
             "creditcard", CatalogApp::Remote{h.stripeMcp}, catalogUrl(h.stripeDocs, "/mcp"),
             "stripe", "635BFF"},
        };
    }();
    return list;
}

std::optional<CatalogApp> AppCatalog::github(const std::optional<std::string>& clientId,
                                             const std::optional<std::string>& secret) {
    if (!catalogFilled(clientId) || !catalogFilled(secret)) {
        return std::nullopt;
    }
    const auto& list = apps();
    const auto row = std::find_if(list.begin(), list.end(),
                                  [](const CatalogApp& app) { return app.id == "github"; });
    if (row == list.end()) {
        return std::nullopt;
    }
    CatalogApp made = *row;
    made.setup = CatalogApp::SignIn{
        catalogUrl(kCatalogHosts.gitHubMcp, "/mcp/"),
        CatalogApp::Client{*clientId,
                           *secret,
                           catalogAddress(kCatalogHosts.gitHubOAuth, "/login/oauth/authorize"),
                           catalogAddress(kCatalogHosts.gitHubOAuth, "/login/oauth/access_token"),
                           {"repo", "read:org"}}};
    return made;
}

std::vector<CatalogApp> AppCatalog::google(const std::optional<std::string>& clientId,
                                           const std::optional<std::string>& secret) {
    if (!catalogFilled(clientId)) {
        return {};
    }
    const CatalogHosts& h = kCatalogHosts;
    const auto client = [&](const char* scopePath) {
        return CatalogApp::Client{*clientId,
                                  secret,
                                  catalogAddress(h.googleAuthorization, "/o/oauth2/v2/auth"),
                                  catalogAddress(h.googleToken, "/token"),
                                  {catalogUrl(h.googleScopes, scopePath)}};
    };
    return {
        {"gmail", "Gmail", "Google", "Search and read mail, write drafts.", "envelope",
         CatalogApp::SignIn{catalogUrl(h.gmailMcp, "/mcp/v1"), client("/auth/gmail.modify")},
         std::nullopt, "gmail", "EA4335"},
        {"google-calendar", "Google Calendar", "Google", "Find free time and manage events.",
         "calendar.badge.clock",
         CatalogApp::SignIn{catalogUrl(h.googleCalendarMcp, "/mcp/v1"), client("/auth/calendar")},
         std::nullopt, "googlecalendar", "4285F4"},
        {"google-drive", "Google Drive", "Google", "Find, read and upload files.", "externaldrive",
         CatalogApp::SignIn{catalogUrl(h.googleDriveMcp, "/mcp/v1"), client("/auth/drive")},
         std::nullopt, "googledrive", "4285F4"},
    };
}

std::vector<CatalogApp> AppCatalog::all() {
    const CatalogClientValues values = catalogClientValues();
    std::vector<CatalogApp> list = apps();
    if (auto signIn = github(values.gitHubClientId, values.gitHubClientSecret)) {
        for (CatalogApp& app : list) {
            if (app.id == "github") {
                app = *signIn;
            }
        }
    }
    for (CatalogApp& app : google(values.googleClientId, values.googleClientSecret)) {
        list.push_back(std::move(app));
    }
    return list;
}

std::optional<CatalogApp> AppCatalog::named(std::string_view name) {
    const std::string wanted = text::lowercased(text::trimWhitespaceAndNewlines(name));
    if (wanted.empty()) {
        return std::nullopt;
    }
    std::vector<CatalogApp> list = all();
    for (const CatalogApp& app : list) {
        if (app.id == wanted || text::lowercased(app.name) == wanted) {
            return app;
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const CatalogApp& a, const CatalogApp& b) {
        return text::utf16Length(a.name) > text::utf16Length(b.name);
    });
    for (const CatalogApp& app : list) {
        if (text::lowercased(app.name).find(wanted) != std::string::npos) {
            return app;
        }
    }
    return std::nullopt;
}

bool AppCatalog::mentioned(std::string_view text) {
    const std::string lowered = text::lowercased(text);
    const std::vector<std::string> runs = text::lettersAndNumbersRuns(lowered);
    const std::set<std::string> words(runs.begin(), runs.end());
    for (const CatalogApp& app : all()) {
        const std::string name = text::lowercased(app.name);
        if (name.find(' ') != std::string::npos) {
            if (lowered.find(name) != std::string::npos) {
                return true;
            }
        } else if (words.contains(name) || words.contains(app.id)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> AppCatalog::categories() {
    std::vector<std::string> found;
    for (const CatalogApp& app : all()) {
        if (std::find(found.begin(), found.end(), app.category) == found.end()) {
            found.push_back(app.category);
        }
    }
    return found;
}

std::vector<CatalogApp> AppCatalog::search(std::string_view query) {
    const auto first = query.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return all();
    }
    const std::string_view wanted = query.substr(first, query.find_last_not_of(" \t") - first + 1);
    std::vector<CatalogApp> found;
    for (CatalogApp& app : all()) {
        if (text::containsCaseInsensitive(app.name, wanted) ||
            text::containsCaseInsensitive(app.summary, wanted) ||
            text::containsCaseInsensitive(app.category, wanted)) {
            found.push_back(std::move(app));
        }
    }
    return found;
}

void AppCatalog::setClientValuesSource(std::function<CatalogClientValues()> source) {
    std::lock_guard lock(catalogSourceMutex());
    catalogSource() = std::move(source);
}

}  // namespace tovin
