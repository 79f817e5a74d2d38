// The plugins page on screen: its pictures (build/<preset>/screenshots/plugins-*.png, for a
// reviewer to open) and an app added by its address with a sign-in over TLS.
#include "TovinApp/Plugins/PluginsPage.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <future>

#include "PluginsFixture.h"
#include "Support/LoopbackOAuthServer.h"
#include "TovinApp/Plugins/AddAppSheet.h"
#include "TovinApp/Plugins/ConnectAppSheet.h"
#include "TovinApp/Plugins/ImportAppsSheet.h"
#include "TovinApp/Settings/PageHeader.h"
#include "TovinCore/Connectors/ConnectorConfigFile.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Form/SegmentedChoice.h"
#include "TovinUI/Form/SidebarList.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

void settleEvents() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
    }
}

void picture(QWidget& widget, const std::string& name) {
    const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    widget.show();
    settleEvents();
    EXPECT_TRUE(widget.grab().save(folder + QStringLiteral("/plugins-") +
                                   QString::fromStdString(name) + QStringLiteral(".png")))
        << name;
}

TEST(PluginsPageIntegrationTest, EveryPartAndSheetDrawn) {
    testing::qtTestApp(false);
    testing::useFixedAppearance(Appearance{false, false, false});
    test::PluginsFixture fixture;
    fixture.skillFolder(fixture.services.ownSkills / "weekly-report", "weekly-report",
                        "Gathers the week’s numbers into a short report for the team.");
    ConnectorConfig mine;
    mine.name = "my mail";
    mine.command = "mail-server";
    fixture.connector->add(mine);
    fixture.connector->add(AppCatalog::named("stripe")->config());
    std::ofstream(fixture.dir / "claude.json")
        << R"({"mcpServers": {"Notes": {"command": "notes-server", "env": {"TOKEN": "t"}},
               "Files": {"url": "https://files.example.com/mcp"}}})";
    PluginsPage page(fixture.services);
    page.resize(1040, 720);
    for (const PluginsPart part : PluginsParts::allCases) {
        page.model().select(part);
        picture(page, std::string(PluginsParts::id(part)));
    }
    EXPECT_EQ(page.header()->titleLabel()->text().toStdString(), "Skills");

    // A sign-in waiting on its row, and the problem banner.
    page.model().select(PluginsPart::apps);
    CatalogApp notion = *AppCatalog::named("notion");
    notion.setup = CatalogApp::SignIn{"https://127.0.0.1:9/mcp", std::nullopt};
    page.model().connect(notion);
    picture(page, "waiting");
    fixture.settle();
    EXPECT_FALSE(page.banner()->text().isEmpty());
    picture(page, "problem");

    // The search: "Add your own" goes, Clear Search shows.
    page.searchField()->setText("brave");
    EXPECT_TRUE(page.clearSearch()->isVisible());
    picture(page, "search");
    page.clearSearch()->click();
    EXPECT_TRUE(page.searchField()->text().isEmpty());

    // The three sheets.
    const auto sheetPicture = [&](const std::string& name) {
        ASSERT_NE(page.sheet(), nullptr) << name;
        page.sheet()->adjustSize();
        picture(*page.sheet(), name);
        page.sheet()->reject();
        settleEvents();
    };
    page.model().connect(*AppCatalog::named("linear"));
    fixture.settle();
    settleEvents();
    sheetPicture("connect-sheet");
    page.openAddApp();
    static_cast<AddAppSheet*>(page.sheet())->kind()->pick(1);
    static_cast<AddAppSheet*>(page.sheet())->access()->pick(1);
    sheetPicture("add-app-sheet");
    page.openImport();
    sheetPicture("import-sheet");
    EXPECT_EQ(page.model().connecting(), std::nullopt);
}

TEST(PluginsPageIntegrationTest, AnAppAddedByItsAddressSignsInUnderTheNameTypedLast) {
    testing::qtTestApp(false);
    test::LoopbackOAuthServer oauth;
    test::PluginsFixture fixture;
    HttpClient::Options options;
    options.extraTrustedCertificatePem = oauth.certificatePem();
    const HttpClient session(options);
    AppConnector::Services made;
    made.file = fixture.file;
    made.secrets = &fixture.secrets;
    made.session = session;
    made.main = fixture.main;
    // The person's browser, which follows the authorization server's redirect back to the app,
    // once the test has changed the name.
    std::promise<void> renamed;
    std::shared_future<void> ready = renamed.get_future().share();
    made.open = [&, ready](const Url& address, std::stop_token) {
        ready.wait();
        const HttpResponse redirect = session.send(HttpRequest{.url = address.string()});
        ASSERT_EQ(redirect.status, 302);
        HttpClient().send(HttpRequest{.url = *redirect.headers.value("Location")});
    };
    AppConnector connector(std::move(made));
    fixture.services.connector = &connector;

    PluginsPage page(fixture.services);
    page.openAddApp();
    auto* sheet = static_cast<AddAppSheet*>(page.sheet());
    ASSERT_NE(sheet, nullptr);
    sheet->kind()->pick(1);
    sheet->access()->pick(2);
    sheet->nameField()->setText("Tasks Here");
    sheet->addressField()->setText(QString::fromStdString(oauth.url("/mcp")));
    sheet->confirmButton()->click();
    EXPECT_EQ(sheet->confirmButton()->text().toStdString(), "Waiting for sign-in…");
    sheet->nameField()->setText("Tasks There");
    renamed.set_value();
    fixture.settle();
    settleEvents();

    const std::vector<ConnectorConfig> saved = ConnectorConfigFile::load(fixture.file);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "tasks-there");
    EXPECT_EQ(saved[0].url, oauth.url("/mcp"));
    EXPECT_EQ(saved[0].signIn, std::optional(true));
    EXPECT_TRUE(fixture.keychain.exists("Tovin connector tasks-there", "SIGN_IN"));
    EXPECT_FALSE(fixture.keychain.exists("Tovin connector tasks-here", "SIGN_IN"));
    EXPECT_TRUE(page.model().apps() == saved);
}

TEST(PluginsPageIntegrationTest, TheFolderPickerTakesFoldersAndFilesTogether) {
    testing::qtTestApp(false);
    test::PluginsFixture fixture;
    const auto folder = fixture.skillFolder(fixture.dir / "picked" / "report", "report", "Steps");
    std::ofstream(fixture.dir / "picked" / "notes.txt") << "nothing";
    SkillFolderPicker picker(nullptr);
    picker.setDirectory(QString::fromStdString((fixture.dir / "picked").string()));
    picker.show();
    auto* view = picker.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    auto* files = qobject_cast<QFileSystemModel*>(view->model());
    ASSERT_NE(files, nullptr);
    // The folder's listing comes in on the model's own thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QModelIndex report;
    QModelIndex notes;
    while ((!report.isValid() || !notes.isValid()) && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents();
        report = files->index(QString::fromStdString(folder.string()));
        notes =
            files->index(QString::fromStdString((fixture.dir / "picked" / "notes.txt").string()));
    }
    ASSERT_TRUE(report.isValid() && notes.isValid());
    view->selectionModel()->select(report, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(notes, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    picker.accept();
    std::vector<std::filesystem::path> picked = picker.picked();
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked,
              (std::vector<std::filesystem::path>{fixture.dir / "picked" / "notes.txt", folder}));
}

}  // namespace
}  // namespace tovin
