#include "TovinApp/Assistant/AssistantPickerModel.h"

#include <set>

#include <gtest/gtest.h>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

using Group = AssistantPickerModel::Group;
using Kind = AssistantPickerModel::GroupKind;
using Row = AssistantPickerModel::Row;
using Provider = AssistantSettings::Provider;
using Reasoning = AssistantSettings::Reasoning;

LocalModel pickerModel(std::string id, std::string name) {
    LocalModel model;
    model.id = std::move(id);
    model.name = std::move(name);
    return model;
}

// The world the picker reads, held by the test: the record, the downloaded ids, the stored keys
// and a catalogue of three models, one of which cannot reason.
struct PickerWorld {
    AssistantSettings assistant = AssistantSettings::defaults();
    std::optional<std::vector<std::string>> onDisk;
    std::set<OnlineService> keys;
    int writes = 0;

    AssistantPickerModel::Services services() {
        AssistantPickerModel::Services made;
        made.get = [this] { return assistant; };
        made.set = [this](const AssistantSettings& changed) {
            assistant = changed;
            ++writes;
        };
        made.observe = [](std::function<void()>) { return std::vector<ObserverList<>::Token>{}; };
        made.onDisk = [this] { return onDisk; };
        made.hasKey = [this](OnlineService service) { return keys.contains(service); };
        made.all = [] {
            return std::vector<LocalModel>{pickerModel("qwen-9b", "Qwen 9B"),
                                           pickerModel("gemma-4b", "Gemma 4B"),
                                           pickerModel("plain-2b", "Plain 2B")};
        };
        made.canThink = [](std::string_view id) -> std::optional<bool> {
            if (id == "plain-2b") {
                return false;
            }
            if (id == "qwen-9b" || id == "gemma-4b") {
                return true;
            }
            return std::nullopt;
        };
        made.displayName = [](const AssistantSettings& a) {
            return a.provider == Provider::local ? a.local.name : a.activeModel();
        };
        return made;
    }
};

std::vector<std::string> pickerTitles(const std::vector<Group>& groups) {
    std::vector<std::string> titles;
    for (const Group& group : groups) {
        titles.push_back(group.title);
    }
    return titles;
}

const Group* pickerGroup(const std::vector<Group>& groups, Kind kind) {
    for (const Group& group : groups) {
        if (group.kind == kind) {
            return &group;
        }
    }
    return nullptr;
}

TEST(AssistantPickerModelTest, TheMenuFollowsTheRecordTheDiskAndTheKeys) {
    const std::vector<Row> levels = {{"automatic", "Automatic", true},
                                     {"off", "Off (fastest)", false},
                                     {"low", "Low", false},
                                     {"medium", "Medium", false},
                                     {"high", "High (most careful)", false}};
    const std::string router = "Online \u00B7 OpenRouter";
    struct Case {
        const char* name;
        std::function<void(PickerWorld&)> set;
        std::vector<std::string> titles;
        std::optional<std::vector<Row>> rows;  // of the group named by `of`
        Kind of = Kind::onThisComputer;
    };
    const Case cases[] = {
        {"no survey yet: no own group", [](PickerWorld&) {}, {""}},
        {"survey with nothing downloaded", [](PickerWorld& w) { w.onDisk.emplace(); }, {""}},
        {"downloaded but out of the catalogue",
         [](PickerWorld& w) { w.onDisk = std::vector<std::string>{"retired-1b"}; },
         {""}},
        {"downloaded in catalogue order, chosen one marked",
         [](PickerWorld& w) {
             w.onDisk = std::vector<std::string>{"gemma-4b", "qwen-9b"};
             w.assistant.provider = Provider::local;
             w.assistant.local = LocalAssistant::make(LocalAssistant::App::tovin, "", "gemma-4b");
         },
         {"On this computer", ""},
         std::vector<Row>{{"qwen-9b", "Qwen 9B", false}, {"gemma-4b", "Gemma 4B", true}}},
        {"a server app with an empty name has no group",
         [](PickerWorld& w) {
             w.assistant.local = LocalAssistant::make(LocalAssistant::App::ollama, "", "");
         },
         {""}},
        {"a server app's model, marked while local",
         [](PickerWorld& w) {
             w.assistant.provider = Provider::local;
             w.assistant.local = LocalAssistant::make(LocalAssistant::App::lmStudio, "", "q:9b");
         },
         {"On LM Studio", ""},
         std::vector<Row>{{"q:9b", "q:9b", true}},
         Kind::server},
        {"no key: no online group, custom included",
         [](PickerWorld& w) { w.assistant.service = OnlineService::custom; },
         {""}},
        {"a key for a service without suggestions and no id: an empty group",
         [](PickerWorld& w) {
             w.assistant.service = OnlineService::custom;
             w.assistant.model = "";
             w.keys = {OnlineService::custom};
         },
         {"Online \u00B7 Other (OpenAI-compatible)", ""},
         std::vector<Row>{},
         Kind::online},
        {"the router's first six, the default marked",
         [](PickerWorld& w) {
             w.assistant.model = "";
             w.keys = {OnlineService::openRouter};
         },
         {router, ""},
         std::vector<Row>{{"anthropic/claude-sonnet-5.5", "Claude Sonnet 5.5", true},
                          {"anthropic/claude-opus-5.5", "Claude Opus 5.5", false},
                          {"openai/gpt-6.1-sol", "GPT-6.1 Sol", false},
                          {"google/gemini-3.1-pro-preview", "Gemini 3.1 Pro", false},
                          {"deepseek/deepseek-v4.1-flash", "DeepSeek V4.1 Flash", false},
                          {"google/gemini-3.8-flash", "Gemini 3.8 Flash", false}},
         Kind::online},
        {"the seventh in use comes first, named by its last piece",
         [](PickerWorld& w) {
             w.assistant.model = "deepseek/deepseek-v4-pro";
             w.keys = {OnlineService::openRouter};
         },
         {router, ""},
         std::vector<Row>{{"deepseek/deepseek-v4-pro", "deepseek-v4-pro", true},
                          {"anthropic/claude-sonnet-5.5", "Claude Sonnet 5.5", false},
                          {"anthropic/claude-opus-5.5", "Claude Opus 5.5", false},
                          {"openai/gpt-6.1-sol", "GPT-6.1 Sol", false},
                          {"google/gemini-3.1-pro-preview", "Gemini 3.1 Pro", false},
                          {"deepseek/deepseek-v4.1-flash", "DeepSeek V4.1 Flash", false},
                          {"google/gemini-3.8-flash", "Gemini 3.8 Flash", false}},
         Kind::online},
        {"an online row is not marked while a local assistant thinks",
         [](PickerWorld& w) {
             w.assistant.provider = Provider::local;
             w.assistant.local = LocalAssistant::make(LocalAssistant::App::tovin, "", "qwen-9b");
             w.keys = {OnlineService::groq};
             w.assistant.service = OnlineService::groq;
             w.assistant.model = "";
         },
         {"Online \u00B7 Groq", ""},
         std::vector<Row>{{"openai/gpt-oss-120b", "GPT-OSS 120B", false},
                          {"qwen/qwen3.8-27b", "Qwen3.8 27B", false}},
         Kind::online},
        {"the levels, the stored one marked", [](PickerWorld&) {}, {""}, levels, Kind::thinking},
        {"an own model that cannot reason hides the levels",
         [](PickerWorld& w) {
             w.assistant.provider = Provider::local;
             w.assistant.local = LocalAssistant::make(LocalAssistant::App::tovin, "", "plain-2b");
             w.assistant.reasoning = Reasoning::high;
         },
         {}},
        {"a name the catalogue lacks can reason",
         [](PickerWorld& w) {
             w.assistant.provider = Provider::local;
             w.assistant.local = LocalAssistant::make(LocalAssistant::App::tovin, "", "mine");
         },
         {""}},
    };
    for (const Case& c : cases) {
        PickerWorld world;
        c.set(world);
        const AssistantPickerModel model(world.services());
        const std::vector<Group> menu = model.menu();
        EXPECT_EQ(pickerTitles(menu), c.titles) << c.name;
        if (c.rows) {
            const Group* group = pickerGroup(menu, c.of);
            ASSERT_NE(group, nullptr) << c.name;
            EXPECT_EQ(group->rows, *c.rows) << c.name;
        }
    }
}

TEST(AssistantPickerModelTest, TheLabelNamesTheAssistantAndShowsTheBrainOnlyWhenItThinks) {
    const struct {
        Provider provider;
        std::string local;
        Reasoning level;
        std::string symbol;
        bool thinks;
    } cases[] = {
        {Provider::online, "", Reasoning::automatic, "globe", false},
        {Provider::online, "", Reasoning::off, "globe", false},
        {Provider::online, "", Reasoning::low, "globe", true},
        {Provider::local, "qwen-9b", Reasoning::medium, "desktopcomputer", true},
        {Provider::local, "plain-2b", Reasoning::high, "desktopcomputer", false},
    };
    for (const auto& c : cases) {
        PickerWorld world;
        world.assistant.provider = c.provider;
        world.assistant.local = LocalAssistant::make(LocalAssistant::App::tovin, "", c.local);
        world.assistant.reasoning = c.level;
        const AssistantPickerModel model(world.services());
        EXPECT_EQ(model.symbol(), c.symbol);
        EXPECT_EQ(model.thinks(), c.thinks) << c.local << caseName(c.level);
        EXPECT_EQ(model.accessibleName(), "Assistant: " + model.label());
    }

    // No key for the online service: no assistant is named.
    PickerWorld world;
    world.assistant.provider = Provider::online;
    const AssistantPickerModel model(world.services());
    EXPECT_EQ(model.label(), "Set up an assistant");
    world.keys.insert(world.assistant.service);
    EXPECT_EQ(model.label(), world.assistant.activeModel());

    // Scripted replies think for every task: the chip names them, with no key stored.
    PickerWorld demo;
    demo.assistant.provider = Provider::online;
    AssistantPickerModel::Services scripted = demo.services();
    scripted.scripted = [] { return true; };
    scripted.displayName = [](const AssistantSettings&) { return std::string("Scripted replies"); };
    EXPECT_EQ(AssistantPickerModel(scripted).label(), "Scripted replies");
}

TEST(AssistantPickerModelTest, PicksWriteOnlyTheirFieldsAndAMarkedRowNothing) {
    PickerWorld world;
    world.onDisk = std::vector<std::string>{"qwen-9b"};
    world.keys = {OnlineService::openRouter};
    world.assistant.local =
        LocalAssistant::make(LocalAssistant::App::ollama, "http://127.0.0.1:9999", "q:1b");
    world.assistant.model = "anthropic/claude-opus-5.5";
    AssistantPickerModel model(world.services());

    model.pick(Kind::onThisComputer, "qwen-9b");
    EXPECT_EQ(world.assistant.provider, Provider::local);
    EXPECT_EQ(world.assistant.local.app, LocalAssistant::App::tovin);
    EXPECT_EQ(world.assistant.local.name, "qwen-9b");
    EXPECT_EQ(world.assistant.local.address, "http://127.0.0.1:9999");
    EXPECT_EQ(world.assistant.model, "anthropic/claude-opus-5.5");

    const int writes = world.writes;
    model.pick(Kind::onThisComputer, "qwen-9b");  // already marked
    EXPECT_EQ(world.writes, writes);

    model.pick(Kind::online, "openai/gpt-6.1-sol");
    EXPECT_EQ(world.assistant.provider, Provider::online);
    EXPECT_EQ(world.assistant.model, "openai/gpt-6.1-sol");
    EXPECT_EQ(world.assistant.service, OnlineService::openRouter);

    model.pick(Kind::thinking, "high");
    EXPECT_EQ(world.assistant.reasoning, Reasoning::high);
    model.pick(Kind::online, "not/offered");
    EXPECT_EQ(world.assistant.model, "openai/gpt-6.1-sol");
}

}  // namespace
}  // namespace tovin
