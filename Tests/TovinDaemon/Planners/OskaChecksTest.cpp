#include "TovinDaemon/Planners/OskaChecks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Support/TempDir.h"
#include "TovinOska/Prompts/Oska.h"

namespace tovin {
namespace {

ScreenSnapshot signInScreen(bool secure) {
    ScreenSnapshot screen;
    screen.context.url = Url::parse("https://mail.example/login");
    screen.context.formFields = {FormField{.label = "E-mail"},
                                 FormField{.label = "Password", .isSecure = secure}};
    return screen;
}

StepRecord recordOf(ComputerAction action, StepOutcome outcome) {
    return StepRecord{.action = std::move(action), .status = "s", .outcome = outcome};
}

TEST(OskaChecksTest, HelpIsAllowedOnASignInFormOrAfterAPerformedStep) {
    const ComputerAction click = ComputerAction::click(ActionTarget{.label = "Go"});
    EXPECT_FALSE(OskaChecks::helpAllowed(signInScreen(false), {}));
    EXPECT_FALSE(OskaChecks::helpAllowed(
        signInScreen(false),
        {recordOf(click, StepOutcome::declined), recordOf(click, StepOutcome::blocked),
         recordOf(click, StepOutcome::failed), recordOf(click, StepOutcome::stopped)}));
    EXPECT_TRUE(
        OskaChecks::helpAllowed(signInScreen(false), {recordOf(click, StepOutcome::performed)}));
    EXPECT_TRUE(OskaChecks::helpAllowed(signInScreen(true), {}));
    EXPECT_EQ(OskaChecks::replyKeys(false).size(), 6U);
    EXPECT_EQ(OskaChecks::replyKeys(true).size(), 10U);
    EXPECT_TRUE(OskaChecks::replyKeys(true).contains("options"));
}

TEST(OskaChecksTest, FilesAreReadBeforeTheyAreTakenAway) {
    using Op = FileOperation;
    const std::string shared = "~/Shared/a.pdf";
    const ComputerAction remove = ComputerAction::file(Op::delete_(shared));
    const ComputerAction read = ComputerAction::file(Op::read(shared));
    struct Case {
        const char* name;
        ComputerAction action;
        std::vector<StepRecord> history;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"a delete before any read", remove, {}, shared},
        {"after a performed read", remove, {recordOf(read, StepOutcome::performed)}, std::nullopt},
        {"a declined read does not count", remove, {recordOf(read, StepOutcome::declined)}, shared},
        {"a failed read does not count", remove, {recordOf(read, StepOutcome::failed)}, shared},
        {"a move out of the downloads",
         ComputerAction::file(Op::move("~/Downloads/a.pdf", "~/Shared/a.pdf")),
         {},
         std::nullopt},
        {"a move of a shared file",
         ComputerAction::file(Op::move(shared, "~/Shared/old/")),
         {},
         shared},
        {"a rename outside the shared folder",
         ComputerAction::file(Op::rename("~/Documents/a.pdf", "~/Documents/b.pdf")),
         {},
         std::nullopt},
        {"a write", ComputerAction::file(Op::write(shared, "x")), {}, std::nullopt},
        {"a copy", ComputerAction::file(Op::copy(shared, "~/Shared/b.pdf")), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OskaChecks::unreadSource(c.action, c.history), c.expected);
    }
}

TEST(OskaChecksTest, SignInDetailsAreTypedOnlyIntoASignInForm) {
    const ComputerAction email = ComputerAction::type(
        "ann@example.com", ActionTarget{.role = "text field", .label = "E-mail"});
    const ComputerAction fill =
        ComputerAction::fill({{ActionTarget{.role = "text field", .label = "Name"}, "Ann"},
                              {ActionTarget{.role = "password text"}, "secret"}});
    EXPECT_TRUE(OskaChecks::typesCredentials(email, signInScreen(true)));
    EXPECT_FALSE(OskaChecks::typesCredentials(email, signInScreen(false)));
    EXPECT_TRUE(OskaChecks::typesCredentials(fill, signInScreen(true)));
    EXPECT_FALSE(OskaChecks::typesCredentials(
        ComputerAction::click(ActionTarget{.role = "password text"}), signInScreen(true)));
    EXPECT_FALSE(OskaChecks::typesCredentials(ComputerAction::type("x"), signInScreen(true)));
}

TEST(OskaChecksTest, BlankPagesAndAddressesInRequests) {
    for (const auto& [page, blank] :
         std::vector<std::pair<std::string, bool>>{{"", true},
                                                   {"about:blank", true},
                                                   {"chrome://newtab/", true},
                                                   {"edge://settings", true},
                                                   {"https://example.com/", false}}) {
        SCOPED_TRACE(page);
        ScreenSnapshot screen;
        screen.context.url = page.empty() ? std::nullopt : Url::parse(page);
        EXPECT_EQ(OskaChecks::isBlank(screen), blank);
    }
    EXPECT_EQ(OskaChecks::address("Check the form (https://forms.example/a?b=1)."),
              Url::parse("https://forms.example/a?b=1"));
    EXPECT_EQ(OskaChecks::address("Open forms.example and sign up"), std::nullopt);
    // Words end at any white space: a no-break space before, an ideographic one after.
    EXPECT_EQ(OskaChecks::address("Apri\u00A0https://forms.example/a\u3000e registrati"),
              Url::parse("https://forms.example/a"));
    EXPECT_EQ(OskaChecks::address("\u2003https://forms.example/b,\u2028"),
              Url::parse("https://forms.example/b"));
}

TEST(OskaChecksTest, KnownSitesAreNamedByTheirLongestMatchingName) {
    const std::vector<std::string> rules{
        "Be brief.",
        "Known sites: Energy portal https://energy.example/; shop A https://shop.example/"};
    struct Case {
        const char* request;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases{
        {"Pay my energy bill", "Energy portal"},
        {"Go shopping for socks", "shop A"},
        {"Open the portal", std::nullopt},
        {"Find a bakery", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const auto site = OskaChecks::knownSite(c.request, rules);
        ASSERT_EQ(site.has_value(), c.name.has_value());
        if (site) {
            EXPECT_EQ(site->name, *c.name);
        }
    }
    EXPECT_EQ(OskaChecks::knownSite("Pay my energy bill", rules)->url,
              *Url::parse("https://energy.example/"));

    const std::vector<std::string> rivals{
        "Known sites: Gas bills https://a.example/; Gas prices https://b.example/; "
        "Gas and power bills https://c.example/"};
    EXPECT_EQ(OskaChecks::knownSite("gas bills", rivals)->name, "Gas and power bills");
    const std::vector<std::string> ties{
        "Known sites: Gas one https://a.example/; Gas two https://b.example/"};
    EXPECT_EQ(OskaChecks::knownSite("gas", ties)->name, "Gas one");
}

TEST(OskaChecksTest, TheDebugLogIsPrivateAndAppendedWhole) {
    const test::TempDir folder;
    const std::string path = (folder / "planner.log").string();
    PackedPrompt prompt;
    prompt.estimatedTokens = 42;
    prompt.messages = {ChatTurn{.role = ChatTurn::Role::system, .content = "rules"},
                       ChatTurn{.role = ChatTurn::Role::user, .content = "screen"}};
    ::unsetenv("TOVIN_DEBUG_PLANNER");
    OskaChecks::debugLog(prompt, "ignored");
    EXPECT_FALSE(std::filesystem::exists(path));

    ::setenv("TOVIN_DEBUG_PLANNER", path.c_str(), 1);
    OskaChecks::debugLog(prompt, "{\"action\":1}");
    OskaChecks::debugLog(PackedPrompt{}, "second");
    ::unsetenv("TOVIN_DEBUG_PLANNER");
    std::stringstream content;
    content << std::ifstream(path).rdbuf();
    EXPECT_EQ(content.str(),
              "=== PROMPT (42 tokens)\nscreen\n=== REPLY\n{\"action\":1}\n\n"
              "=== PROMPT (0 tokens)\n\n=== REPLY\nsecond\n\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

}  // namespace
}  // namespace tovin
