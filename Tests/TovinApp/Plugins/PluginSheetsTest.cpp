#include "TovinApp/Plugins/AddAppSheet.h"
#include "TovinApp/Plugins/ConnectAppSheet.h"
#include "TovinApp/Plugins/ImportAppsSheet.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Form/SegmentedChoice.h"
#include "TovinUI/Form/Switch.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

CatalogApp remoteApp(std::optional<std::string> keyHelp) {
    CatalogApp app;
    app.id = "linear";
    app.name = "Linear";
    app.setup = CatalogApp::Remote{"https://mcp.example.com/mcp"};
    app.keyHelp = std::move(keyHelp);
    return app;
}

TEST(ConnectAppSheetTest, TheKeyIsCheckedAndHandedBackTrimmed) {
    const struct {
        std::string typed;
        bool enabled;
        std::string handed;
    } cases[] = {
        {"", false, ""},      {"   \t", false, ""}, {"  sk-1 \n", true, "sk-1"},
        {"a b", true, "a b"}, {"\n\n", true, ""},  // only line breaks: enabled, and hands back
                                                   // nothing
    };
    for (const auto& each : cases) {
        ConnectAppSheetModel model(remoteApp(std::nullopt));
        model.setKey(each.typed);
        EXPECT_EQ(model.canConnect(), each.enabled) << each.typed;
        EXPECT_EQ(model.handedKey(), each.handed) << each.typed;
    }
}

TEST(ConnectAppSheetTest, TheSheetShowsTheLinkOnlyWithKeyHelpAndTheFooterBySetup) {
    testing::qtTestApp();
    std::vector<std::string> handed;
    std::vector<std::string> opened;
    const auto openAddress = [&](std::string_view address) { opened.emplace_back(address); };
    {
        ConnectAppSheet sheet(remoteApp(std::nullopt), {}, openAddress, nullptr);
        sheet.setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_EQ(sheet.link(), nullptr);
        EXPECT_EQ(sheet.section()->rows().size(), 1u);
        EXPECT_EQ(sheet.section()->footerLabel()->text().toStdString(),
                  "Tovin talks to Linear’s own server. The key is kept in your keyring.");
    }
    CatalogApp command = remoteApp("https://example.com/keys");
    command.setup = CatalogApp::Command{"npx", {"-y", "server"}, "LINEAR_KEY", "Node.js"};
    ConnectAppSheet sheet(
        command, [&](const std::string& key) { handed.push_back(key); }, openAddress, nullptr);
    sheet.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(sheet.section()->footerLabel()->text().toStdString(),
              "Needs Node.js on this computer. The key is kept in your keyring.");
    ASSERT_NE(sheet.link(), nullptr);
    sheet.link()->click();
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/keys"});
    EXPECT_EQ(sheet.field()->placeholderText().toStdString(), "Paste the key from Linear");
    sheet.field()->setText("  ");
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    sheet.field()->setText(" key-1\n");
    sheet.confirmButton()->click();
    EXPECT_EQ(handed, std::vector<std::string>{"key-1"});
}

TEST(AddAppSheetTest, TheInputMakesTheEntryAndTheSecrets) {
    using Kind = AddAppSheetModel::Kind;
    using Access = AddAppSheetModel::Access;
    const struct {
        const char* label;
        Kind kind;
        std::string name;
        std::string command;
        std::string address;
        Access access;
        std::string secretName;
        std::string secret;
        bool canAdd;
        ConnectorConfig config;  // when it can add
        AddAppSheetModel::Secrets secrets;
    } cases[] = {
        {"command, several spaces",
         Kind::command,
         " My Mail App ",
         "npx  -y  some-app-server",
         "",
         Access::none,
         "",
         "ignored",
         true,
         ConnectorConfig{"my-mail-app", "npx", {"-y", "some-app-server"}, {}},
         {}},
        {"a name of spaces", Kind::command, "   ", "npx", "", Access::none, "", "", false, {}, {}},
        {"no command", Kind::command, "x", "   ", "", Access::none, "", "", false, {}, {}},
        {"key name, no key",
         Kind::command,
         "x",
         "run",
         "",
         Access::none,
         "API_KEY",
         "",
         false,
         {},
         {}},
        {"key name and key",
         Kind::command,
         "x",
         "run",
         "",
         Access::none,
         " API_KEY ",
         " k ",
         true,
         ConnectorConfig{"x", "run", {}, {"API_KEY"}},
         {{"API_KEY", " k "}}},
        {"key name of spaces",
         Kind::command,
         "x",
         "run",
         "",
         Access::none,
         "  ",
         "k",
         true,
         ConnectorConfig{"x", "run", {}, {}},
         {}},
        {"key name of spaces, no key",
         Kind::command,
         "x",
         "run",
         "",
         Access::none,
         "  ",
         "",
         false,
         {},
         {}},
        {"web, none",
         Kind::web,
         "Web",
         "",
         " https://example.com/assistant ",
         Access::none,
         "",
         "",
         true,
         ConnectorConfig{"web", "", {}, {}, "https://example.com/assistant"},
         {}},
        {"web, http",
         Kind::web,
         "Web",
         "",
         "http://example.com/a",
         Access::none,
         "",
         "",
         false,
         {},
         {}},
        {"web, no address", Kind::web, "Web", "", "example", Access::none, "", "", false, {}, {}},
        {"web, key missing",
         Kind::web,
         "Web",
         "",
         "https://example.com/a",
         Access::key,
         "",
         "",
         false,
         {},
         {}},
        {"web, key",
         Kind::web,
         "Web",
         "",
         "https://example.com/a",
         Access::key,
         "",
         " k ",
         true,
         ConnectorConfig{"web", "", {}, {"API_KEY"}, "https://example.com/a"},
         {{"API_KEY", " k "}}},
    };
    for (const auto& each : cases) {
        std::optional<std::pair<ConnectorConfig, AddAppSheetModel::Secrets>> handed;
        auto model = std::make_shared<AddAppSheetModel>(
            AddAppSheetModel::Services{},
            [&](const ConnectorConfig& config, const AddAppSheetModel::Secrets& secrets) {
                handed.emplace(config, secrets);
            });
        model->kind = each.kind;
        model->name = each.name;
        model->command = each.command;
        model->address = each.address;
        model->access = each.access;
        model->secretName = each.secretName;
        model->secret = each.secret;
        EXPECT_EQ(model->canAdd(), each.canAdd) << each.label;
        EXPECT_EQ(model->add(), each.canAdd) << each.label;
        if (each.canAdd) {
            ASSERT_TRUE(handed) << each.label;
            EXPECT_EQ(handed->first, each.config) << each.label;
            EXPECT_EQ(handed->second, each.secrets) << each.label;
        } else {
            EXPECT_FALSE(handed) << each.label;
        }
    }
}

TEST(AddAppSheetTest, AFailedSignInSaysSoAndTheButtonReadsAddAgain) {
    testing::qtTestApp();
    std::function<void(AddAppSheetModel::SignInResult)> finish;
    AddAppSheetModel::Services services;
    services.signIn = [&](const Url&, std::function<void(AddAppSheetModel::SignInResult)> done) {
        finish = std::move(done);
    };
    services.keepTokens = [](const AppTokens&, const std::string&) { return true; };
    int added = 0;
    AddAppSheet sheet(
        services, [&](const ConnectorConfig&, const AddAppSheetModel::Secrets&) { ++added; },
        nullptr);
    sheet.setAttribute(Qt::WA_DeleteOnClose, false);
    sheet.kind()->pick(1);
    sheet.access()->pick(2);
    sheet.nameField()->setText("Tasks");
    sheet.addressField()->setText("https://example.com/mcp");
    ASSERT_TRUE(sheet.confirmButton()->isEnabled());
    sheet.confirmButton()->click();
    EXPECT_EQ(sheet.confirmButton()->text().toStdString(), "Waiting for sign-in…");
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    ASSERT_TRUE(finish);
    finish({std::nullopt, "The server said no."});
    EXPECT_EQ(sheet.confirmButton()->text().toStdString(), "Add");
    EXPECT_TRUE(sheet.confirmButton()->isEnabled());
    EXPECT_EQ(sheet.model().problem(),
              std::optional<std::string>("Couldn’t sign in: The server said no."));
    EXPECT_EQ(added, 0);
    // Switching kinds keeps what was typed, and the key field is one for both.
    sheet.kind()->pick(0);
    EXPECT_EQ(sheet.addressField()->text().toStdString(), "https://example.com/mcp");
}

TEST(ImportAppsSheetTest, EverythingStartsChosenAndOnlyTheChosenGoInOrder) {
    testing::qtTestApp();
    {
        ImportAppsSheet empty({}, {}, nullptr);
        empty.setAttribute(Qt::WA_DeleteOnClose, false);
        ASSERT_NE(empty.emptyText(), nullptr);
        EXPECT_EQ(empty.emptyText()->text().toStdString(),
                  "No apps found in Claude, Cursor or VS Code.");
        EXPECT_TRUE(empty.toggles().empty());
        EXPECT_FALSE(empty.confirmButton()->isEnabled());
    }
    ConnectorConfig one;
    one.name = "my-notes";
    ConnectorConfig two;
    two.name = "files";
    ConnectorConfig three;
    three.name = "web";
    const std::vector<MCPImport::Found> found{
        {one, {{"API_KEY", "k"}}, "Claude"}, {two, {}, "Cursor"}, {three, {}, "VS Code"}};
    EXPECT_EQ(ImportAppsSheetModel::title(found[0]), "My-notes");
    EXPECT_EQ(ImportAppsSheetModel::detail(found[0]), "From Claude, keys go to your keyring");
    EXPECT_EQ(ImportAppsSheetModel::detail(found[1]), "From Cursor");

    std::vector<MCPImport::Found> handed;
    ImportAppsSheet sheet(
        found, [&](const std::vector<MCPImport::Found>& chosen) { handed = chosen; }, nullptr);
    sheet.setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_EQ(sheet.toggles().size(), 3u);
    for (Switch* toggle : sheet.toggles()) {
        EXPECT_TRUE(toggle->isOn());
        toggle->click();
    }
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    sheet.toggles()[2]->click();
    sheet.toggles()[0]->click();
    sheet.confirmButton()->click();
    EXPECT_EQ(handed, (std::vector<MCPImport::Found>{found[0], found[2]}));
}

}  // namespace
}  // namespace tovin
