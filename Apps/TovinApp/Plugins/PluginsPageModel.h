#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TovinApp/Plugins/PluginsPart.h"
#include "TovinApp/Plugins/SkillDraft.h"
#include "TovinCore/Connectors/ConnectorConfig.h"
#include "TovinCore/Settings/WebSearchProvider.h"
#include "TovinCore/Skills/SkillGuide.h"
#include "TovinDaemon/Connectors/AppCatalog.h"
#include "TovinDaemon/Connectors/MCPImport.h"
#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

class AppConnector;
class ConnectorSecrets;
class Keychain;
class MainExecutor;
class PrototypeStore;
class UserDefaults;

// One section of a part of the plugins page, in the order the page shows them.
struct PluginsSection {
    enum class Kind {
        apps,        // catalogue rows of `apps`
        skills,      // skill rows of `skills`
        providers,   // web-search provider rows of `providers`
        addYourOwn,  // "Another app" and "Import apps"
        yours,       // the person's own skills, with the folder picker
        noResults,   // nothing matches the search (`title` is the search text)
        connected,   // the added catalogue apps (`apps`) and the others (`others`)
        noApps,      // "No Apps Yet"
    };

    Kind kind = Kind::apps;
    std::string title;  // a loc() key; empty for a section without a header
    std::vector<CatalogApp> apps;
    std::vector<SkillGuide> skills;
    std::vector<WebSearchProvider> providers;
    std::vector<ConnectorConfig> others;
};

// A skill row's menu: its label ("Built in", "Only when you ask" or "Yours") and its items in
// order, "" standing for the divider before "Move to Trash".
struct SkillMenu {
    std::string label;
    std::vector<std::string> items;

    friend bool operator==(const SkillMenu&, const SkillMenu&) = default;
};

// What a web-search provider's row offers: the "Add Key…" button alone, or a menu button.
struct ProviderRow {
    WebSearchProvider provider = WebSearchProvider::parallel;
    bool hasKey = false;
    bool inUse = false;
    bool addKeyButton = false;  // true: the button "Add Key…" and nothing else
    std::string label;          // the menu button: "In Use" or "Use"
    bool checkmark = false;
    bool enabled = true;
    std::vector<std::string> items;  // the menu's items, in order

    friend bool operator==(const ProviderRow&, const ProviderRow&) = default;
};

// The state and the rules of the plugins page: the part shown, the search and what it finds, the
// problem banner, connecting and removing apps, the providers' keys and the one in use, and what
// the page does with the results of its sheets and of the folder picker. The widgets only draw it
// and hand the person's actions in.
//
// Threads: the main thread only (the store's). A connect runs on `connector`'s thread and comes
// back through `main`; it outlives the model (the file is still written), and its result finds
// nothing to do once the model is gone.
class PluginsPageModel {
  public:
    // What the page works with; `standard` fills each member for the app. Everything must outlive
    // the model; `connector` must also outlive any connect the model started.
    struct Services {
        PrototypeStore* store = nullptr;
        std::shared_ptr<MainExecutor> main;
        std::shared_ptr<const UserDefaults> defaults;
        Keychain* keychain = nullptr;          // web-search keys
        ConnectorSecrets* secrets = nullptr;   // connector secrets
        AppConnector* connector = nullptr;     // writes the connectors file, signs in
        std::filesystem::path connectorsFile;  // ConnectorHub::configFile()
        // Read in this order: the shared folder, then the app's own (where installs go).
        std::filesystem::path sharedSkills;
        std::filesystem::path ownSkills;
        // The other programs' files the import sheet scans (MCPImport::knownFiles()).
        std::vector<std::pair<std::string, std::filesystem::path>> importFiles;
        // Opens a web address in the person's browser (ExternalOpen::url in the app).
        std::function<void(std::string_view)> openAddress;
        // Opens a folder in the file manager (ExternalOpen::file), and shows an item selected in
        // its folder without opening it (ExternalOpen::reveal).
        std::function<void(const std::filesystem::path&)> openFolder;
        std::function<void(const std::filesystem::path&)> reveal;

        static Services standard(PrototypeStore& store, std::shared_ptr<MainExecutor> main,
                                 AppConnector& connector);
    };

    static constexpr const char* hookKey = "pluginsPart";
    static constexpr const char* keyringProblem = "Tovin couldn’t save the key in your keyring.";
    using Token = ObserverList<>::Token;

    // Reads "pluginsPart", the skills and the connectors file.
    explicit PluginsPageModel(Services services);
    ~PluginsPageModel();
    PluginsPageModel(const PluginsPageModel&) = delete;
    PluginsPageModel& operator=(const PluginsPageModel&) = delete;

    const Services& services() const { return services_; }

    // Reads the skills, then the connectors file, again (the page came on screen).
    void reload();
    void reloadSkills();
    void reloadApps();

    const std::optional<PluginsPart>& part() const { return part_; }
    PluginsPart shown() const { return part_.value_or(PluginsPart::all); }
    void select(std::optional<PluginsPart> part);

    const std::string& search() const { return search_; }
    void setSearch(std::string search);
    const std::optional<std::string>& problem() const { return problem_; }
    void setProblem(std::optional<std::string> problem);

    const std::vector<SkillGuide>& skills() const { return skills_; }
    const std::vector<ConnectorConfig>& apps() const { return apps_; }

    // Derived lists, computed on every call.
    std::vector<SkillGuide> foundSkills() const;
    std::vector<WebSearchProvider> foundSearch() const;
    std::vector<CatalogApp> matches() const;
    std::vector<ConnectorConfig> others() const;
    // The sections of a part; the connected part ignores the search.
    std::vector<PluginsSection> content(PluginsPart part) const;

    bool isAdded(const CatalogApp& app) const;
    const std::optional<std::string>& signingIn() const { return signingIn_; }
    void add(const ConnectorConfig& config);
    void remove(const ConnectorConfig& config);
    // Starts connecting; the outcome comes back later through the main executor.
    void connect(const CatalogApp& app);

    // The app whose key the connect sheet asks for; the page clears it when the sheet closes.
    const std::optional<CatalogApp>& connecting() const { return connecting_; }
    void setConnecting(std::optional<CatalogApp> app);

    // The web-search providers.
    ProviderRow providerRow(WebSearchProvider provider) const;
    // The menu button itself was clicked.
    void providerPrimary(WebSearchProvider provider);
    // One of the row's items ("Use for Web Search", "Add Key…", "Change Key…", "Remove Key").
    void providerItem(WebSearchProvider provider, std::string_view item);
    // The provider whose key sheet is open; the page clears it when the sheet closes.
    const std::optional<WebSearchProvider>& keySheet() const { return keySheet_; }
    void setKeySheet(std::optional<WebSearchProvider> provider);
    // The key sheet stored a key.
    void keySaved(WebSearchProvider provider);
    void use(WebSearchProvider provider);

    // What the sheets hand back. A secret the keyring refuses adds nothing for its entry and says
    // so in the banner; an import stops at that entry.
    void finishConnect(const CatalogApp& app, const std::string& key);
    void finishAdd(const ConnectorConfig& config,
                   const std::map<std::string, std::string>& secrets);
    void finishImport(const std::vector<MCPImport::Found>& found);
    // The folder picker's items, in its order; the banner tells the last one's outcome.
    void installSkills(const std::vector<std::filesystem::path>& picked);

    // ---- Skills
    // The draft the skill editor is open on; setting one opens the editor, none closes it.
    const std::optional<SkillDraft>& editing() const { return editing_; }
    void setEditing(std::optional<SkillDraft> draft);
    // A double click on a row: the editor on the skill, unless it is built in.
    void openSkill(const SkillGuide& skill);
    static SkillMenu skillMenu(const SkillGuide& skill);
    // One of the menu's items ("Edit…", "Duplicate", "Show in Folder", "Move to Trash").
    void skillItem(const SkillGuide& skill, std::string_view item);
    // Copies the skill into the own folder and opens the editor on the copy; a failure says so in
    // the banner and changes nothing else.
    void duplicate(const SkillGuide& skill);
    // Moves the skill's folder to the Trash (a failure is not told) and reloads the skills.
    void removeSkill(const SkillGuide& skill);
    // "Open Skills Folder": creates the own folder when missing, then opens it.
    void openSkillsFolder();
    // The editor saved: the skills are read again.
    void skillSaved();

    // Told after any state changed.
    [[nodiscard]] Token observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    void changed();
    void connectEnded(const CatalogApp& app, int kind, const std::string& message);
    bool saveSecret(const std::string& connector, const std::string& name,
                    const std::string& value);

    Services services_;
    std::vector<SkillGuide> skills_;
    std::vector<ConnectorConfig> apps_;
    std::string search_;
    std::optional<PluginsPart> part_;
    std::optional<CatalogApp> connecting_;
    std::optional<std::string> problem_;
    std::optional<std::string> signingIn_;
    std::optional<WebSearchProvider> keySheet_;
    std::optional<SkillDraft> editing_;
    ObserverList<> observers_;
    std::shared_ptr<PluginsPageModel*> alive_;
};

}  // namespace tovin
