// The mention search over the real file query, in the test's temporary home.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/ManualExecutor.h"
#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinPlatform/Desktop/HomeFileQuery.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MentionSearchHomeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = fs::path(std::getenv("HOME")) / "home";
        fs::create_directories(home_);
    }

    void TearDown() override {
        fs::remove_all(home_);
        fs::remove(fs::path(std::getenv("XDG_DATA_HOME")) / "recently-used.xbel");
    }

    fs::path file(const std::string& relative) {
        const fs::path path = home_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }

    // Types the mention and waits for its query's finish.
    void searchFor(MentionSearch& search, const std::string& text) {
        search.search(MentionSearch::mention(text));
        executor_->advance(MentionSearch::debounce);
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (search.phase().kind == MentionPhase::Kind::searching &&
               std::chrono::steady_clock::now() < until) {
            executor_->runReady();
            std::this_thread::sleep_for(5ms);
        }
        executor_->runReady();
    }

    fs::path home_;
    std::shared_ptr<test::ManualExecutor> executor_ = std::make_shared<test::ManualExecutor>();
};

TEST_F(MentionSearchHomeTest, AnAtAloneOffersTheSixFilesUsedLastNewestFirst) {
    const Date now = Date::now();
    struct Entry {
        std::string path;
        double visitedHoursAgo;
        double modifiedHoursAgo;
    };
    std::vector<Entry> entries;
    for (int i = 1; i <= 8; ++i) {
        entries.push_back(
            {file("Documents/used " + std::to_string(i) + ".txt").string(), i * 2.0, 100.0});
    }
    // The later of visit and change counts: this one was changed most recently of all.
    entries.push_back({file("Documents/changed.txt").string(), 300, 1});
    entries.push_back({file("project/node_modules/pkg/index.js").string(), 0.5, 0.5});
    entries.push_back({file(".config/app/settings.json").string(), 0.5, 0.5});
    entries.push_back({file("Documents/last month.txt").string(), 24 * 30, 24 * 30});
    entries.push_back({(home_ / "gone.txt").string(), 0.5, 0.5});
    entries.push_back({"/etc/hostname", 0.5, 0.5});

    std::string xbel =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
        "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
        "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const Entry& entry : entries) {
        const std::string visited = now.adding(-entry.visitedHoursAgo * 3600).iso8601();
        const std::string modified = now.adding(-entry.modifiedHoursAgo * 3600).iso8601();
        xbel += "<bookmark href=\"" + Url::fromFilePath(entry.path).string() + "\" added=\"" +
                modified + "\" modified=\"" + modified + "\" visited=\"" + visited +
                "\"></bookmark>\n";
    }
    xbel += "</xbel>\n";
    std::ofstream(fs::path(std::getenv("XDG_DATA_HOME")) / "recently-used.xbel") << xbel;

    MentionSearch search(executor_, HomeFileQuery::maker(executor_), home_);
    searchFor(search, "Attach @");
    EXPECT_EQ(search.phase(), MentionPhase::done());
    std::vector<Url> expected{Url::fromFilePath((home_ / "Documents/changed.txt").string())};
    for (int i = 1; i <= 5; ++i) {
        expected.push_back(
            Url::fromFilePath((home_ / ("Documents/used " + std::to_string(i) + ".txt")).string()));
    }
    EXPECT_EQ(search.results(), expected);
}

TEST_F(MentionSearchHomeTest, ANameIsFoundWhateverItsCaseAndAccentsOutsideHiddenAndPackageFolders) {
    const fs::path report = file("Documents/2026/Report2026.pdf");
    file("app/node_modules/report/report.js");
    file(".cache/report.txt");
    file("Documents/.report-draft.txt");
    file("notes.txt");
    fs::create_directories(home_ / "Reports");
    fs::create_symlink(report, home_ / "report-link.pdf");
    fs::create_directory_symlink(home_ / "Documents", home_ / "report docs");

    MentionSearch search(executor_, HomeFileQuery::maker(executor_), home_);
    searchFor(search, "@rÉport");
    EXPECT_EQ(search.phase(), MentionPhase::done());
    EXPECT_EQ(search.results(), std::vector<Url>{Url::fromFilePath(report.string())});

    searchFor(search, "@nothing-is-called-this");
    EXPECT_EQ(search.phase(), MentionPhase::empty("nothing-is-called-this"));
}

TEST_F(MentionSearchHomeTest, EndingTheSearchStopsAWalkUnderWay) {
    for (int i = 0; i < 2000; ++i) {
        file("many/" + std::to_string(i / 100) + "/file " + std::to_string(i) + ".txt");
    }
    {
        MentionSearch search(executor_, HomeFileQuery::maker(executor_), home_);
        search.search("file");
        executor_->advance(MentionSearch::debounce);
        search.search(std::nullopt);
        EXPECT_EQ(search.phase(), MentionPhase::idle());
        search.search("file");
        executor_->advance(MentionSearch::debounce);
    }
    executor_->runReady();
}

}  // namespace
}  // namespace tovin
