#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"
#include "TovinApp/Preview/PreviewWindow.h"
#include "TovinApp/Preview/WebEngine.h"
#include "TovinApp/Preview/WebPreview.h"
#include "TovinApp/Preview/WebPreviewSection.h"
#include "TovinApp/Preview/WebPreviews.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using Load = WebPreview::Load;
using Shown = WebPreview::Shown;

TEST(PreviewRulesTest, TheWebViewLoadsOnlyWhatChanged) {
    const Url page = Url::fromFilePath("/tmp/site/index.html");
    const Url other = Url::fromFilePath("/tmp/site/other.html");
    struct Case {
        const char* name;
        std::optional<Shown> loaded;
        Url url;
        int reload;
        bool hasPage;
        Load expected;
    };
    const std::vector<Case> cases{
        {"first showing", std::nullopt, page, 0, false, Load::load},
        {"a redraw", Shown{page, 2}, page, 2, true, Load::none},
        {"a raised count", Shown{page, 2}, page, 3, true, Load::reloadFromOrigin},
        {"a lowered count is a change too", Shown{page, 2}, page, 1, true, Load::reloadFromOrigin},
        {"a raised count without a page loads", Shown{page, 2}, page, 3, false, Load::load},
        {"another page", Shown{page, 2}, other, 2, true, Load::load},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(WebPreview::decide(each.loaded, each.url, each.reload, each.hasPage),
                  each.expected)
            << each.name;
    }
}

TEST(PreviewRulesTest, TheWatchSeesEveryChangeOfTheFilesDateOnce) {
    test::TempDir folder;
    const fs::path file = folder / "page.html";
    std::ofstream(file) << "one";
    const auto start = fs::last_write_time(file);
    PageWatch watch(file);
    EXPECT_FALSE(watch.poll());  // the first reading is no change

    fs::last_write_time(file, start + std::chrono::seconds(5));
    EXPECT_TRUE(watch.poll());
    EXPECT_FALSE(watch.poll());
    fs::remove(file);
    EXPECT_TRUE(watch.poll());  // gone
    EXPECT_FALSE(watch.poll());
    std::ofstream(file) << "back";
    EXPECT_TRUE(watch.poll());  // back again
    EXPECT_EQ(watch.version(), 3);
    EXPECT_FALSE(PageWatch::modified(folder / "never.html"));
}

TEST(PreviewRulesTest, TheWindowShowsAPageAFileOrThatNothingIsThere) {
    test::TempDir folder;
    for (const char* name : {"REPORT.HTML", "old.htm", "page.xhtml", "bill.pdf"}) {
        std::ofstream(folder / name) << "x";
    }
    fs::create_directory(folder / "charts");
    const auto file = [&](const char* name) { return Url::fromFilePath((folder / name).string()); };
    using Content = PreviewWindow::Content;
    struct Case {
        const char* name;
        std::optional<Url> url;
        Content expected;
    };
    const std::vector<Case> cases{
        {"capitals", file("REPORT.HTML"), Content::web},
        {"htm", file("old.htm"), Content::web},
        {"xhtml", file("page.xhtml"), Content::quickLook},
        {"pdf", file("bill.pdf"), Content::quickLook},
        {"a folder", file("charts"), Content::quickLook},
        {"gone", file("gone.html"), Content::missing},
        {"a web address", Url::parse("https://example.com/index.html"), Content::missing},
        {"nothing", std::nullopt, Content::missing},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(PreviewWindow::contentFor(each.url), each.expected) << each.name;
    }
}

// An install without the engine's library still previews a page: as the file it is in the
// window, and not at all under a finished task.
TEST(PreviewRulesTest, WithoutTheEngineAPageShowsInTheQuickLook) {
    testing::qtTestApp();
    test::TempDir folder;
    WebEngine::useLibrary(folder / "libtovin-web-engine.so");
    const fs::path page = folder / "report.html";
    std::ofstream(page) << "<p>Quarterly report</p>";

    PreviewWindow window(Url::fromFilePath(page.string()));
    EXPECT_EQ(window.content(), PreviewWindow::Content::quickLook);
    EXPECT_NE(window.quickLook(), nullptr);
    EXPECT_EQ(window.webPreview(), nullptr);
    const TovinApp::Previews previews = webPreviews();
    EXPECT_EQ(previews.section(Url::fromFilePath(page.string()), 0,
                               std::make_shared<test::ManualExecutor>()),
              nullptr);
}

}  // namespace
}  // namespace tovin
