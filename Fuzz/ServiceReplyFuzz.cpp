// Property: a service's reply reads or fails as a bad reply, and a sign-in or news sign-up is never
// taken from a reply that does not grant it.
// Replies of services Tovin talks to over HTTP, each from a loopback server: the memory server
// (Qdrant: collections, search hits, pages of points), the authorization server that signs the
// person in to an app (its metadata documents, client registration, tokens; and the
// WWW-Authenticate header that points to them) and the news service. The first byte chooses the
// reader; the rest is the replies in order, parted by \x01.

#include <cctype>
#include <string>
#include <vector>

#include "FuzzServer.h"
#include "FuzzSupport.h"
#include "TovinCore/Memory/MemoryScope.h"
#include "TovinCore/Reporting/TovinNews.h"
#include "TovinDaemon/Connectors/AppSignIn.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinMemory/Qdrant/QdrantStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Json/Codec.h"

namespace {

using namespace tovin;

std::vector<fuzz::FuzzReply> serviceReplies(std::string_view rest) {
    std::vector<fuzz::FuzzReply> replies;
    for (std::size_t start = 0;;) {
        const std::size_t end = rest.find('\x01', start);
        std::string body(rest.substr(start, end == std::string_view::npos ? end : end - start));
        // A reply may choose its status: "404 …" before the body.
        int status = 200;
        if (body.size() >= 4 && body[3] == ' ' && body[0] >= '1' && body[0] <= '5' &&
            std::isdigit(static_cast<unsigned char>(body[1])) &&
            std::isdigit(static_cast<unsigned char>(body[2]))) {
            status = std::stoi(body.substr(0, 3));
            body.erase(0, 4);
        }
        replies.push_back({status, "application/json", std::move(body), 0});
        if (end == std::string_view::npos) {
            return replies;
        }
        start = end + 1;
    }
}

void serviceQdrant(std::uint8_t choice) {
    QdrantStore store =
        QdrantStore::local(fuzz::FuzzServer::shared().port(), HttpClient::loopback(nullptr));
    const std::vector<float> query(4, 0.5F);
    try {
        switch (choice / 4 % 3) {
            case 0:
                store.prepare(4, {});
                break;
            case 1:
                TOVIN_FUZZ_CHECK(
                    store.search(query, Collection::memories, MemoryScope::person(), 5, {})
                        .size() <= 5);
                break;
            case 2:
                (void)store.list(Collection::episodes, MemoryScope::person(), {});
                break;
        }
    } catch (const QdrantError&) {
    } catch (const DecodingError&) {
    } catch (const HttpError&) {  // an answer that isn't HTTP fails as the transport's
    }
}

void serviceSignIn(std::uint8_t choice, std::string_view rest) {
    const HttpClient& session = *HttpClient::loopback(nullptr);
    const std::string base = fuzz::FuzzServer::shared().url();
    try {
        switch (choice / 4 % 4) {
            case 0:
                (void)AppSignIn::discover(*Url::parse(base + "/mcp"), session, {});
                break;
            case 1: {
                const AppTokens tokens =
                    AppSignIn::exchange({{"grant_type", "authorization_code"}, {"code", "c"}},
                                        *Url::parse(base + "/token"), "client", base + "/mcp",
                                        session, std::nullopt, {});
                // Tokens are kept in the keyring as JSON: whatever the server said must write.
                (void)encodeJsonText(tokens);
                break;
            }
            case 2:
                TOVIN_FUZZ_CHECK(!AppSignIn::registerClient(*Url::parse(base + "/register"),
                                                            "http://127.0.0.1:1/callback", session,
                                                            {})
                                      .empty());
                break;
            case 3:
                (void)AppSignIn::resourceMetadata(rest);
                break;
        }
    } catch (const AppError&) {
    }
}

void serviceNews(std::uint8_t choice) {
    auto defaults = std::make_shared<MemoryUserDefaults>();
    defaults->set(std::string(TovinNews::baseKey), fuzz::FuzzServer::shared().url() + "/");
    const TovinNews news(defaults, HttpClient::loopback(nullptr));
    try {
        if (choice & 4) {
            (void)news.subscribe("ada@example.com", TovinNews::Source::settings, TovinNews::consent,
                                 "en", std::nullopt);
            TOVIN_FUZZ_CHECK(news.joined() == "ada@example.com");
        } else {
            news.setJoined("ada@example.com");
            news.leave();
            TOVIN_FUZZ_CHECK(!news.joined());
        }
    } catch (const TovinNews::Failure&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::string_view rest = input.rest();
    fuzz::FuzzServer::shared().script(serviceReplies(rest));
    switch (choice % 3) {
        case 0:
            serviceQdrant(choice);
            break;
        case 1:
            serviceSignIn(choice, rest);
            break;
        case 2:
            serviceNews(choice);
            break;
    }
    return 0;
}
