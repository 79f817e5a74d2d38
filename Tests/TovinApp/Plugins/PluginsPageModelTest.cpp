#include "TovinApp/Plugins/PluginsPageModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "PluginsFixture.h"
#include "TovinCore/Connectors/ConnectorConfigFile.h"
#include "TovinCore/Skills/SkillLibrary.h"

namespace tovin {
namespace {

using test::catalogApp;

using Kind = PluginsSection::Kind;

std::vector<std::string> namesIn(const std::filesystem::path& file) {
    std::vector<std::string> names;
    for (const ConnectorConfig& config : ConnectorConfigFile::load(file)) {
        names.push_back(config.name);
    }
    return names;
}

std::vector<std::string> titlesOf(const std::vector<PluginsSection>& sections) {
    std::vector<std::string> titles;
    for (const PluginsSection& section : sections) {
        titles.push_back(section.kind == Kind::noResults ? "(none: " + section.title + ")"
                                                         : section.title);
    }
    return titles;
}

ConnectorConfig mine(std::string name) {
    ConnectorConfig config;
    config.name = std::move(name);
    config.command = "my-server";
    config.secrets = {"TOKEN"};
    return config;
}

TEST(PluginsPageModelTest, TheHookPicksThePartToStartOn) {
    const struct {
        std::optional<std::string> hook;
        PluginsPart part;
    } cases[] = {
        {"Skills", PluginsPart::skills},  {"SKILLS", PluginsPart::skills},
        {"all", PluginsPart::all},        {"x", PluginsPart::all},
        {std::nullopt, PluginsPart::all}, {"connected", PluginsPart::connected},
    };
    for (const auto& each : cases) {
        test::PluginsFixture fixture;
        if (each.hook) {
            fixture.defaults->set("pluginsPart", *each.hook);
        }
        PluginsPageModel model(fixture.services);
        EXPECT_EQ(model.part(), std::optional(each.part)) << each.hook.value_or("(none)");
    }
    EXPECT_EQ(PluginsParts::fromHook(std::nullopt), std::nullopt);
}

TEST(PluginsPageModelTest, TheSearchFiltersAppsSkillsAndProvidersByItsOwnRules) {
    test::PluginsFixture fixture;
    fixture.skillFolder(fixture.services.ownSkills / "tidy", "tidy", "Tidies a folder");
    fixture.skillFolder(fixture.services.ownSkills / "spaced", "spaced", "has a space");
    PluginsPageModel model(fixture.services);
    const std::size_t catalogue = AppCatalog::all().size();

    // One space: the whole catalogue (the catalogue search trims), but only skills and providers
    // whose texts hold a space, and no "Add your own".
    model.setSearch(" ");
    EXPECT_EQ(model.matches().size(), catalogue);
    for (const SkillGuide& skill : model.foundSkills()) {
        EXPECT_TRUE(skill.name.find(' ') != std::string::npos ||
                    skill.description.find(' ') != std::string::npos);
    }
    EXPECT_EQ(model.foundSearch(),
              (std::vector<WebSearchProvider>{WebSearchProvider::brave}));  // "Brave Search"
    for (const PluginsSection& section : model.content(PluginsPart::apps)) {
        EXPECT_NE(section.kind, Kind::addYourOwn);
    }

    // Labels only, any letter case.
    for (const char* typed : {"brave", "SEARCH"}) {
        model.setSearch(typed);
        EXPECT_EQ(model.foundSearch(), (std::vector<WebSearchProvider>{WebSearchProvider::brave}))
            << typed;
    }

    // A category by its name brings all its apps, in one section.
    model.setSearch("finance");
    EXPECT_EQ(titlesOf(model.content(PluginsPart::apps)), std::vector<std::string>{"Finance"});
    model.setSearch("TIDIES");
    EXPECT_EQ(titlesOf(model.content(PluginsPart::all)), std::vector<std::string>{"Skills"});

    // Nothing anywhere: the empty state names the text; Apps shows it only when no provider
    // matches either.
    model.setSearch("zzqx");
    EXPECT_EQ(titlesOf(model.content(PluginsPart::all)), std::vector<std::string>{"(none: zzqx)"});
    EXPECT_EQ(titlesOf(model.content(PluginsPart::apps)), std::vector<std::string>{"(none: zzqx)"});
    model.setSearch("Tavily");
    EXPECT_EQ(titlesOf(model.content(PluginsPart::apps)), std::vector<std::string>{"Search"});

    // Without a search, the Apps part ends with "Add your own".
    model.setSearch("");
    EXPECT_EQ(titlesOf(model.content(PluginsPart::apps)).back(), "Add your own");
}

TEST(PluginsPageModelTest, TheConnectedPartIgnoresTheSearchAndListsOthersAfterTheCatalogue) {
    test::PluginsFixture fixture;
    PluginsPageModel model(fixture.services);
    EXPECT_EQ(model.content(PluginsPart::connected).front().kind, Kind::noApps);

    model.add(mine("my mail"));
    model.add(catalogApp("stripe").config());
    model.add(catalogApp("calendar").config());
    model.setSearch("zzqx");
    const PluginsSection connected = model.content(PluginsPart::connected).front();
    ASSERT_EQ(connected.kind, Kind::connected);
    std::vector<std::string> apps;
    for (const CatalogApp& app : connected.apps) {
        apps.push_back(app.id);
    }
    EXPECT_EQ(apps, (std::vector<std::string>{"calendar", "stripe"}));  // catalogue order
    EXPECT_EQ(connected.others, std::vector<ConnectorConfig>{mine("my mail")});
}

TEST(PluginsPageModelTest, SkillsPartSortsFoundSkillsIntoYoursBuiltInAndNeedTools) {
    test::PluginsFixture fixture;
    fixture.skillFolder(fixture.services.sharedSkills / "mine", "mine", "My own steps");
    PluginsPageModel model(fixture.services);
    const std::vector<PluginsSection> sections = model.content(PluginsPart::skills);
    ASSERT_GE(sections.size(), 2u);
    EXPECT_EQ(sections[0].kind, Kind::yours);
    ASSERT_EQ(sections[0].skills.size(), 1u);
    EXPECT_EQ(sections[0].skills[0].name, "mine");
    EXPECT_EQ(sections[1].title, "Built in");
    for (const PluginsSection& section : sections) {
        for (const SkillGuide& skill : section.skills) {
            EXPECT_EQ(section.title == "Need tools", skill.unavailableReason().has_value())
                << skill.name;
        }
    }
}

TEST(PluginsPageModelTest, AProblemStaysAcrossPartsUntilTheNextAction) {
    test::PluginsFixture fixture;
    fixture.calendarAllowed = false;
    PluginsPageModel model(fixture.services);
    model.select(PluginsPart::apps);
    model.connect(catalogApp("calendar"));
    fixture.settle();
    ASSERT_TRUE(model.problem());
    EXPECT_EQ(model.problem()->rfind("Tovin can’t reach Calendar.", 0), 0u) << *model.problem();
    EXPECT_FALSE(model.isAdded(catalogApp("calendar")));

    model.select(PluginsPart::skills);
    model.setSearch("x");
    EXPECT_TRUE(model.problem());
    // The next connect clears it at once.
    model.connect(catalogApp("linear"));
    EXPECT_FALSE(model.problem());
    fixture.settle();
}

TEST(PluginsPageModelTest, ARemoteAppConnectsThroughTheKeySheetAndRemovesWithItsKey) {
    test::PluginsFixture fixture;
    PluginsPageModel model(fixture.services);
    model.add(mine("first"));
    const CatalogApp linear = catalogApp("linear");
    model.connect(linear);
    EXPECT_FALSE(model.signingIn());
    fixture.settle();
    ASSERT_EQ(model.connecting(), std::optional(linear));  // needs a key: the sheet opens

    model.finishConnect(linear, "lin-key");
    EXPECT_EQ(namesIn(fixture.file), (std::vector<std::string>{"first", "linear"}));
    EXPECT_EQ(fixture.keychain.read("Tovin connector linear", "API_KEY"), "lin-key");
    EXPECT_TRUE(model.isAdded(linear));

    model.remove(linear.config());
    EXPECT_FALSE(fixture.keychain.exists("Tovin connector linear", "API_KEY"));
    EXPECT_EQ(namesIn(fixture.file), std::vector<std::string>{"first"});
    EXPECT_FALSE(model.isAdded(linear));
}

TEST(PluginsPageModelTest, ASignInWaitsOnItsRowUntilItEnds) {
    test::PluginsFixture fixture;
    PluginsPageModel model(fixture.services);
    CatalogApp app = catalogApp("notion");
    // Nothing listens there: the sign-in fails at once.
    app.setup = CatalogApp::SignIn{"https://127.0.0.1:9/mcp", std::nullopt};
    model.connect(app);
    EXPECT_EQ(model.signingIn(), std::optional<std::string>("notion"));
    fixture.settle();
    EXPECT_FALSE(model.signingIn());
    ASSERT_TRUE(model.problem());
    EXPECT_EQ(model.problem()->rfind("Couldn’t connect Notion: ", 0), 0u) << *model.problem();
}

TEST(PluginsPageModelTest, AConnectOutlivesThePage) {
    test::PluginsFixture fixture;
    {
        PluginsPageModel model(fixture.services);
        model.connect(catalogApp("mac-apps"));
    }
    fixture.settle();  // the result finds no page
    EXPECT_EQ(namesIn(fixture.file), std::vector<std::string>{"mac-apps"});
}

TEST(PluginsPageModelTest, ProviderRowsFollowTheKeyAndTheProviderInUse) {
    test::PluginsFixture fixture;
    PluginsPageModel model(fixture.services);
    const auto inUse = [&](WebSearchProvider provider) {
        TovinSettings settings = fixture.store->settings();
        settings.assistant.webSearch = provider;
        fixture.store->setSettings(settings);
    };
    const auto using_ = [&] { return fixture.store->settings().assistant.webSearch; };

    inUse(WebSearchProvider::duckDuckGo);
    ProviderRow row = model.providerRow(WebSearchProvider::duckDuckGo);
    EXPECT_EQ(row.label, "In Use");
    EXPECT_TRUE(row.checkmark);
    EXPECT_FALSE(row.enabled);
    EXPECT_TRUE(row.items.empty());

    inUse(WebSearchProvider::parallel);
    row = model.providerRow(WebSearchProvider::parallel);
    EXPECT_EQ(row.label, "In Use");
    EXPECT_TRUE(row.enabled);
    EXPECT_EQ(row.items, std::vector<std::string>{"Add Key…"});
    model.providerPrimary(WebSearchProvider::parallel);
    EXPECT_EQ(model.keySheet(), std::optional(WebSearchProvider::parallel));
    model.setKeySheet(std::nullopt);

    inUse(WebSearchProvider::brave);
    row = model.providerRow(WebSearchProvider::brave);
    EXPECT_TRUE(row.addKeyButton);
    EXPECT_TRUE(row.items.empty());

    // A key saved for a provider not in use puts it in use; removing it keeps it in use.
    ASSERT_TRUE(WebSearchKey::save("tv-key", WebSearchProvider::tavily, fixture.keychain));
    const int version = fixture.store->keyVersion();
    model.keySaved(WebSearchProvider::tavily);
    EXPECT_EQ(using_(), WebSearchProvider::tavily);
    EXPECT_EQ(fixture.store->keyVersion(), version + 1);
    row = model.providerRow(WebSearchProvider::tavily);
    EXPECT_EQ(row.items, (std::vector<std::string>{"Change Key…", "Remove Key"}));
    model.providerItem(WebSearchProvider::tavily, "Remove Key");
    EXPECT_FALSE(WebSearchKey::exists(WebSearchProvider::tavily, fixture.keychain));
    EXPECT_EQ(using_(), WebSearchProvider::tavily);
    EXPECT_TRUE(model.providerRow(WebSearchProvider::tavily).addKeyButton);

    // "Use" on a provider not in use.
    EXPECT_EQ(model.providerRow(WebSearchProvider::exa).addKeyButton, true);
    EXPECT_EQ(model.providerRow(WebSearchProvider::parallel).items,
              (std::vector<std::string>{"Use for Web Search", "Add Key…"}));
    model.providerPrimary(WebSearchProvider::parallel);
    EXPECT_EQ(using_(), WebSearchProvider::parallel);
}

TEST(PluginsPageModelTest, SheetResultsStoreSecretsAndAddEntriesInOrder) {
    test::PluginsFixture fixture;
    PluginsPageModel model(fixture.services);
    ConnectorConfig config = mine("my-mail-app");
    model.finishAdd(config, {{"TOKEN", "t-1"}, {"EMPTY", ""}});
    EXPECT_EQ(fixture.keychain.read("Tovin connector my-mail-app", "TOKEN"), "t-1");
    EXPECT_FALSE(fixture.keychain.exists("Tovin connector my-mail-app", "EMPTY"));

    MCPImport::Found first{mine("one"), {{"TOKEN", ""}}, "Claude"};
    MCPImport::Found second{mine("two"), {}, "Cursor"};
    model.finishImport({first, second});
    EXPECT_EQ(namesIn(fixture.file), (std::vector<std::string>{"my-mail-app", "one", "two"}));
    // An imported empty secret is kept as it is.
    EXPECT_EQ(fixture.keychain.read("Tovin connector one", "TOKEN"), "");
    EXPECT_FALSE(model.problem());
}

TEST(PluginsPageModelTest, ASecretTheKeyringRefusesAddsNothingForItsEntry) {
    test::PluginsFixture fixture;
    PluginsPageModel model(fixture.services);
    fixture.secretStore->setFailAdds(true);

    model.finishConnect(catalogApp("stripe"), "sk-1");
    EXPECT_EQ(model.problem(), std::optional<std::string>(PluginsPageModel::keyringProblem));
    EXPECT_FALSE(model.isAdded(catalogApp("stripe")));
    EXPECT_EQ(fixture.secrets.load("stripe", "API_KEY"), std::nullopt);  // not served either

    model.setProblem(std::nullopt);
    model.finishAdd(mine("mine"), {{"TOKEN", "t"}});
    EXPECT_TRUE(model.problem());
    EXPECT_TRUE(model.apps().empty());

    // An import stops at the first entry whose key is refused; those before it are in.
    model.setProblem(std::nullopt);
    fixture.secretStore->setFailAdds(false);
    model.finishImport({MCPImport::Found{mine("ok"), {}, "Claude"}});
    fixture.secretStore->setFailAdds(true);
    model.finishImport({MCPImport::Found{mine("plain"), {}, "Claude"},
                        MCPImport::Found{mine("keyed"), {{"TOKEN", "x"}}, "Claude"},
                        MCPImport::Found{mine("after"), {}, "Cursor"}});
    EXPECT_EQ(namesIn(fixture.file), (std::vector<std::string>{"ok", "plain"}));
    EXPECT_EQ(model.problem(), std::optional<std::string>(PluginsPageModel::keyringProblem));
}

TEST(PluginsPageModelTest, PickedSkillFoldersInstallAndTheLastOutcomeIsTold) {
    test::PluginsFixture fixture;
    PluginsPageModel model(fixture.services);
    const std::filesystem::path picked = fixture.dir / "picked";
    const auto good = fixture.skillFolder(picked / "good", "good", "Good steps");
    const auto lower = fixture.skillFolder(picked / "lower", "lower", "Lower steps", "skill.md");
    std::ofstream(picked / "notes.txt") << "nothing";

    model.installSkills({lower / "skill.md"});
    EXPECT_FALSE(model.problem());
    EXPECT_TRUE(std::filesystem::exists(fixture.services.ownSkills / "lower" / "SKILL.md"));

    model.installSkills({picked / "notes.txt"});
    EXPECT_EQ(model.problem(),
              std::optional<std::string>("notes.txt has no SKILL.md with a name and description."));

    model.installSkills({good});
    model.installSkills({good});
    EXPECT_EQ(model.problem(), std::optional<std::string>("You already have a skill called good."));

    // A failure then a success leaves no message; the other order leaves the failure's.
    const auto other = fixture.skillFolder(picked / "other", "other", "Other steps");
    model.installSkills({picked / "notes.txt", other});
    EXPECT_FALSE(model.problem());
    model.installSkills(
        {fixture.skillFolder(picked / "third", "third", "Third"), picked / "notes.txt"});
    EXPECT_TRUE(model.problem());
    const std::vector<SkillGuide> skills = model.skills();
    EXPECT_TRUE(std::any_of(skills.begin(), skills.end(),
                            [](const SkillGuide& skill) { return skill.name == "third"; }));
}

}  // namespace
}  // namespace tovin
