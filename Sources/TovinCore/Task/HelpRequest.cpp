#include "TovinCore/Task/HelpRequest.h"

#include "TovinCore/Actions/SiteName.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {
constexpr std::array<std::string_view, 4> helpCases{"login", "choice", "approval", "connect"};
}

namespace {

// The origin's host and port as a person reads them, and whether it is plain HTTP off this
// computer; none when the origin is not an address with a host.
struct LoginShownOrigin {
    std::string hostAndPort;
    bool notSecure = false;
};

std::optional<LoginShownOrigin> loginShownOrigin(std::string_view origin) {
    const auto url = Url::parse(origin);
    if (!url || url->host().empty()) {
        return std::nullopt;
    }
    const std::string canonical = url->origin();
    LoginShownOrigin shown;
    shown.hostAndPort = canonical.substr(canonical.find("://") + 3);
    // Only https, or an address of this computer, keeps what is typed from others on the way.
    shown.notSecure = url->scheme() != "https" && !SiteName::isLoopback(url->host());
    return shown;
}

constexpr std::string_view kLoginNotSecure = " (not secure)";

}  // namespace

std::string HelpRequest::Login::shownSite() const {
    const auto shown = loginShownOrigin(origin);
    if (!shown) {
        return origin;
    }
    return shown->notSecure ? shown->hostAndPort + std::string(kLoginNotSecure)
                            : shown->hostAndPort;
}

std::string HelpRequest::Login::title() const {
    // A look-alike page is what the model takes for the real site: the card names where the
    // password would go, never the model's name for it.
    if (origin.empty()) {
        return "Sign in to " + text::trimWhitespaceAndNewlines(site);
    }
    return "Sign in to " + shownSite();
}

std::optional<std::string> HelpRequest::Login::warning() const {
    if (savedFor.empty()) {
        return std::nullopt;
    }
    const auto shown = loginShownOrigin(savedFor);
    return "This is not where you signed in before: " + (shown ? shown->hostAndPort : savedFor) +
           ".";
}

void Codec<HelpRequest>::encode(Json& out, const HelpRequest& value, const CodecOptions& options) {
    std::visit(
        [&](const auto& help) {
            using T = std::decay_t<decltype(help)>;
            if constexpr (std::is_same_v<T, HelpRequest::Login>) {
                UnionWriter u(out, "login", options);
                u.payload().required("site", help.site);
                if (!help.origin.empty()) {
                    u.payload().required("origin", help.origin);
                }
                if (!help.savedFor.empty()) {
                    u.payload().required("savedFor", help.savedFor);
                }
            } else if constexpr (std::is_same_v<T, HelpRequest::Choice>) {
                UnionWriter u(out, "choice", options);
                u.payload().required("question", help.question);
                u.payload().required("options", help.options);
            } else if constexpr (std::is_same_v<T, HelpRequest::ApprovalNeeded>) {
                UnionWriter u(out, "approval", options);
                u.payload().required("_0", help.approval);
            } else {
                UnionWriter u(out, "connect", options);
                u.payload().required("app", help.app);
                u.payload().required("reason", help.reason);
            }
        },
        value.value());
}

HelpRequest Codec<HelpRequest>::decode(const Json& in, const CodecOptions& options) {
    UnionReader u(in, helpCases, options);
    const ObjectReader p = u.payload();
    try {
        switch (u.caseIndex()) {
            case 0:
                return HelpRequest::login(p.required<std::string>("site"),
                                          p.optional<std::string>("origin", std::string()),
                                          p.optional<std::string>("savedFor", std::string()));
            case 1:
                return HelpRequest::choice(p.required<std::string>("question"),
                                           p.required<std::vector<std::string>>("options"));
            case 2:
                return HelpRequest::approval(p.required<Approval>("_0"));
            default:
                return HelpRequest::connect(p.required<std::string>("app"),
                                            p.required<std::string>("reason"));
        }
    } catch (const DecodingError& error) {
        throw error.within(u.caseName());
    }
}

}  // namespace tovin
