#include "TovinCore/Reporting/TovinNews.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "Support/LoopbackServer.h"
#include "Support/Printable.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackServer;

struct AddressCase {
    std::string address;
    bool valid;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << test::printable(c.address);
}

class TovinNewsAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(TovinNewsAddressTest, ChecksTheAddress) {
    EXPECT_EQ(TovinNews::isValid(GetParam().address), GetParam().valid) << GetParam().address;
}

std::string ofLength(std::size_t length) {
    const std::string domain = "@example.com";
    return std::string(length - domain.size(), 'a') + domain;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TovinNewsAddressTest,
    ::testing::Values(AddressCase{"ada@example.com", true},
                      AddressCase{"  Ada.Lovelace@Example.COM \n", true},
                      AddressCase{"ada@localhost", false},      // no dot after the "@"
                      AddressCase{"ada@example.c", false},      // one character after it
                      AddressCase{"ada@mail.example.c", true},  // an earlier dot has enough
                      AddressCase{"ada@.com", false},           // nothing between "@" and dot
                      AddressCase{"ada lovelace@example.com", false},
                      AddressCase{"ada@exam\u3000ple.com", false},  // an ideographic space
                      AddressCase{"ada@@example.com", false},
                      AddressCase{"ada@home@example.com", false},
                      AddressCase{"@example.com", false}, AddressCase{"", false},
                      AddressCase{"ad\u00E9@exempl\u00E9.fr", true},
                      AddressCase{ofLength(254), true}, AddressCase{ofLength(255), false},
                      AddressCase{"\u00E9" + ofLength(253), true}));  // 254 characters, 255 bytes

TEST(TovinNewsTest, SendsTheLanguageOnlyForTheInterfaceLanguages) {
    EXPECT_EQ(TovinNews::language("pt-BR"), "en");
    EXPECT_EQ(TovinNews::language("it-IT"), "it");
    EXPECT_EQ(TovinNews::language("fr"), "fr");
    EXPECT_EQ(TovinNews::language("es_419"), "es");
    EXPECT_EQ(TovinNews::language("de"), "en");
    EXPECT_EQ(TovinNews::language("e"), "en");
    EXPECT_EQ(TovinNews::language(std::nullopt), "en");
}

// A newsletter service on the loopback interface, reached through the setting of its address.
class TovinNewsServiceTest : public ::testing::Test {
  protected:
    TovinNewsServiceTest() { defaults->set(std::string(TovinNews::baseKey), server.url("/news/")); }

    TovinNews::Status subscribe(std::string_view email,
                                std::optional<std::string> version = "1.4.2") {
        return news.subscribe(email, TovinNews::Source::onboarding, TovinNews::consent, "it",
                              version);
    }

    template <class Call>
    TovinNews::Failure failureOf(Call&& call) {
        try {
            call();
        } catch (const TovinNews::Failure& failure) {
            return failure;
        }
        ADD_FAILURE() << "no failure";
        return TovinNews::Failure::server("none");
    }

    LoopbackServer server;
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    TovinNews news{defaults, TovinNews::makeClient()};
};

TEST_F(TovinNewsServiceTest, SignsUpWithTheTrimmedAddressAndStoresItInLowerCase) {
    server.reply("POST", "/news/subscribe", LoopbackReply::json(R"({"ok":true})"));
    EXPECT_EQ(subscribe(" \tAda@Example.com\n"), TovinNews::Status::joined);

    const auto requests = server.requestsFor("/news/subscribe");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].headers.value("Content-Type"), "application/json");
    EXPECT_EQ(Json::parse(requests[0].body), Json({{"email", "Ada@Example.com"},
                                                   {"source", "onboarding"},
                                                   {"consent", TovinNews::consent},
                                                   {"language", "it"},
                                                   {"version", "1.4.2"}}));
    EXPECT_EQ(news.joined(), "ada@example.com");
}

TEST_F(TovinNewsServiceTest, ReadsTheOutcomeFromTheReplyBodyOnly) {
    struct Case {
        LoopbackReply reply;
        std::optional<TovinNews::Status> status;  // none: fails with `server` and `error`
        std::string error;
    };
    const std::vector<Case> cases{
        {LoopbackReply::json(R"({"ok":true,"confirm":true,"status":"pending"})"),
         TovinNews::Status::checkInbox, ""},
        {LoopbackReply::json(R"({"ok":true,"confirm":true,"status":"subscribed"})"),
         TovinNews::Status::joined, ""},
        {LoopbackReply::json(R"({"ok":true,"confirm":"yes","status":"pending"})"),
         TovinNews::Status::joined, ""},
        {LoopbackReply::json(R"({"ok":true})", 500), TovinNews::Status::joined, ""},
        {LoopbackReply::json(R"({"ok":false,"error":"Address blocked"})"), std::nullopt,
         "Address blocked"},
        {LoopbackReply::json(R"({"ok":"true","error":7})"), std::nullopt, ""},
        {LoopbackReply::text("Service Unavailable", 503), std::nullopt, ""},
        {LoopbackReply::json(R"([{"ok":true}])"), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        defaults->remove(std::string(TovinNews::joinedKey));
        LoopbackServer service;
        service.reply("POST", "/subscribe", c.reply);
        defaults->set(std::string(TovinNews::baseKey), service.url("/"));
        if (c.status) {
            EXPECT_EQ(subscribe("ada@example.com"), *c.status) << c.reply.body;
            EXPECT_EQ(news.joined(), "ada@example.com");
        } else {
            const auto failure = failureOf([&] { subscribe("ada@example.com"); });
            EXPECT_EQ(failure, TovinNews::Failure::server(c.error)) << c.reply.body;
            EXPECT_STREQ(failure.what(), "That didn\u2019t work. Check the address and try again.");
            EXPECT_EQ(news.joined(), std::nullopt);
        }
    }
}

TEST_F(TovinNewsServiceTest, RefusesABadAddressWithoutSendingIt) {
    for (const char* address : {"ada@localhost", "a da@example.com", "ada@@example.com"}) {
        EXPECT_EQ(failureOf([&] { subscribe(address); }), TovinNews::Failure::invalidAddress());
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TovinNewsServiceTest, LeavesOutAnUnknownVersion) {
    server.reply("POST", "/news/subscribe", LoopbackReply::json(R"({"ok":true})"));
    subscribe("ada@example.com", std::nullopt);
    EXPECT_FALSE(Json::parse(server.requests().at(0).body).contains("version"));
}

TEST_F(TovinNewsServiceTest, AnUnreachableServiceIsOffline) {
    int port = 0;
    {
        LoopbackServer gone;
        port = gone.port();
    }
    defaults->set(std::string(TovinNews::baseKey), "http://127.0.0.1:" + std::to_string(port));
    defaults->set(std::string(TovinNews::joinedKey), "ada@example.com");
    const auto failure = failureOf([&] { subscribe("bea@example.com"); });
    EXPECT_EQ(failure, TovinNews::Failure::offline());
    EXPECT_STREQ(failure.what(), "Tovin couldn\u2019t reach the internet. Try again later.");
    EXPECT_EQ(failureOf([&] { news.leave(); }), TovinNews::Failure::offline());
    EXPECT_EQ(news.joined(), "ada@example.com");
}

TEST_F(TovinNewsServiceTest, LeavesOnlyWhenSignedUpAndForgetsOnlyWhenAccepted) {
    news.leave();  // nothing stored: nothing sent
    EXPECT_EQ(server.requestCount(), 0u);

    defaults->set(std::string(TovinNews::joinedKey), "ada@example.com");
    server.reply("POST", "/news/leave", LoopbackReply::json(R"({"ok":false,"error":"Try later"})"));
    server.reply("POST", "/news/leave", LoopbackReply::json(R"({"ok":true})"));
    EXPECT_EQ(failureOf([&] { news.leave(); }), TovinNews::Failure::server("Try later"));
    EXPECT_EQ(news.joined(), "ada@example.com");

    news.leave();
    EXPECT_EQ(news.joined(), std::nullopt);
    const auto requests = server.requestsFor("/news/leave");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Json::parse(requests[1].body), Json({{"email", "ada@example.com"}}));
}

}  // namespace
}  // namespace tovin
