#include "TovinDaemon/Connectors/AppTokens.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

bool AppTokens::isExpired(Date now) const {
    return expiresAt && expiresAt->secondsSinceReference() < now.adding(60).secondsSinceReference();
}

void Codec<AppTokens>::encode(Json& out, const AppTokens& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("accessToken", value.accessToken);
    w.optional("refreshToken", value.refreshToken);
    w.optional("expiresAt", value.expiresAt);
    w.required("clientID", value.clientID);
    w.optional("clientSecret", value.clientSecret);
    w.required("tokenEndpoint", value.tokenEndpoint);
    w.required("resource", value.resource);
}

AppTokens Codec<AppTokens>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return AppTokens{
        .accessToken = r.required<std::string>("accessToken"),
        .refreshToken = r.optional<std::string>("refreshToken"),
        .expiresAt = r.optional<Date>("expiresAt"),
        .clientID = r.required<std::string>("clientID"),
        .clientSecret = r.optional<std::string>("clientSecret"),
        .tokenEndpoint = r.required<std::string>("tokenEndpoint"),
        .resource = r.required<std::string>("resource"),
    };
}

}  // namespace tovin
