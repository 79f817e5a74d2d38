#pragma once

#include <string>
#include <variant>
#include <vector>

#include "TovinCore/Task/Approval.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// What a task needs from the person right now; while one is open the task is in `needsYou`.
class HelpRequest {
  public:
    // A sign-in: `site` is how the model named it (free text, maybe empty); `host` is the host of
    // the page the password would be typed into, read from the browser when the request was
    // made, never from the model (empty when no page was open).
    struct Login {
        std::string site;
        std::string host = {};
        friend bool operator==(const Login&, const Login&) = default;

        // The card's title: "Sign in to " with the name and the host in brackets, or the host
        // alone when the model named none (or named it by the host itself), or the name alone
        // when no host is known.
        std::string title() const;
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
    static HelpRequest login(std::string site, std::string host = {}) {
        return HelpRequest(Login{std::move(site), std::move(host)});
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
