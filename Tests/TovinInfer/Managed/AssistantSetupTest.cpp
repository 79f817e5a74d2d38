#include <gtest/gtest.h>

#include "Support/FakeSecretStore.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinInfer/Managed/MissingAssistant.h"

namespace tovin {
namespace {

TEST(AssistantSetupTest, NamesAndProblemsOverTheThreeModes) {
    const LocalModel catalogued = LocalModels::all().at(0);
    const std::string firstSuggestion =
        OnlineServices::suggestions(OnlineService::openRouter).at(0).id;
    const std::string firstSuggestionName =
        OnlineServices::suggestions(OnlineService::openRouter).at(0).name;

    struct Case {
        std::string label;
        AssistantSettings settings;
        bool keyStored;
        std::string name;
        std::optional<std::string> problem;
    };
    const auto local = [](LocalAssistant::App app, std::string name) {
        AssistantSettings s;
        s.provider = AssistantSettings::Provider::local;
        s.local = LocalAssistant::make(app, std::nullopt, std::move(name));
        return s;
    };
    const auto online = [](OnlineService service, std::string model, std::string url = "") {
        AssistantSettings s;
        s.service = service;
        s.model = std::move(model);
        s.customURL = std::move(url);
        return s;
    };
    const std::vector<Case> cases{
        {"own catalogue model, not downloaded", local(LocalAssistant::App::tovin, catalogued.id),
         false, catalogued.name, "Download " + catalogued.name + ", or choose another assistant."},
        {"own engine, unknown model", local(LocalAssistant::App::tovin, "my-model"), false,
         "my-model", std::nullopt},
        {"advanced", local(LocalAssistant::App::ollama, "llama3"), false, "llama3 in Ollama",
         std::nullopt},
        {"advanced, other server", local(LocalAssistant::App::other, "m"), false, "m in Other",
         std::nullopt},
        {"suggested model without a key", online(OnlineService::openRouter, firstSuggestion), false,
         firstSuggestionName,
         "Add your OpenRouter key, or choose an assistant that runs on this computer."},
        {"vendor and model", online(OnlineService::openRouter, "vendor/some-model"), true,
         "some-model", std::nullopt},
        {"slash at the end", online(OnlineService::openRouter, "vendor/some-model/"), true,
         "some-model", std::nullopt},
        {"no slash", online(OnlineService::openAI, "gpt-x"), true, "gpt-x", std::nullopt},
        {"only a slash", online(OnlineService::openAI, "/"), true, "/", std::nullopt},
        {"custom without an address", online(OnlineService::custom, "m", ""), true, "m",
         "Add the server\u2019s address."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto store = std::make_shared<test::FakeSecretStore>();
        Keychain keychain{store};
        OnlineAssistantKey keys{keychain};
        if (c.keyStored) {
            ASSERT_TRUE(keys.save("sk-1", c.settings.service));
        }
        EXPECT_EQ(displayName(c.settings), c.name);
        EXPECT_EQ(setupProblem(c.settings, keys), c.problem);
    }
    EXPECT_EQ(missingKey(online(OnlineService::openAI, "gpt-x")).message(),
              "Tovin needs an assistant to think with. Add your OpenAI key in Settings \u203a "
              "Assistant, or choose one that runs on this computer.");
}

TEST(AssistantSetupTest, AMissingAssistantThrowsItsProblemFromEveryCall) {
    MissingAssistant engine(AssistantProblem("Set me up"));
    EXPECT_THROW(engine.respond({}, {}, false, 10, {}), AssistantProblem);
    try {
        engine.generateJSON({}, false, 10, {});
        FAIL();
    } catch (const AssistantProblem& problem) {
        EXPECT_EQ(problem.message(), "Set me up");
    }
}

}  // namespace
}  // namespace tovin
