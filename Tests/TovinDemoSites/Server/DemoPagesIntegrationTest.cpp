// The demo pages as the agent reads them: through the page engine in a real Chromium, each field
// and each button is one control named by its label (a field is never listed apart from its
// label, nor its label as a control of its own).
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "Support/Chromium.h"
#include "Support/TempDir.h"
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinDemoSites/DemoSites.h"

namespace tovin {
namespace {

using Kind = BrowseControl::Kind;

// The texts between `open`…`>` and `close` in `html`, each a text of the page's source.
std::vector<std::string> demoTexts(const std::string& html, const std::string& open,
                                   const std::string& close) {
    std::vector<std::string> found;
    for (auto at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
        const auto start = html.find('>', at) + 1;
        found.push_back(html.substr(start, html.find(close, start) - start));
    }
    return found;
}

TEST(DemoPagesIntegrationTest, EachFieldAndButtonIsOneControlWithItsLabel) {
    DemoSites sites;
    const int port = sites.start(0);
    httplib::Client client("127.0.0.1", port);
    const test::TempDir folder;
    // Tall enough that every page is on screen at once: the engine reads the part on screen.
    test::Chromium chromium(folder.path(), {"--window-size=1280,3000"});
    const std::string target = chromium.openPage();
    const auto browser = FastBrowser::attach(chromium.endpoint(), target, {});

    int fields = 0;
    int buttons = 0;
    for (const char* page :
         {"/portal/login.html", "/form/index.html", "/shops/a.html", "/shops/b.html",
          "/shops/c.html", "/shops/checkout.html?shop=c", "/mail/compose.html"}) {
        const auto source = client.Get(page);
        ASSERT_TRUE(source && source->status == 200) << page;
        browser->navigate(*Url::parse("http://127.0.0.1:" + std::to_string(port) + page), {});
        const BrowsePage read = browser->observe({});
        const auto count = [&](bool field, const std::string& label) {
            int n = 0;
            for (const BrowseControl& control : read.controls) {
                const bool fills = control.kind == Kind::fill || control.kind == Kind::select;
                n += control.label == label && (field ? fills : control.kind == Kind::click);
            }
            return n;
        };
        std::string listed;
        for (const BrowseControl& control : read.controls) {
            listed += "\n  " + std::string(BrowseControl::kindName(control.kind)) + " " +
                      control.role + " \"" + control.label + "\"";
        }
        for (const std::string& label : demoTexts(source->body, "<label", "</label>")) {
            // A password is the person's to type: the sign-in, not a control.
            if (label == "Password") {
                EXPECT_TRUE(read.hasSignIn()) << page;
                EXPECT_EQ(count(true, label), 0) << page << listed;
                continue;
            }
            ++fields;
            EXPECT_EQ(count(true, label), 1) << page << ": the field " << label << listed;
            EXPECT_EQ(count(false, label), 0) << page << ": the label " << label << listed;
        }
        for (const std::string& label : demoTexts(source->body, "<button", "</button>")) {
            ++buttons;
            EXPECT_EQ(count(false, label), 1) << page << ": the button " << label << listed;
        }
    }
    // Every page was read: 1 + 9 + 4 + 3 fields, 1 + 2 + 3 + 1 + 2 buttons.
    EXPECT_EQ(fields, 17);
    EXPECT_EQ(buttons, 9);
}

}  // namespace
}  // namespace tovin
