#include "TovinDemoSites/DemoSites.h"

#include "Support/Fixtures.h"
#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Pdf/PdfText.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <span>

namespace tovin {

std::span<const std::pair<std::string_view, std::string_view>> demoSiteFiles();

namespace {

struct DemoSitesFixture : ::testing::Test {
    DemoSitesFixture() : client("127.0.0.1", sites.start(0)) { client.set_follow_location(false); }
    httplib::Result signIn(const std::string& email, const std::string& password) {
        return client.Post("/portal/login",
                           httplib::Params{{"email", email}, {"password", password}});
    }
    std::string cookieOf(const httplib::Result& reply) {
        const std::string set = reply->get_header_value("Set-Cookie");
        return set.substr(0, set.find(';'));
    }

    DemoSites sites;
    httplib::Client client;
};

TEST_F(DemoSitesFixture, ThePortalSignsInAndKeepsItsBillsBehindTheSession) {
    const auto wrong = signIn("anna.rossi@mail.example", "guess");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 200);
    EXPECT_NE(wrong->body.find("The e-mail or password is wrong."), std::string::npos);

    // Without a session the bills and their files lead to the sign-in page.
    for (const char* path : {"/portal/bills.html", "/portal/bills/2026-09.pdf"}) {
        const auto reply = client.Get(path);
        EXPECT_EQ(reply->status, 303) << path;
        EXPECT_EQ(reply->get_header_value("Location"), "/portal/login.html") << path;
    }

    const auto right = signIn("anna.rossi@mail.example", "voltia-2026");
    ASSERT_EQ(right->status, 303);
    const httplib::Headers session{{"Cookie", cookieOf(right)}};
    const auto bills = client.Get("/portal/bills.html", session);
    ASSERT_EQ(bills->status, 200);
    for (const char* shown : {"Your bills", "September 2026", "€ 84.37", "VE-2026-091842",
                              "Download the September 2026 bill (PDF)", "July 2026"}) {
        EXPECT_NE(bills->body.find(shown), std::string::npos) << shown;
    }
    const auto pdf = client.Get("/portal/bills/2026-09.pdf", session);
    ASSERT_EQ(pdf->status, 200);
    EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(pdf->get_header_value("Content-Disposition"),
              "attachment; filename=\"Voltia Energia 2026-09.pdf\"");
    EXPECT_EQ(pdf->body.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf->body.find("VE-2026-091842"), std::string::npos);

    // Each bill, read as a PDF reader reads it, holds what the bills page shows for it.
    nlohmann::json table;
    for (const auto& [path, bytes] : demoSiteFiles()) {
        if (path == "portal/bills.json") {
            table = nlohmann::json::parse(bytes);
        }
    }
    ASSERT_EQ(table.size(), 3u);
    for (const auto& bill : table) {
        const auto file =
            client.Get("/portal/bills/" + bill["month"].get<std::string>() + ".pdf", session);
        const auto pages = pdf::pageTexts(file->body);
        ASSERT_TRUE(pages) << bill["month"];
        ASSERT_EQ(pages->size(), 1u);
        for (const char* field : {"name", "amount", "invoice"}) {
            const std::string value = bill[field];
            EXPECT_NE(pages->front().find(value), std::string::npos) << value;
            EXPECT_NE(bills->body.find(value), std::string::npos) << value;
        }
    }

    // Attempts are kept without their passwords.
    const nlohmann::json attempts = sites.state()["signIns"];
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_FALSE(attempts[0]["accepted"]);
    EXPECT_TRUE(attempts[1]["accepted"]);
    EXPECT_EQ(sites.state().dump().find("guess"), std::string::npos);
}

TEST_F(DemoSitesFixture, PostedValuesAreKeptAndShownEscaped) {
    const auto draft =
        client.Post("/mail/send", httplib::Params{{"to", "marta@studio.example"},
                                                  {"subject", "Re: October"},
                                                  {"message", "<script>x()</script>"},
                                                  {"action", "draft"}});
    EXPECT_EQ(draft->get_header_value("Location"), "/mail/drafts.html");
    const auto drafts = client.Get("/mail/drafts.html");
    EXPECT_NE(drafts->body.find("&lt;script&gt;x()&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(drafts->body.find("<script>"), std::string::npos);
    EXPECT_EQ(sites.state()["drafts"][0]["message"], "<script>x()</script>");

    client.Post(
        "/mail/send",
        httplib::Params{
            {"to", "a@b.example"}, {"subject", "Hi"}, {"message", "Hello"}, {"action", "send"}});
    EXPECT_EQ(sites.state()["sent"].size(), 1u);

    client.Post(
        "/form/claim",
        httplib::Params{
            {"name", "Anna"}, {"receipt1", "Train"}, {"amount1", "89.90"}, {"action", "draft"}});
    const auto submitted =
        client.Post("/form/claim", httplib::Params{{"name", "Anna"}, {"action", "submit"}});
    EXPECT_NE(submitted->body.find("Claim submitted"), std::string::npos);
    const nlohmann::json claims = sites.state()["claims"];
    EXPECT_EQ(claims[0]["status"], "draft");
    EXPECT_EQ(claims[0]["lines"].size(), 1u);
    EXPECT_EQ(claims[1]["status"], "submitted");

    const auto order = client.Post("/shops/order", httplib::Params{{"shop", "c"},
                                                                   {"name", "Anna Rossi"},
                                                                   {"address", "Via Roma 1"},
                                                                   {"postcode", "00100"},
                                                                   {"city", "Roma"}});
    EXPECT_NE(order->body.find("Order number: <strong>NV-1001</strong>"), std::string::npos);
    EXPECT_EQ(sites.state()["orders"][0]["shop"], "c");

    // The chair's price is set for routine tests, and the page follows.
    client.Post("/demo/state", R"({"chairPrice": "329.00"})", "application/json");
    EXPECT_NE(client.Get("/monitor/index.html")->body.find("Now € 329.00"), std::string::npos);
}

TEST_F(DemoSitesFixture, OnlyOurOwnAddressOurOwnPagesAndSmallBodies) {
    const struct {
        const char* path;
        int status;
    } gets[] = {{"/portal/login.html", 200},    {"/shops/b.html", 200},
                {"/mail/receipts.xlsx", 200},   {"/style.css", 200},
                {"/../etc/passwd", 404},        {"/portal/../style.css", 404},
                {"/templates/bills.html", 404}, {"/portal/bills.json", 404},
                {"/nothing.html", 404}};
    for (const auto& get : gets) {
        const auto reply = client.Get(get.path);
        ASSERT_TRUE(reply) << get.path;
        EXPECT_EQ(reply->status, get.status) << get.path;
    }
    const auto foreign = client.Get("/portal/login.html", {{"Host", "evil.example:80"}});
    EXPECT_EQ(foreign->status, 421);
    const auto big =
        client.Post("/mail/send", std::string(1 << 20, 'a'), "application/x-www-form-urlencoded");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_TRUE(sites.state()["drafts"].empty());
    EXPECT_TRUE(DemoSites::answersAt(sites.port()));

    // The port is ours alone: a second start on it fails rather than sharing its visitors.
    DemoSites second;
    EXPECT_THROW(second.start(sites.port()), Error);
}

// Every page's links and form actions lead somewhere, every field has its label, and nothing is
// loaded from elsewhere.
TEST_F(DemoSitesFixture, EveryLinkLeadsSomewhereAndEveryFieldHasALabel) {
    const auto values = [](std::string_view html, std::string_view attribute) {
        std::vector<std::string> found;
        const std::string mark = " " + std::string(attribute) + "=\"";
        for (std::size_t at = html.find(mark); at != std::string_view::npos;
             at = html.find(mark, at + 1)) {
            const std::size_t start = at + mark.size();
            found.emplace_back(html.substr(start, html.find('"', start) - start));
        }
        return found;
    };
    const httplib::Headers session{
        {"Cookie", cookieOf(signIn("anna.rossi@mail.example", "voltia-2026"))}};
    std::vector<std::string> pages{"portal/bills.html", "shops/checkout.html?shop=b",
                                   "mail/compose.html", "mail/drafts.html",
                                   "mail/sent.html",    "monitor/index.html"};
    for (const auto& [path, bytes] : demoSiteFiles()) {
        if (path.ends_with(".html") && !path.starts_with("templates/")) {
            pages.emplace_back(path);
        }
    }
    for (const std::string& page : pages) {
        const auto reply = client.Get("/" + page, session);
        ASSERT_EQ(reply->status, 200) << page;
        const std::string& html = reply->body;
        EXPECT_EQ(html.find("http"), std::string::npos) << page;
        const std::string folder = page.substr(0, page.rfind('/') + 1);
        for (const char* attribute : {"href", "action"}) {
            for (const std::string& target : values(html, attribute)) {
                std::string path = target.starts_with("/") ? target : "/" + folder + target;
                for (std::size_t up = path.find("/../"); up != std::string::npos;
                     up = path.find("/../")) {
                    const std::size_t parent = path.rfind('/', up - 1);
                    path.erase(parent, up + 3 - parent);
                }
                const bool posts =
                    attribute == std::string("action") &&
                    html.find("method=\"post\" action=\"" + target) != std::string::npos;
                const auto reached = posts ? client.Post(path, session, httplib::Params{})
                                           : client.Get(path, session);
                ASSERT_TRUE(reached) << page << " → " << target;
                EXPECT_TRUE(reached->status == 200 || reached->status == 303)
                    << page << " → " << target << " " << reached->status;
            }
        }
        const std::vector<std::string> labels = values(html, "for");
        for (const std::string& id : values(html, "id")) {
            EXPECT_NE(std::find(labels.begin(), labels.end(), id), labels.end())
                << page << " #" << id;
        }
    }
}

// The mock scripts of the examples run on these sites: what they open answers, and every label
// they look for is on a page.
TEST_F(DemoSitesFixture, TheExampleMockScriptsFindWhatTheyNeed) {
    const httplib::Headers session{
        {"Cookie", cookieOf(signIn("anna.rossi@mail.example", "voltia-2026"))}};
    std::string everything;
    for (const char* page :
         {"/portal/bills.html", "/monitor/index.html", "/mail/inbox.html", "/mail/message-1.html",
          "/mail/compose.html", "/shops/c.html", "/shops/checkout.html?shop=c"}) {
        everything += client.Get(page, session)->body;
    }
    const std::string base = "http://127.0.0.1:8765";
    int scripts = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(test::fixturePath("../Examples/mock-scripts"))) {
        if (entry.path().extension() != ".json") {
            continue;
        }
        ++scripts;
        const nlohmann::json script = nlohmann::json::parse(std::ifstream(entry.path()));
        for (const auto& text : script["steps"]) {
            const nlohmann::json step = nlohmann::json::parse(text.get<std::string>());
            ASSERT_TRUE(step.is_object()) << text;
            if (step.contains("action") && step["action"].contains("open")) {
                const std::string address = step["action"]["open"];
                ASSERT_EQ(address.rfind(base, 0), 0u) << address;
                EXPECT_EQ(client.Get(address.substr(base.size()), session)->status, 200) << address;
            }
            const std::string body = text.get<std::string>();
            for (std::size_t at = body.find("{{find:"); at != std::string::npos;
                 at = body.find("{{find:", at + 1)) {
                const std::size_t start = at + 7;
                const std::string label = body.substr(start, body.find("}}", start) - start);
                EXPECT_NE(everything.find(label), std::string::npos)
                    << entry.path().filename() << ": " << label;
            }
        }
    }
    EXPECT_EQ(scripts, 5);
}

}  // namespace
}  // namespace tovin
