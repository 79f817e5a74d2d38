#pragma once

#include <array>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class HttpClient;
class UserDefaults;

// The newsletter sign-up: the person may give an e-mail address for occasional news about Tovin
// and stop the news later. Checks the address, posts a sign-up or leave request as JSON to the
// maker's newsletter service, reads its JSON reply and remembers the signed-up address in the user
// defaults ("tovin.news.email"). The onboarding and settings views call `subscribe` and `leave`
// and word the outcome from the Failure's sentence.
//
// The service's base address is a setting ("tovin.news.base", also as a launch argument); requests
// go to it with "subscribe" or "leave" appended. Only the reply's body decides the outcome, never
// its HTTP status.
//
// Threads: every member may be called from any thread; `subscribe` and `leave` block until the
// service answers and may run at once (the last accepted one decides the stored address).
// Cancellation: through the stop token, which ends the request as `offline`.
class TovinNews {
  public:
    enum class Source { onboarding, settings };
    enum class Status { checkInbox, joined };

    // Why a request failed. `what()` is the sentence the sign-up view shows.
    class Failure : public Error {
      public:
        enum class Kind {
            server,          // the service answered, but not with "ok" true
            invalidAddress,  // the address failed the check; nothing was sent
            offline,         // the request did not go out or no answer came
        };

        static Failure server(std::string text);
        static Failure invalidAddress();
        static Failure offline();

        Kind kind() const { return kind_; }
        // The service's "error" text (server only; empty when it gave none).
        const std::string& serverText() const { return serverText_; }

        friend bool operator==(const Failure& a, const Failure& b) {
            return a.kind_ == b.kind_ && a.serverText_ == b.serverText_;
        }

      private:
        Failure(Kind kind, std::string serverText);
        Kind kind_;
        std::string serverText_;
    };

    static constexpr std::string_view consent =
        "Email me news about Tovin now and then. No account; every email has a link to stop.";

    static constexpr std::string_view joinedKey = "tovin.news.email";
    static constexpr std::string_view baseKey = "tovin.news.base";
    static constexpr std::string_view defaultBase = "https://news.tovin.app/";

    // `client` carries the session's settings (15-second idle time-out; no cookies, no cache).
    TovinNews(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<const HttpClient> client);
    ~TovinNews();

    // Over the app's standard user defaults, with one client made on first use.
    static TovinNews& shared();
    // The client `shared` uses: a 15-second idle time-out per request.
    static std::shared_ptr<const HttpClient> makeClient();

    // Signs `email` up (trimmed of white space and line breaks, sent in the case typed). On "ok"
    // the address is stored in lower case; `checkInbox` when the service sent a confirmation
    // message ("confirm" true and "status" "pending"), `joined` otherwise. Throws Failure.
    Status subscribe(std::string_view email, Source source, std::string_view consentText,
                     std::string_view language, const std::optional<std::string>& version,
                     std::stop_token stop = {}) const;
    // Ends the news for the stored address and forgets it; does nothing when none is stored.
    // Throws Failure, keeping the address.
    void leave(std::stop_token stop = {}) const;

    // The signed-up address, or none.
    std::optional<std::string> joined() const;
    void setJoined(const std::optional<std::string>& address) const;
    // The service's base address: the setting, else the maker's; none when it does not parse.
    std::optional<Url> base() const;

    // Whether `address`, trimmed, is at most 254 characters and a whole match of
    // "[^\s@]+@[^\s@]+\.[^\s@]{2,}".
    static bool isValid(std::string_view address);
    // The interface language to send: "en", "it", "es" or "fr" by the first two characters of
    // the first preferred localization; "en" for any other or none.
    static std::string language();
    static std::string language(std::optional<std::string_view> firstPreferred);
    // The app's short version, when the build carries one.
    static std::optional<std::string> version();

  private:
    struct Reply;
    Reply send(std::string_view path, const Json& body, std::stop_token stop) const;

    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<const HttpClient> client_;
};

template <>
struct EnumCases<TovinNews::Source> {
    static constexpr std::array<std::string_view, 2> names{"onboarding", "settings"};
};

template <>
struct EnumCases<TovinNews::Status> {
    static constexpr std::array<std::string_view, 2> names{"checkInbox", "joined"};
};

}  // namespace tovin
