#include "TovinCore/Localization/InterfaceLanguage.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "TovinCore/Localization/AppLanguage.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextTable.h"
#include "TovinPlatform/Defaults/LaunchArguments.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

using Json = nlohmann::json;
using Environment = std::map<std::string, std::string>;

std::string_view chooseWith(const UserDefaults& defaults, const Environment& environment) {
    return InterfaceLanguage::choose(defaults, [&](const char* name) -> std::optional<std::string> {
        if (auto it = environment.find(name); it != environment.end()) {
            return it->second;
        }
        return std::nullopt;
    });
}

TEST(InterfaceLanguageTest, ChoiceFollowsAppleLanguagesThenTheEnvironment) {
    const struct {
        const char* name;
        std::optional<Json> stored;
        std::vector<const char*> arguments;
        Environment environment;
        std::string_view language;
    } cases[] = {
        {"nothing set", std::nullopt, {}, {}, "en"},
        {"stored list", Json::array({"it"}), {}, {{"LANG", "fr_FR.UTF-8"}}, "it"},
        {"stored with a region", Json::array({"es-MX", "fr"}), {}, {}, "es"},
        {"first offered entry wins", Json::array({"de-DE", "pt", "FR-ca"}), {}, {}, "fr"},
        {"nothing offered in the list",
         Json::array({"de", "ja"}),
         {{"LANG", "it_IT.UTF-8"}},
         {},
         "en"},
        {"launch argument", std::nullopt, {"-AppleLanguages", "(fr)"}, {}, "fr"},
        {"argument over stored", Json::array({"it"}), {"-AppleLanguages", "(es)"}, {}, "es"},
        {"empty list", Json::array(), {}, {{"LANG", "it_IT.UTF-8"}}, "it"},
        {"not a list", Json("it"), {}, {{"LANG", "es_ES.UTF-8"}}, "es"},
        {"LC_ALL first", std::nullopt, {}, {{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "it_IT"}}, "fr"},
        {"LC_MESSAGES over LANG",
         std::nullopt,
         {},
         {{"LC_MESSAGES", "es_ES@euro"}, {"LANG", "it_IT"}},
         "es"},
        {"empty LC_ALL skipped", std::nullopt, {}, {{"LC_ALL", ""}, {"LANG", "it"}}, "it"},
        {"C locale", std::nullopt, {}, {{"LC_ALL", "C.UTF-8"}, {"LANG", "it_IT"}}, "en"},
        {"language not offered", std::nullopt, {}, {{"LANG", "de_DE.UTF-8"}}, "en"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"Tovin"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        MemoryUserDefaults defaults(
            parseLaunchArguments(static_cast<int>(argv.size()), argv.data()));
        if (c.stored) {
            defaults.set("AppleLanguages", *c.stored);
        }
        EXPECT_EQ(chooseWith(defaults, c.environment), c.language) << c.name;
    }
}

TEST(InterfaceLanguageTest, LocFallsBackToTheEnglishKey) {
    setInterfaceLanguage("fr");
    EXPECT_EQ(interfaceLanguage(), "fr");
    EXPECT_EQ(loc("Every week"), "Chaque semaine");
    EXPECT_EQ(loc("A text nobody translated"), "A text nobody translated");

    setInterfaceLanguage("de");  // no table: English
    EXPECT_EQ(interfaceLanguage(), "en");
    EXPECT_EQ(loc("Every week"), "Every week");

    setInterfaceLanguage("es");
    EXPECT_EQ(loc("Every week"), "Cada semana");
    setInterfaceLanguage("en");
}

// Every specifier of a key must survive in each translation, in the same order, or the filled
// text would lose or mix up its values.
std::vector<std::string> specifiers(std::string_view text) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() &&
               std::string_view("0123456789.$l").find(text[end]) != std::string_view::npos) {
            ++end;
        }
        found.emplace_back(text.substr(i, end - i + 1));
        i = end;
    }
    return found;
}

TEST(InterfaceLanguageTest, TranslationsKeepTheFormatSpecifiers) {
    std::set<std::string_view> keys;
    for (const TranslationRow& row : shippedTranslations()) {
        EXPECT_TRUE(keys.insert(row.key).second) << "twice: " << row.key;
        for (std::string_view translation : {row.it, row.es, row.fr}) {
            if (!translation.empty()) {
                EXPECT_EQ(specifiers(translation), specifiers(row.key)) << translation;
            }
        }
    }
    EXPECT_EQ(TextTable::of("it").size(), shippedTranslations().size());
    EXPECT_EQ(TextTable::of("en").size(), 0u);
}

TEST(InterfaceLanguageTest, AppLanguagesHashByTheirStoredText) {
    std::unordered_set<AppLanguage> seen(AppLanguage::allCases.begin(),
                                         AppLanguage::allCases.end());
    EXPECT_EQ(seen.size(), AppLanguage::allCases.size());
    EXPECT_TRUE(seen.contains(*AppLanguage::fromRawValue("it")));
    EXPECT_EQ(std::hash<AppLanguage>{}(AppLanguage::fr), std::hash<std::string_view>{}("fr"));
}

TEST(InterfaceLanguageTest, AppLanguageReadsOnlyTheStoredChoice) {
    const struct {
        const char* name;
        std::optional<Json> stored;
        AppLanguage language;
    } cases[] = {
        {"no entry", std::nullopt, AppLanguage::system},
        {"region code, first entry counts", Json::array({"en-GB", "it"}), AppLanguage::en},
        {"another language", Json::array({"pt-BR"}), AppLanguage::system},
        {"empty list", Json::array(), AppLanguage::system},
        {"a text, not a list", Json("it"), AppLanguage::system},
        {"a list with a number", Json::array({"it", 3}), AppLanguage::system},
        {"one character", Json::array({"f"}), AppLanguage::system},
        {"french", Json::array({"fr"}), AppLanguage::fr},
    };
    for (const auto& c : cases) {
        MemoryUserDefaults defaults;
        if (c.stored) {
            defaults.set("AppleLanguages", *c.stored);
        }
        EXPECT_EQ(AppLanguage::current(defaults), c.language) << c.name;
    }

    const char* argv[] = {"Tovin", "-AppleLanguages", "(it)"};
    MemoryUserDefaults withArgument(parseLaunchArguments(3, argv));
    EXPECT_EQ(AppLanguage::current(withArgument), AppLanguage::system);
}

TEST(InterfaceLanguageTest, AppLanguageSavesForTheNextStart) {
    MemoryUserDefaults defaults;
    AppLanguage(AppLanguage::it).save(defaults);
    EXPECT_EQ(defaults.get("AppleLanguages"), Json::array({"it"}));
    EXPECT_EQ(AppLanguage::current(defaults), AppLanguage::it);
    EXPECT_EQ(chooseWith(defaults, {}), "it");

    AppLanguage(AppLanguage::system).save(defaults);
    EXPECT_FALSE(defaults.get("AppleLanguages"));
    EXPECT_EQ(AppLanguage::current(defaults), AppLanguage::system);
}

TEST(InterfaceLanguageTest, AppLanguageLabelsAndRawValues) {
    for (AppLanguage::Value value : AppLanguage::allCases) {
        const AppLanguage language(value);
        EXPECT_EQ(AppLanguage::fromRawValue(language.rawValue()), language);
    }
    EXPECT_FALSE(AppLanguage::fromRawValue("de"));
    EXPECT_FALSE(AppLanguage::fromRawValue("System"));

    setInterfaceLanguage("it");
    EXPECT_EQ(AppLanguage(AppLanguage::system).label(), "Come il sistema");
    EXPECT_EQ(AppLanguage(AppLanguage::es).label(), "Espa\u00F1ol");
    setInterfaceLanguage("en");
    EXPECT_EQ(AppLanguage(AppLanguage::system).label(), "Same as the system");
    EXPECT_EQ(AppLanguage(AppLanguage::es).label(), "Espa\u00F1ol");
}

}  // namespace
}  // namespace tovin
