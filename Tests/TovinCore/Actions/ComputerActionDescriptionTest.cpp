// The diagnostic description goes to the trace, so what the agent types must never show in it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TovinCore/Actions/ComputerAction.h"

namespace tovin {
namespace {

using testing::HasSubstr;
using testing::Not;

const std::string secret = "hunter2-Pa55";

ActionContext loginPage() {
    return ActionContext{Url::parse("https://bank.example/login"),
                         {{"Email", false, false}, {"Password", false, true}},
                         false};
}

TEST(ComputerActionDescription, NamesTheCaseAndItsPayload) {
    EXPECT_EQ(ComputerAction::scroll(0, 600).description(), "scroll dx 0 dy 600");
    EXPECT_EQ(ComputerAction::key("Escape").description(), "key \"Escape\"");
    EXPECT_EQ(ComputerAction::click(ActionTarget{.role = "button", .label = "Send", .ref = "e4"})
                  .description(),
              "click [button \"Send\" ref \"e4\"]");
    const auto command = ComputerAction::command(CommandRun{"curl https://a.example", true});
    EXPECT_EQ(command.description(), "command \"curl https://a.example\" (network)");
    const auto find = ComputerAction::file(FileOperation::find("~/Shared/A", "tax 2024"));
    EXPECT_EQ(find.description(), "file find \"~/Shared/A\" for \"tax 2024\"");
}

TEST(ComputerActionDescription, ShowsOnlyTheLengthOfTypedText) {
    const auto typed = ComputerAction::type(secret + "\n", ActionTarget{.label = "Password"});
    EXPECT_EQ(typed.description(loginPage()), "type 12 characters into [\"Password\"] then Return");
    // Counted as a person counts: one flag is one character.
    EXPECT_EQ(ComputerAction::type("\U0001F1EE\U0001F1F9!").description(), "type 2 characters");
}

TEST(ComputerActionDescription, HidesFillValuesOfSecureOrUnknownFields) {
    const auto fill = ComputerAction::fill({
        {ActionTarget{.label = "Email"}, "ada@example.com"},
        {ActionTarget{.label = " password "}, secret},
        {ActionTarget{.role = "AXSecureTextField", .label = "Email"}, secret},
        {ActionTarget{.ref = "e9"}, secret},
        {ActionTarget{.label = "PIN"}, secret},
    });
    const auto context = loginPage();
    const std::string withContext = fill.description(context);
    EXPECT_THAT(withContext, HasSubstr("[\"Email\"] = \"ada@example.com\""));
    EXPECT_THAT(withContext, HasSubstr("[\" password \"] = 12 characters"));
    EXPECT_THAT(withContext, Not(HasSubstr(secret)));

    // Without the page's fields nothing tells a password apart, so no value shows.
    const std::string withoutContext = fill.description();
    EXPECT_THAT(withoutContext, Not(HasSubstr("ada@example.com")));
    EXPECT_THAT(withoutContext, Not(HasSubstr(secret)));
}

TEST(ComputerActionDescription, ShowsTheLengthOfWrittenContents) {
    const auto write = ComputerAction::file(FileOperation::write("~/Shared/Task/n.md", secret));
    EXPECT_EQ(write.description(), "file write \"~/Shared/Task/n.md\" (12 characters)");
    const auto document =
        ComputerAction::file(FileOperation::makeDocument("~/Shared/Task/n.docx", secret));
    EXPECT_THAT(document.description(), Not(HasSubstr(secret)));
}

TEST(ComputerActionDescription, MasksSecretNamedConnectorArguments) {
    const auto call = ComputerAction::connector(ConnectorCall{
        "mail", "login",
        R"({"user":"ada","password":"hunter2-Pa55","nested":{"api_key":"k-123456"},"key":"Return"})",
        false});
    const std::string line = call.description();
    EXPECT_THAT(line, Not(HasSubstr(secret)));
    EXPECT_THAT(line, Not(HasSubstr("k-123456")));
    EXPECT_THAT(line, HasSubstr("ada"));
    EXPECT_THAT(line, HasSubstr("Return"));
}

TEST(ComputerActionDescription, StaysOneBoundedLine) {
    const auto command =
        ComputerAction::command(CommandRun{"echo a\necho b" + std::string(500, 'x'), false});
    const std::string line = command.description();
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_LT(line.size(), 260u);
}

}  // namespace
}  // namespace tovin
