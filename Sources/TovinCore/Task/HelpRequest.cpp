#include "TovinCore/Task/HelpRequest.h"

#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {
constexpr std::array<std::string_view, 4> helpCases{"login", "choice", "approval", "connect"};
}

std::string HelpRequest::Login::title() const {
    const std::string name = text::trimWhitespaceAndNewlines(site);
    if (host.empty()) {
        return "Sign in to " + name;
    }
    if (name.empty() || text::lowercased(name) == host) {
        return "Sign in to " + host;
    }
    return "Sign in to " + name + " (" + host + ")";
}

void Codec<HelpRequest>::encode(Json& out, const HelpRequest& value, const CodecOptions& options) {
    std::visit(
        [&](const auto& help) {
            using T = std::decay_t<decltype(help)>;
            if constexpr (std::is_same_v<T, HelpRequest::Login>) {
                UnionWriter u(out, "login", options);
                u.payload().required("site", help.site);
                if (!help.host.empty()) {
                    u.payload().required("host", help.host);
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
                                          p.optional<std::string>("host", std::string()));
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
