#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Recipes/RecipeRecorder.h"
#include "TovinDaemon/Recipes/RecipeStore.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

ActionTarget at(std::string role, std::string label, double x, double y) {
    return ActionTarget{.role = std::move(role), .label = std::move(label), .x = x, .y = y};
}

ScreenElement element(std::string role, std::string label, double x, double y) {
    ScreenElement made;
    made.role = std::move(role);
    made.label = std::move(label);
    made.x = x;
    made.y = y;
    return made;
}

RecipeStep clickStep(std::string label) {
    return RecipeStep{.action = ComputerAction::click(at("push button", std::move(label), 1, 2)),
                      .status = "Clicking"};
}

RecipeStep signInStep() {
    return RecipeStep{.signIn = true, .status = "Signing in"};
}

TEST(RecipeStoreTest, KeysAreTheRequestsWordsCutTo120Characters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Hello,   World!", "hello-world"},
        {"Résumé 2024/25", "résumé-2024-25"},
        {"Download my March invoices!", "download-my-march-invoices"},
        {"download my  march invoices", "download-my-march-invoices"},
        {std::string(200, 'a'), std::string(120, 'a')},
        {"Ünïcode ÄÖ 🙂 ok", "ünïcode-äö-ok"},
        {"!!!", ""},
    };
    for (const auto& [request, key] : cases) {
        EXPECT_EQ(RecipeStore::key(request), key) << request;
    }
}

class RecipeStoreDatabaseTest : public ::testing::Test {
  protected:
    std::size_t rows() { return database->query("SELECT key FROM recipes").size(); }
    void putBody(const std::string& request, const std::string& body) {
        database->execute("INSERT INTO recipes (key, body) VALUES (?, ?)",
                          {Database::Value::text(RecipeStore::key(request)),
                           Database::Value::blob(Bytes(body.begin(), body.end()))});
    }

    std::shared_ptr<Database> database = Database::inMemory();
    RecipeStore store{database};
};

TEST_F(RecipeStoreDatabaseTest, SavesAndFindsRepeatableRecipesOnly) {
    const Recipe recipe{"Download my March invoices!",
                        {clickStep("Invoices"), signInStep()},
                        "Saved 3 invoices",
                        Date(760000000.25)};
    store.save(recipe);
    EXPECT_EQ(store.recipe("download my  march invoices"), recipe);

    Recipe withSelect = recipe;
    withSelect.request = "Pick a country";
    withSelect.steps.push_back(
        {.action = ComputerAction::select(at("combo box", "Country", 1, 1), "Italy")});
    EXPECT_NO_THROW(store.save(withSelect));
    EXPECT_NO_THROW(store.save(Recipe{"Empty", {}, "", Date()}));
    EXPECT_EQ(rows(), 1u);

    Recipe again = recipe;
    again.request = "DOWNLOAD my March invoices";
    again.summary = "Saved 4 invoices";
    store.save(again);
    EXPECT_EQ(rows(), 1u);
    EXPECT_EQ(store.recipe("Download my March invoices!"), again);
}

TEST_F(RecipeStoreDatabaseTest, DropsStoredRecipesThatCannotBeRepeatedButKeepsUnreadableOnes) {
    const Recipe unrepeatable{"Tidy up", {{.status = "Waiting for nothing"}}, "Done", Date(1)};
    putBody("Tidy up", encodeJsonText(unrepeatable));
    EXPECT_EQ(store.recipe("Tidy up"), std::nullopt);
    EXPECT_EQ(rows(), 0u);

    putBody("Broken", R"({"request":"Broken","steps":[{"status":"x"}]})");
    EXPECT_EQ(store.recipe("Broken"), std::nullopt);
    EXPECT_EQ(store.recipe("Broken"), std::nullopt);
    EXPECT_EQ(rows(), 1u);
}

TEST_F(RecipeStoreDatabaseTest, LongRequestsThatShareTheirKeyDoNotReplayEachOther) {
    const std::string common(130, 'a');
    const Recipe first{common + " first", {clickStep("One")}, "Done", Date(1)};
    store.save(first);
    EXPECT_EQ(RecipeStore::key(common + " second"), RecipeStore::key(first.request));
    EXPECT_EQ(store.recipe(common + " second"), std::nullopt);
    EXPECT_EQ(store.recipe(common + " FIRST!"), first);
    EXPECT_EQ(rows(), 1u);
}

TEST(RecipeStoreWithoutDatabaseTest, FindsNothingAndKeepsNothing) {
    RecipeStore store(nullptr);
    EXPECT_NO_THROW(store.save(Recipe{"A", {clickStep("B")}, "C", Date()}));
    EXPECT_EQ(store.recipe("A"), std::nullopt);
    EXPECT_NO_THROW(store.forget("A"));
}

TEST(RecipeRecorderTest, NotesWhereTheTargetSat) {
    ScreenSnapshot screen;
    screen.elements = {
        element("heading", "Basket", 0, 0),    element("push button", "Add", 10, 10),
        element("text", "Milk", 0, 20),        element("link", "Details", 5, 20),
        element("push button", "Add", 10, 20), element("push button", "Add", 10, 30),
    };
    const auto clickSecond = ComputerAction::click(at("push button", "Add", 10, 20));
    const auto recorded = RecipeRecorder::step(clickSecond, "Adding milk", screen);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->ordinal, 1);
    EXPECT_EQ(recorded->near, "Milk");
    EXPECT_EQ(recorded->status, "Adding milk");
    EXPECT_EQ(recorded->action, clickSecond);

    const Json json = encodeJson(*recorded);
    EXPECT_EQ(json, Json::parse(R"({"action":{"click":{"_0":{"role":"push button","label":"Add",
        "x":10.0,"y":20.0}}},"signIn":false,"status":"Adding milk","near":"Milk","ordinal":1})"));

    const std::vector<ComputerAction> anchorless = {
        ComputerAction::click(ActionTarget{.role = "push button", .label = "Add"}),
        ComputerAction::click(at("push button", "Add", 99, 99)),
        ComputerAction::type("hello"),
        ComputerAction::fill({{at("entry", "Name", 0, 0), "Ann"}}),
        ComputerAction::select(at("combo box", "Size", 0, 0), "L"),
        ComputerAction::key("Return"),
        ComputerAction::scroll(0, 100),
        ComputerAction::wait(1),
    };
    for (const ComputerAction& action : anchorless) {
        const auto step = RecipeRecorder::step(action, "s", screen);
        ASSERT_TRUE(step) << action.description();
        EXPECT_EQ(step->near, std::nullopt) << action.description();
        EXPECT_EQ(step->ordinal, 0) << action.description();
    }
}

TEST(RecipeRecorderTest, NeverRecordsWhatMayBeASecret) {
    ScreenSnapshot signIn;
    signIn.context.formFields = {{"Email", true, false}, {"Passcode", false, true}};
    ScreenSnapshot plain;
    plain.context.formFields = {{"Email", true, false}};
    // A card form: the number's field known by the page as a card's, whatever it is called.
    ScreenSnapshot card;
    card.context.formFields = {
        FormField{.label = "Name on card"},
        FormField{.label = "Number", .isFocused = true, .isCard = true, .ref = "p:4"}};
    struct Case {
        ComputerAction action;
        const ScreenSnapshot* screen;
        bool secret;
    };
    const std::vector<Case> cases = {
        {ComputerAction::type("hunter2", at("password text", "Password", 1, 1)), &plain, true},
        {ComputerAction::type("hunter2", at("entry", "Passcode", 1, 1)), &signIn, true},
        {ComputerAction::fill(
             {{at("entry", "Email", 0, 0), "a@b.c"}, {at("entry", "Passcode", 0, 0), "hunter2"}}),
         &signIn, true},
        {ComputerAction::fill({{at("password text", "PIN", 0, 0), "1234"}}), &plain, true},
        {ComputerAction::type("hunter2\n"), &signIn, true},  // where the focus is: maybe there
        {ComputerAction::type("a@b.c", at("entry", "Email", 1, 1)), &signIn, false},
        {ComputerAction::type("hello"), &plain, false},
        {ComputerAction::fill({{at("entry", "Email", 0, 0), "a@b.c"}}), &signIn, false},
        {ComputerAction::type("4111 1111 1111 1111", at("entry", "Number", 0, 0)), &card, true},
        {ComputerAction::type("4111", ActionTarget{.role = "entry", .label = "Card", .ref = "p:4"}),
         &card, true},
        {ComputerAction::type("4111"), &card, true},  // the focus is in the card's field
        {ComputerAction::type("Anna", at("entry", "Name on card", 0, 0)), &card, false},
    };
    for (const auto& [action, screen, secret] : cases) {
        EXPECT_EQ(RecipeRecorder::typesSecret(action, *screen), secret) << action.description();
        EXPECT_EQ(RecipeRecorder::step(action, "s", *screen).has_value(), !secret)
            << action.description();
    }
}

}  // namespace
}  // namespace tovin
