#include "TovinApp/Plugins/PluginsPageModel.h"

#include <algorithm>

#include "TovinApp/Connect/AppConnector.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Skills/SkillLibrary.h"
#include "TovinDaemon/Connectors/ConnectorHub.h"
#include "TovinDaemon/Connectors/ConnectorSecrets.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {
namespace {

constexpr std::array<WebSearchProvider, 5> kPluginsProviders{
    WebSearchProvider::parallel, WebSearchProvider::brave, WebSearchProvider::tavily,
    WebSearchProvider::exa, WebSearchProvider::duckDuckGo};

// The picked item's last path component, also for a folder picked with a trailing slash.
std::string pickedItemName(const std::filesystem::path& item) {
    const std::filesystem::path name = item.filename();
    return name.empty() ? item.parent_path().filename().string() : name.string();
}

bool pluginsFoundIn(std::string_view text, const std::string& search) {
    return text::containsCaseInsensitive(text, search);
}

}  // namespace

PluginsPageModel::Services PluginsPageModel::Services::standard(PrototypeStore& store,
                                                                std::shared_ptr<MainExecutor> main,
                                                                AppConnector& connector) {
    Services services;
    services.store = &store;
    services.main = std::move(main);
    services.defaults = UserDefaults::standard();
    services.keychain = &Keychain::standard();
    services.secrets = &ConnectorSecrets::shared();
    services.connector = &connector;
    services.connectorsFile = ConnectorHub::configFile();
    services.sharedSkills = SkillLibrary::sharedFolder();
    services.ownSkills = SkillLibrary::folder();
    services.importFiles = MCPImport::knownFiles();
    services.openAddress = [](std::string_view address) { ExternalOpen::url(address); };
    services.openFolder = [](const std::filesystem::path& folder) { ExternalOpen::file(folder); };
    services.reveal = [](const std::filesystem::path& item) { ExternalOpen::reveal({item}); };
    return services;
}

PluginsPageModel::PluginsPageModel(Services services)
    : services_(std::move(services)), alive_(std::make_shared<PluginsPageModel*>(this)) {
    const std::optional<std::string> hook =
        services_.defaults ? services_.defaults->string(hookKey) : std::nullopt;
    part_ = PluginsParts::fromHook(hook ? std::optional<std::string_view>(*hook) : std::nullopt)
                .value_or(PluginsPart::all);
    skills_ = SkillLibrary::load({services_.sharedSkills, services_.ownSkills});
    apps_ = ConnectorHub::configs(services_.connectorsFile);
}

PluginsPageModel::~PluginsPageModel() = default;

void PluginsPageModel::changed() {
    observers_.notify();
}

void PluginsPageModel::reload() {
    skills_ = SkillLibrary::load({services_.sharedSkills, services_.ownSkills});
    apps_ = ConnectorHub::configs(services_.connectorsFile);
    changed();
}

void PluginsPageModel::reloadSkills() {
    skills_ = SkillLibrary::load({services_.sharedSkills, services_.ownSkills});
    changed();
}

void PluginsPageModel::reloadApps() {
    apps_ = ConnectorHub::configs(services_.connectorsFile);
    changed();
}

void PluginsPageModel::select(std::optional<PluginsPart> part) {
    part_ = part;
    changed();
}

void PluginsPageModel::setSearch(std::string search) {
    if (search == search_) {
        return;
    }
    search_ = std::move(search);
    changed();
}

void PluginsPageModel::setProblem(std::optional<std::string> problem) {
    problem_ = std::move(problem);
    changed();
}

std::vector<SkillGuide> PluginsPageModel::foundSkills() const {
    if (search_.empty()) {
        return skills_;
    }
    std::vector<SkillGuide> found;
    for (const SkillGuide& skill : skills_) {
        if (pluginsFoundIn(skill.name, search_) || pluginsFoundIn(skill.description, search_)) {
            found.push_back(skill);
        }
    }
    return found;
}

std::vector<WebSearchProvider> PluginsPageModel::foundSearch() const {
    std::vector<WebSearchProvider> found;
    for (const WebSearchProvider provider : kPluginsProviders) {
        if (search_.empty() || pluginsFoundIn(WebSearchProviders::label(provider), search_)) {
            found.push_back(provider);
        }
    }
    return found;
}

std::vector<CatalogApp> PluginsPageModel::matches() const {
    return AppCatalog::search(search_);
}

std::vector<ConnectorConfig> PluginsPageModel::others() const {
    const std::vector<CatalogApp> catalogue = AppCatalog::all();
    std::vector<ConnectorConfig> found;
    for (const ConnectorConfig& config : apps_) {
        if (std::none_of(catalogue.begin(), catalogue.end(),
                         [&](const CatalogApp& app) { return app.id == config.name; })) {
            found.push_back(config);
        }
    }
    return found;
}

std::vector<PluginsSection> PluginsPageModel::content(PluginsPart part) const {
    using Kind = PluginsSection::Kind;
    std::vector<PluginsSection> sections;
    const auto skillRows = [](Kind kind, std::string title, std::vector<SkillGuide> skills) {
        PluginsSection section;
        section.kind = kind;
        section.title = std::move(title);
        section.skills = std::move(skills);
        return section;
    };
    switch (part) {
        case PluginsPart::all: {
            std::vector<CatalogApp> found = matches();
            std::vector<SkillGuide> skills = foundSkills();
            const bool nothing = found.empty() && skills.empty();
            if (!found.empty()) {
                sections.push_back({Kind::apps, "Apps", std::move(found), {}, {}, {}});
            }
            if (!skills.empty()) {
                sections.push_back(skillRows(Kind::skills, "Skills", std::move(skills)));
            }
            if (nothing) {
                sections.push_back({Kind::noResults, search_, {}, {}, {}, {}});
            }
            break;
        }
        case PluginsPart::connected: {
            PluginsSection section{Kind::connected, {}, {}, {}, {}, others()};
            for (const CatalogApp& app : AppCatalog::all()) {
                if (isAdded(app)) {
                    section.apps.push_back(app);
                }
            }
            if (section.apps.empty() && section.others.empty()) {
                section.kind = Kind::noApps;
            }
            sections.push_back(std::move(section));
            break;
        }
        case PluginsPart::apps: {
            const std::vector<CatalogApp> found = matches();
            std::vector<WebSearchProvider> providers = foundSearch();
            const bool nothing = found.empty() && providers.empty();
            if (!providers.empty()) {
                sections.push_back({Kind::providers, "Search", {}, {}, std::move(providers), {}});
            }
            for (const std::string& category : AppCatalog::categories()) {
                PluginsSection section{Kind::apps, category, {}, {}, {}, {}};
                for (const CatalogApp& app : found) {
                    if (app.category == category) {
                        section.apps.push_back(app);
                    }
                }
                if (!section.apps.empty()) {
                    sections.push_back(std::move(section));
                }
            }
            if (nothing) {
                sections.push_back({Kind::noResults, search_, {}, {}, {}, {}});
            }
            if (search_.empty()) {
                sections.push_back({Kind::addYourOwn, "Add your own", {}, {}, {}, {}});
            }
            break;
        }
        case PluginsPart::skills: {
            std::vector<SkillGuide> yours, builtIn, needTools;
            for (SkillGuide& skill : foundSkills()) {
                if (skill.unavailableReason()) {
                    needTools.push_back(std::move(skill));
                } else if (skill.builtIn) {
                    builtIn.push_back(std::move(skill));
                } else {
                    yours.push_back(std::move(skill));
                }
            }
            // Without own skills the section has no title: the page shows its hint line, or,
            // during a search, nothing.
            std::string title = yours.empty() ? std::string() : std::string("Yours");
            sections.push_back(skillRows(Kind::yours, std::move(title), std::move(yours)));
            if (!builtIn.empty()) {
                sections.push_back(skillRows(Kind::skills, "Built in", std::move(builtIn)));
            }
            if (!needTools.empty()) {
                sections.push_back(skillRows(Kind::skills, "Need tools", std::move(needTools)));
            }
            break;
        }
    }
    return sections;
}

bool PluginsPageModel::isAdded(const CatalogApp& app) const {
    return std::any_of(apps_.begin(), apps_.end(),
                       [&](const ConnectorConfig& config) { return config.name == app.id; });
}

void PluginsPageModel::add(const ConnectorConfig& config) {
    // A file that cannot be written shows as the rows' former state after the reload.
    (void)services_.connector->add(config);
    reloadApps();
}

void PluginsPageModel::remove(const ConnectorConfig& config) {
    services_.connector->remove(config);
    reloadApps();
}

void PluginsPageModel::connect(const CatalogApp& app) {
    signingIn_ = std::holds_alternative<CatalogApp::SignIn>(app.setup)
                     ? std::optional<std::string>(app.id)
                     : std::nullopt;
    problem_.reset();
    changed();
    std::weak_ptr<PluginsPageModel*> alive = alive_;
    services_.connector->later([app](const AppConnector& connector,
                                     std::stop_token stop) { return connector.connect(app, stop); },
                               [alive, app](AppConnector::Outcome outcome) {
                                   if (const auto self = alive.lock()) {
                                       (*self)->connectEnded(app, static_cast<int>(outcome.kind),
                                                             outcome.message);
                                   }
                               });
}

void PluginsPageModel::connectEnded(const CatalogApp& app, int kind, const std::string& message) {
    switch (static_cast<AppConnector::Outcome::Kind>(kind)) {
        case AppConnector::Outcome::Kind::connected:
            apps_ = ConnectorHub::configs(services_.connectorsFile);
            break;
        case AppConnector::Outcome::Kind::needsKey:
            connecting_ = app;
            break;
        case AppConnector::Outcome::Kind::failed:
            problem_ = message;
            break;
    }
    signingIn_.reset();
    changed();
}

void PluginsPageModel::setConnecting(std::optional<CatalogApp> app) {
    connecting_ = std::move(app);
    changed();
}

ProviderRow PluginsPageModel::providerRow(WebSearchProvider provider) const {
    ProviderRow row;
    row.provider = provider;
    row.hasKey = WebSearchKey::exists(provider, *services_.keychain);
    row.inUse = services_.store->settings().assistant.webSearch == provider;
    const bool takesKey = WebSearchProviders::takesKey(provider);
    if (WebSearchProviders::needsKey(provider) && !row.hasKey) {
        row.addKeyButton = true;
        return row;
    }
    row.label = row.inUse ? "In Use" : "Use";
    row.checkmark = row.inUse;
    row.enabled = !(row.inUse && provider == WebSearchProvider::duckDuckGo);
    if (!row.inUse) {
        row.items.emplace_back("Use for Web Search");
    }
    if (takesKey && !row.hasKey) {
        row.items.emplace_back("Add Key…");
    }
    if (takesKey && row.hasKey) {
        row.items.emplace_back("Change Key…");
        row.items.emplace_back("Remove Key");
    }
    return row;
}

void PluginsPageModel::providerPrimary(WebSearchProvider provider) {
    const ProviderRow row = providerRow(provider);
    if (row.addKeyButton || !row.inUse) {
        if (row.addKeyButton) {
            setKeySheet(provider);
        } else {
            use(provider);
        }
        return;
    }
    if (provider != WebSearchProvider::duckDuckGo) {
        setKeySheet(provider);
    }
}

void PluginsPageModel::providerItem(WebSearchProvider provider, std::string_view item) {
    if (item == "Use for Web Search") {
        use(provider);
    } else if (item == "Add Key…" || item == "Change Key…") {
        setKeySheet(provider);
    } else if (item == "Remove Key") {
        WebSearchKey::remove(provider, *services_.keychain);
        services_.store->setKeyVersion(services_.store->keyVersion() + 1);
        changed();
    }
}

void PluginsPageModel::setKeySheet(std::optional<WebSearchProvider> provider) {
    keySheet_ = provider;
    changed();
}

void PluginsPageModel::keySaved(WebSearchProvider provider) {
    services_.store->setKeyVersion(services_.store->keyVersion() + 1);
    use(provider);
}

void PluginsPageModel::use(WebSearchProvider provider) {
    TovinSettings settings = services_.store->settings();
    settings.assistant.webSearch = provider;
    services_.store->setSettings(std::move(settings));
    changed();
}

bool PluginsPageModel::saveSecret(const std::string& connector, const std::string& name,
                                  const std::string& value) {
    if (services_.secrets->save(connector, name, value)) {
        return true;
    }
    // Served to this process all the same; taken back, so that nothing uses a key the next run
    // would not find.
    services_.secrets->remove(connector, name);
    problem_ = keyringProblem;
    changed();
    return false;
}

void PluginsPageModel::finishConnect(const CatalogApp& app, const std::string& key) {
    const ConnectorConfig config = app.config();
    if (!config.secrets.empty() && !saveSecret(app.id, config.secrets.front(), key)) {
        return;
    }
    add(config);
}

void PluginsPageModel::finishAdd(const ConnectorConfig& config,
                                 const std::map<std::string, std::string>& secrets) {
    for (const auto& [name, value] : secrets) {
        if (!value.empty() && !saveSecret(config.name, name, value)) {
            return;
        }
    }
    add(config);
}

void PluginsPageModel::finishImport(const std::vector<MCPImport::Found>& found) {
    for (const MCPImport::Found& entry : found) {
        for (const auto& [name, value] : entry.secrets) {
            if (!saveSecret(entry.config.name, name, value)) {
                return;
            }
        }
        add(entry.config);
    }
}

void PluginsPageModel::installSkills(const std::vector<std::filesystem::path>& picked) {
    for (const std::filesystem::path& item : picked) {
        try {
            SkillLibrary::install(item, services_.ownSkills);
            problem_.reset();
        } catch (const SkillLibrary::ImportError& error) {
            problem_ = error.kind() == SkillLibrary::ImportError::Kind::alreadyThere
                           ? "You already have a skill called " + error.name() + "."
                           : pickedItemName(item) + " has no SKILL.md with a name and description.";
        } catch (const std::exception&) {
            problem_ = pickedItemName(item) + " has no SKILL.md with a name and description.";
        }
    }
    reloadSkills();
}

// ---- Skills

void PluginsPageModel::setEditing(std::optional<SkillDraft> draft) {
    editing_ = std::move(draft);
    changed();
}

void PluginsPageModel::openSkill(const SkillGuide& skill) {
    if (!skill.builtIn) {
        setEditing(SkillDraft(skill));
    }
}

SkillMenu PluginsPageModel::skillMenu(const SkillGuide& skill) {
    SkillMenu menu;
    menu.label = skill.builtIn ? "Built in" : skill.personOnly ? "Only when you ask" : "Yours";
    if (!skill.builtIn) {
        menu.items.emplace_back("Edit…");
    }
    menu.items.emplace_back("Duplicate");
    if (skill.source) {
        menu.items.emplace_back("Show in Folder");
        menu.items.emplace_back("");
        menu.items.emplace_back("Move to Trash");
    }
    return menu;
}

void PluginsPageModel::skillItem(const SkillGuide& skill, std::string_view item) {
    if (item == "Edit…") {
        openSkill(skill);
    } else if (item == "Duplicate") {
        duplicate(skill);
    } else if (item == "Show in Folder") {
        if (skill.source && services_.reveal) {
            services_.reveal(skill.source->filePath());
        }
    } else if (item == "Move to Trash") {
        removeSkill(skill);
    }
}

void PluginsPageModel::duplicate(const SkillGuide& skill) {
    std::optional<SkillGuide> copy;
    try {
        copy = SkillLibrary::duplicate(skill, services_.ownSkills);
    } catch (const std::exception&) {
        problem_ = "Couldn’t copy " + skill.title() + ".";
        changed();
        return;
    }
    skills_ = SkillLibrary::load({services_.sharedSkills, services_.ownSkills});
    setEditing(SkillDraft(*copy));
}

void PluginsPageModel::removeSkill(const SkillGuide& skill) {
    try {
        SkillLibrary::remove(skill);
    } catch (const std::exception&) {
        // The list read again shows whether it went.
    }
    reloadSkills();
}

void PluginsPageModel::openSkillsFolder() {
    std::error_code ignored;
    std::filesystem::create_directories(services_.ownSkills, ignored);
    if (services_.openFolder) {
        services_.openFolder(services_.ownSkills);
    }
}

void PluginsPageModel::skillSaved() {
    reloadSkills();
}

}  // namespace tovin
