#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/Fixtures.h"
#include "Support/TempDir.h"
#include "TovinInfer/Engine/MockEngine.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {
namespace {

using nlohmann::json;

void writeFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<ChatTurn> stepRequest(const std::string& task, const std::string& screen) {
    return {{ChatTurn::Role::system, "You act on the screen."},
            {ChatTurn::Role::user, "Plan: 1. Look\nTask: " + task + "\nScreen:\n" + screen}};
}

std::vector<ChatTurn> planRequest(const std::string& task) {
    return {{ChatTurn::Role::system, "You plan computer chores for a person."},
            {ChatTurn::Role::user, "Task: " + task}};
}

std::string ask(MockEngine& engine, const std::vector<ChatTurn>& turns) {
    return engine.generate(turns, false, 100, {});
}

TEST(MockEngineTest, LoadsJsonFilesInPathOrder) {
    test::TempDir folder;
    writeFile(folder / "b.json", R"({"match":"bee","steps":[]})");
    writeFile(folder / "a.json", R"({"match":"ant","steps":[],"plan":["x"]})");
    writeFile(folder / "X.JSON", R"({"match":"upper","steps":[]})");
    writeFile(folder / "notes.txt", "not a script");
    MockEngine engine(folder.path());
    ASSERT_EQ(engine.scripts().size(), 2u);
    EXPECT_EQ(engine.scripts()[0].match, "ant");
    EXPECT_EQ(engine.scripts()[1].match, "bee");

    EXPECT_THROW(MockEngine(folder / "missing"), std::filesystem::filesystem_error);
    for (const char* bad : {R"({"steps":[]})", R"({"match":"x"})", R"({"match":1,"steps":[]})",
                            R"({"match":"x","steps":[1]})", "{"}) {
        test::TempDir broken;
        writeFile(broken / "s.json", bad);
        EXPECT_THROW(MockEngine{broken.path()}, DecodingError) << bad;
    }
}

TEST(MockEngineTest, ReplaysStepsOfTheMatchingTask) {
    test::TempDir folder;
    writeFile(
        folder / "s.json",
        R"({"match":"Invoice","plan":["Open it","Save it"],"steps":["{\"a\":1}","{\"b\":2}"]})");
    MockEngine engine(folder.path());
    EXPECT_EQ(ask(engine, planRequest("Get the INVOICES")), R"({"plan":["Open it","Save it"]})");
    EXPECT_EQ(ask(engine, stepRequest("Get the INVOICES", "")), R"({"a":1})");
    EXPECT_EQ(ask(engine, stepRequest("Get the INVOICES", "")), R"({"b":2})");
    EXPECT_EQ(ask(engine, stepRequest("Get the INVOICES", "")), R"({"fail":"Mock script ended"})");
    EXPECT_EQ(ask(engine, stepRequest("Get the INVOICES", "")), R"({"fail":"Mock script ended"})");
    // Only the task line counts, not the rest of the turn.
    EXPECT_EQ(ask(engine, stepRequest("Water the plants", "[0] link \"Invoice\"")),
              R"({"fail":"No mock script for this task"})");
    engine.reset();
    EXPECT_EQ(ask(engine, stepRequest("invoice", "")), R"({"a":1})");
    EXPECT_EQ(MockEngine::task("no task line"), "no task line");
    EXPECT_EQ(engine.scriptFor("Get the INVOICES"), &engine.scripts().front());
    EXPECT_EQ(engine.scriptFor("Water the plants"), nullptr);
}

TEST(MockEngineTest, FillsPlaceholdersFromTheScreen) {
    const std::string screen = "[3] text \"Inbox\"\n[4]* button \"Send message\"\n";
    struct Case {
        const char* reply;
        const char* filled;
    };
    const Case cases[] = {
        {R"({"click":"{{find:Send}}"})", R"({"click":"Send message"})"},
        {R"({"click":"{{find:Reply}}"})", R"({"click":"Reply"})"},
        {R"(["{{find:Inbox}}","{{find:Send}}"])", R"(["Inbox","Send message"])"},
        {R"({"click":"{{find:Say "hi"}}"})", R"({"click":"Say 'hi'"})"},
        {R"({"click":"{{find:Send}"})", R"({"click":"{{find:Send}"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MockEngine::fill(c.reply, screen), c.filled) << c.reply;
    }
}

TEST(MockEngineTest, OddTextStaysValidJson) {
    test::TempDir folder;
    writeFile(folder / "s.json",
              R"({"match":"files","plan":["Open C:\\Temp","Say \"hi\""],
                  "steps":["{\"click\":\"{{find:Folder}}\"}"]})");
    MockEngine engine(folder.path());
    json plan = json::parse(ask(engine, planRequest("sort files")));
    EXPECT_EQ(plan["plan"], json::parse(R"(["Open C:\\Temp","Say \"hi\""])"));
    json step =
        json::parse(ask(engine, stepRequest("sort files", "[1] button \"Folder C:\\x\ty\"")));
    EXPECT_EQ(step["click"], "Folder C:\\x\ty");
}

TEST(MockEngineTest, ExampleScriptsReplayAsValidJson) {
    MockEngine engine(test::fixturePath("../Examples/mock-scripts"));
    ASSERT_EQ(engine.scripts().size(), 5u);
    const std::string screen =
        "[0] link \"Download the September 2026 bill (PDF)\"\n[1] button \"Reply\"\n"
        "[2] field \"Message\"\n[3] text \"Now € 349.00\"\n";
    for (const auto& script : engine.scripts()) {
        const std::string task = "Please do the " + script.match + " thing";
        json plan = json::parse(ask(engine, planRequest(task)));
        EXPECT_EQ(plan["plan"].size(), script.plan->size());
        for (std::size_t i = 0; i <= script.steps.size(); ++i) {
            std::string reply = ask(engine, stepRequest(task, screen));
            EXPECT_TRUE(json::accept(reply)) << reply;
            EXPECT_EQ(reply.find("{{find:"), std::string::npos) << reply;
        }
    }
}

}  // namespace
}  // namespace tovin
