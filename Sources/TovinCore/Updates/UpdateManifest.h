#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class UserDefaults;

// The update feed: the "latest.json" file the maker's download service publishes, naming the
// newest app version, where its disk image is, the image's SHA-256 digest and, when known, its
// size and release notes. The updater reads it, offers the update when `isNewer(than:)` holds for
// the running version, and checks the downloaded image against `sha256`.
//
// JSON: "version", "url" and "sha256" must be strings ("url" one that parses as a URL); "size",
// "notes" and "signature" (the maker's signature, base64) may be missing or null. Other keys are
// ignored. Reading throws DecodingError.
struct UpdateManifest {
    std::string version;
    Url url;
    std::string sha256;
    std::optional<std::int64_t> size;
    std::optional<std::string> notes;
    std::optional<std::string> signature;

    // True when the feed's version is later than `version` (numeric order, see AppVersion).
    bool isNewer(std::string_view than) const;

    // The user-defaults key that holds the feed's address, so a test or a staging build can point
    // the updater elsewhere (also as a launch argument, "-tovin.updates.feed https://…").
    static constexpr std::string_view addressKey = "tovin.updates.feed";
    static constexpr std::string_view defaultAddress = "https://downloads.tovin.app/latest.json";

    // The feed's address: the stored setting when there is one, else the maker's; none when the
    // text does not parse as a URL.
    static std::optional<Url> address(const UserDefaults& defaults);
    static std::optional<Url> address();  // from the standard user defaults

    friend bool operator==(const UpdateManifest&, const UpdateManifest&) = default;
};

template <>
struct Codec<UpdateManifest> {
    static void encode(Json& out, const UpdateManifest& value, const CodecOptions& options);
    static UpdateManifest decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
