#include "TovinComputer/Browser/FastBrowser.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "Support/Chromium.h"
#include "Support/Fixtures.h"
#include "Support/JumpingClock.h"
#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;
using Kind = BrowseControl::Kind;

// One browser for the whole program; each test reads its own new page.
class FastBrowserIntegrationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir();
        chromium_ = new test::Chromium(folder_->path());
    }
    static void TearDownTestSuite() {
        delete chromium_;
        delete folder_;
    }

    FastBrowserIntegrationTest() {
        for (const char* name :
             {"Form", "Actions", "Target", "Many", "Calendar", "Clock", "Slow"}) {
            server_.reply(
                "GET", std::string("/") + name + ".html",
                LoopbackReplyHtml(test::fixture(std::string("Support/Pages/") + name + ".html")));
        }
        server_.reply("GET", "/submitted",
                      LoopbackReplyHtml("<!doctype html><title>Submitted</title><p>Thanks</p>"));
        server_.reply("GET", "/stall.png", test::LoopbackReply::stallAfter("\x89PNG"));
        target_ = chromium_->openPage();
    }
    ~FastBrowserIntegrationTest() override {
        if (browser_) {
            browser_->close();
        }
        chromium_->closePage(target_);
    }

    static test::LoopbackReply LoopbackReplyHtml(std::string body) {
        test::LoopbackReply reply = test::LoopbackReply::text(std::move(body));
        reply.contentType = "text/html; charset=utf-8";
        return reply;
    }

    FastBrowser& open(const std::string& page, Clock& clock = SystemClock::shared()) {
        browser_ = FastBrowser::attach(chromium_->endpoint(), target_, {}, clock);
        browser_->navigate(*Url::parse(server_.url("/" + page)), {});
        return *browser_;
    }

    // Reads until `done` holds (the page reacts to input on its own time), at most 10 s.
    BrowsePage observeUntil(const std::function<bool(const BrowsePage&)>& done) {
        BrowsePage page;
        for (int i = 0; i < 200; ++i) {
            page = browser_->observe({});
            if (done(page)) {
                return page;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the page never got there: " << page.url << " " << page.title;
        return page;
    }

    static const BrowseControl* find(const BrowsePage& page, Kind kind, const std::string& label) {
        for (const auto& control : page.controls) {
            if (control.kind == kind && control.label == label) {
                return &control;
            }
        }
        ADD_FAILURE() << "no control " << label;
        return nullptr;
    }

    static std::vector<std::string> labels(const BrowsePage& page, Kind kind) {
        std::vector<std::string> out;
        for (const auto& control : page.controls) {
            if (control.kind == kind) {
                out.push_back(control.label);
            }
        }
        return out;
    }

    template <class F>
    static BrowseError::Kind browseErrorOf(F&& action) {
        try {
            action();
        } catch (const BrowseError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "no BrowseError";
        return BrowseError::Kind::chromeUnavailable;
    }

    static inline test::TempDir* folder_ = nullptr;
    static inline test::Chromium* chromium_ = nullptr;
    test::LoopbackServer server_;
    std::string target_;
    std::unique_ptr<FastBrowser> browser_;
};

TEST_F(FastBrowserIntegrationTest, ReadsFieldsListsAndKeepsPasswordsOut) {
    BrowsePage page = open("Form.html").observe({});
    EXPECT_EQ(page.title, "Form");

    const BrowseControl* fill = find(page, Kind::fill, "Name");
    const BrowseControl* openName = find(page, Kind::click, "Open Name");
    ASSERT_TRUE(fill && openName);
    EXPECT_EQ(fill->node, openName->node);
    EXPECT_EQ(fill->role, "textbox");

    EXPECT_EQ(labels(page, Kind::select),
              (std::vector<std::string>{"Size → Small", "Size → Large", "Size → Tiny"}));
    for (const auto& control : page.controls) {
        if (control.kind == Kind::select) {
            EXPECT_EQ(control.current, "Medium");
            EXPECT_EQ(control.role, "combobox");
        }
        EXPECT_NE(control.label, "Password");
        EXPECT_NE(control.role == "", control.node.has_value());
    }
    // A read-only field is a click only.
    EXPECT_TRUE(find(page, Kind::click, "Fixed"));
    EXPECT_TRUE(labels(page, Kind::fill) == std::vector<std::string>{"Name"});

    std::vector<FormField> secure;
    for (const auto& field : page.fields) {
        if (field.isSecure) {
            secure.push_back(field);
        }
    }
    EXPECT_EQ(secure, (std::vector<FormField>{{"Password", true, true}}));
    EXPECT_TRUE(page.hasSignIn());

    std::string everything = page.url + page.title + page.text + page.marker + page.fingerprint;
    for (const auto& control : page.controls) {
        everything += control.label + control.value + control.current.value_or("");
    }
    for (const auto& [node, guard] : page.guards) {
        everything += guard;
    }
    EXPECT_EQ(everything.find("s3cret"), std::string::npos);

    // An unchanged page reads the same.
    BrowsePage again = browser_->observe({});
    EXPECT_EQ(again.fingerprint, page.fingerprint);
    EXPECT_EQ(again.marker, page.marker);
    EXPECT_EQ(again.guards, page.guards);
}

TEST_F(FastBrowserIntegrationTest, DialogsNeverBlockAndAreReportedOnce) {
    FastBrowser& browser = open("Form.html");
    BrowsePage page = browser.observe({});
    browser.perform(*find(page, Kind::click, "Alert"), page, std::nullopt, {});
    // A whole-page check between the alert and the next reading leaves its message alone.
    browser.isFresh(page, nullptr, {});
    BrowsePage after = browser.observe({});
    EXPECT_EQ(after.dialog, "Saved!");
    EXPECT_FALSE(browser.observe({}).dialog);

    browser.perform(*find(after, Kind::click, "Confirm"), after, std::nullopt, {});
    EXPECT_EQ(browser.observe({}).title, "confirm:false");
    BrowsePage confirmed = browser.observe({});
    browser.perform(*find(confirmed, Kind::click, "Prompt"), confirmed, std::nullopt, {});
    BrowsePage prompted = browser.observe({});
    EXPECT_EQ(prompted.title, "prompt:null");
    EXPECT_EQ(prompted.dialog, "Name?");
}

TEST_F(FastBrowserIntegrationTest, ListsTheFirstTwoHundredControlsThenTheFixedOnes) {
    BrowsePage page = open("Many.html").observe({});
    ASSERT_GE(page.controls.size(), 203u);
    EXPECT_EQ(page.controls[0].label, "B1");
    EXPECT_EQ(page.controls[0].id, "e1");
    EXPECT_EQ(page.controls[199].label, "B200");
    EXPECT_EQ(page.controls[199].id, "e200");
    std::vector<std::string> fixed;
    for (std::size_t i = 200; i < page.controls.size(); ++i) {
        fixed.push_back(page.controls[i].id);
    }
    EXPECT_EQ(fixed, (std::vector<std::string>{"scroll_down", "escape", "back", "wait"}));
    EXPECT_EQ(page.controls[200].delta, 560);
    // Guards cover every listed element, those past the cut too.
    EXPECT_EQ(page.guards.size(), 250u);
}

TEST_F(FastBrowserIntegrationTest, LabelsDaysOfATwoMonthPickerWithTheirDates) {
    BrowsePage page = open("Calendar.html").observe({});
    std::vector<std::string> days;
    for (const auto& control : page.controls) {
        if (control.role == "gridcell") {
            days.push_back(control.label);
        }
    }
    EXPECT_EQ(days, (std::vector<std::string>{"4 (2026-03-04)", "5 (2026-03-05)", "4 (April 2026)",
                                              "5 (April 2026)"}));
}

TEST_F(FastBrowserIntegrationTest, RefusesACoveredButtonWithoutTouchingThePage) {
    FastBrowser& browser = open("Actions.html");
    BrowsePage page = browser.observe({});
    EXPECT_EQ(browseErrorOf([&] {
                  browser.perform(*find(page, Kind::click, "Covered"), page, std::nullopt, {});
              }),
              BrowseError::Kind::stale);
    EXPECT_EQ(browser.observe({}).title, "Actions");
}

TEST_F(FastBrowserIntegrationTest, FollowsANewTabLinkInTheSameTab) {
    FastBrowser& browser = open("Actions.html");
    BrowsePage page = browser.observe({});
    browser.perform(*find(page, Kind::click, "Open target"), page, std::nullopt, {});
    BrowsePage target = observeUntil([](const BrowsePage& p) { return p.title == "Target"; });
    EXPECT_TRUE(target.url.ends_with("/Target.html"));
}

// The reading after a link's click is of the page it leads to, however long that page takes to
// start coming; a link the browser drops (answered with nothing) leaves the page as it was.
TEST_F(FastBrowserIntegrationTest, TheReadingAfterALinksClickWaitsForThePageItLeadsTo) {
    server_.reply("GET", "/Links.html",
                  LoopbackReplyHtml("<!doctype html><title>Links</title>"
                                    "<p><a href=\"/Late.html\">Late page</a></p>"
                                    "<p><a href=\"/nothing\">Nothing</a></p>"));
    server_.on("GET", "/Late.html", [](const test::LoopbackRequest&) {
        std::this_thread::sleep_for(700ms);
        return LoopbackReplyHtml("<!doctype html><title>Late</title><p>Here at last</p>");
    });
    server_.reply("GET", "/nothing", test::LoopbackReply::text("", 204));
    FastBrowser& browser = open("Links.html");
    BrowsePage page = browser.observe({});
    browser.perform(*find(page, Kind::click, "Late page"), page, std::nullopt, {});
    EXPECT_EQ(browser.observe({}).title, "Late");

    browser.navigate(*Url::parse(server_.url("/Links.html")), {});
    page = browser.observe({});
    browser.perform(*find(page, Kind::click, "Nothing"), page, std::nullopt, {});
    EXPECT_EQ(browser.observe({}).title, "Links");
}

TEST_F(FastBrowserIntegrationTest, FillReplacesTheText) {
    FastBrowser& browser = open("Actions.html");
    BrowsePage page = browser.observe({});
    const BrowseControl* query = find(page, Kind::fill, "Query");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->value, "old text");
    browser.perform(*query, page, "new words", {});
    EXPECT_EQ(find(browser.observe({}), Kind::fill, "Query")->value, "new words");
}

TEST_F(FastBrowserIntegrationTest, SelectsOptionsAndRefusesDisabledOnes) {
    FastBrowser& browser = open("Form.html");
    BrowsePage page = browser.observe({});
    BrowseControl disabled = *find(page, Kind::select, "Size → Large");
    disabled.option = "xl";
    EXPECT_EQ(browseErrorOf([&] { browser.perform(disabled, page, std::nullopt, {}); }),
              BrowseError::Kind::unconfirmed);

    browser.perform(*find(page, Kind::select, "Size → Large"), page, std::nullopt, {});
    BrowsePage after = browser.observe({});
    EXPECT_EQ(labels(after, Kind::select),
              (std::vector<std::string>{"Size → Small", "Size → Medium", "Size → Tiny"}));
    EXPECT_EQ(find(after, Kind::select, "Size → Small")->current, "Large");

    EXPECT_TRUE(browser.pick("tiny", "size", {}));
    EXPECT_FALSE(browser.pick("Extra large", "Size", {}));
    EXPECT_EQ(find(browser.observe({}), Kind::select, "Size → Small")->current, "Tiny");
}

TEST_F(FastBrowserIntegrationTest, EnterSubmitsTheForm) {
    FastBrowser& browser = open("Form.html");
    BrowsePage page = browser.observe({});
    browser.perform(*find(page, Kind::fill, "Name"), page, "Ada", {});
    EXPECT_EQ(browseErrorOf([&] { browser.press("Enter", {}); }), BrowseError::Kind::noBrowser);
    browser.press("enter", {});
    BrowsePage submitted = observeUntil([](const BrowsePage& p) { return p.title == "Submitted"; });
    EXPECT_NE(submitted.url.find("name=Ada"), std::string::npos);
}

TEST_F(FastBrowserIntegrationTest, GuardsIgnoreUnrelatedChangesButNotTyping) {
    FastBrowser& browser = open("Clock.html");
    BrowsePage page = browser.observe({});
    const BrowseControl* other = find(page, Kind::click, "Other");
    ASSERT_TRUE(other);
    // The clock ticks every 30 ms: the whole page soon differs, the button does not.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(browser.isFresh(page, nullptr, {}));
    EXPECT_TRUE(browser.isFresh(page, other, {}));

    browser.perform(*find(page, Kind::click, "Open Typed"), page, std::nullopt, {});
    browser.press("space", {});
    EXPECT_FALSE(browser.isFresh(page, other, {}));
}

TEST_F(FastBrowserIntegrationTest, NavigateGivesUpOnAPageThatNeverCompletes) {
    test::JumpingClock clock;
    FastBrowser& browser = open("Form.html", clock);
    auto start = clock.now();
    browser.navigate(*Url::parse(server_.url("/Slow.html")), {});
    EXPECT_GE(clock.now() - start, 15s);
    EXPECT_EQ(browser.observe({}).title, "Slow");
}

}  // namespace
}  // namespace tovin
