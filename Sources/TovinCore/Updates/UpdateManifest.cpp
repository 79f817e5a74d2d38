#include "TovinCore/Updates/UpdateManifest.h"

#include "TovinCore/Updates/AppVersion.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

bool UpdateManifest::isNewer(std::string_view than) const {
    return AppVersion(than) < AppVersion(version);
}

std::optional<Url> UpdateManifest::address(const UserDefaults& defaults) {
    const std::string text =
        defaults.string(std::string(addressKey)).value_or(std::string(defaultAddress));
    return Url::parse(text);
}

std::optional<Url> UpdateManifest::address() {
    return address(*UserDefaults::standard());
}

void Codec<UpdateManifest>::encode(Json& out, const UpdateManifest& value,
                                   const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("version", value.version);
    w.required("url", value.url);
    w.required("sha256", value.sha256);
    w.optional("size", value.size);
    w.optional("notes", value.notes);
    w.optional("signature", value.signature);
}

UpdateManifest Codec<UpdateManifest>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return UpdateManifest{
        .version = r.required<std::string>("version"),
        .url = r.required<Url>("url"),
        .sha256 = r.required<std::string>("sha256"),
        .size = r.optional<std::int64_t>("size"),
        .notes = r.optional<std::string>("notes"),
        .signature = r.optional<std::string>("signature"),
    };
}

}  // namespace tovin
