#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TovinCore/Task/Approval.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// What a task needs from the person right now; while one is open the task is in `needsYou`.
class HelpRequest {
  public:
    // A sign-in: `site` is how the model named it (free text, maybe empty); `origin` is where the
    // password would be typed — the scheme, host and port of the page open when the request was
    // made (Url::origin), read from the browser, never from the model (empty when no page was
    // open). `savedFor` is the origin of a sign-in the person already gave for the same site (its
    // name, its page's title or brand) or host, when that is another origin than `origin` (empty
    // otherwise).
    struct Login {
        std::string site;
        std::string origin = {};
        std::string savedFor = {};
        friend bool operator==(const Login&, const Login&) = default;

        // The page's origin as a person reads it: the host, with ":" and the port when it is not
        // the scheme's default, and " (not secure)" after it unless it is "https:" or an address of
        // this computer (SiteName::isLoopback) ("127.0.0.1:8766", "portal.example (not secure)").
        // An origin that is not an address is shown as it is.
        std::string shownSite() const;
        // The card's title: "Sign in to " with the shown site, whatever the model named it; the
        // model's name only when no page is known.
        std::string title() const;
        // Said above the fields when `savedFor` is set: "This is not where you signed in before:
        // portal.example.com."
        std::optional<std::string> warning() const;
    };
    struct Choice {
        std::string question;
        std::vector<std::string> options;
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    struct ApprovalNeeded {
        Approval approval;
        friend bool operator==(const ApprovalNeeded&, const ApprovalNeeded&) = default;
    };
    struct Connect {
        std::string app;
        std::string reason;
        friend bool operator==(const Connect&, const Connect&) = default;
    };
    using Value = std::variant<Login, Choice, ApprovalNeeded, Connect>;

    HelpRequest(Value value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    static HelpRequest login(std::string site, std::string origin = {}, std::string savedFor = {}) {
        return HelpRequest(Login{std::move(site), std::move(origin), std::move(savedFor)});
    }
    static HelpRequest choice(std::string question, std::vector<std::string> options) {
        return HelpRequest(Choice{std::move(question), std::move(options)});
    }
    static HelpRequest approval(Approval approval) {
        return HelpRequest(ApprovalNeeded{std::move(approval)});
    }
    static HelpRequest connect(std::string app, std::string reason) {
        return HelpRequest(Connect{std::move(app), std::move(reason)});
    }

    const Value& value() const { return value_; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }

    friend bool operator==(const HelpRequest&, const HelpRequest&) = default;

  private:
    Value value_;
};

template <>
struct Codec<HelpRequest> {
    static void encode(Json& out, const HelpRequest& value, const CodecOptions& options);
    static HelpRequest decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
