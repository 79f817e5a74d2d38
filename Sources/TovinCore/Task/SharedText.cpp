#include "TovinCore/Task/SharedText.h"

#include <ostream>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

const std::string& SharedText::empty_() {
    static const std::string none;
    return none;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) {
    return out << text.str();
}

void Codec<SharedText>::encode(Json& out, const SharedText& value, const CodecOptions& options) {
    Codec<std::string>::encode(out, value.str(), options);
}

SharedText Codec<SharedText>::decode(const Json& in, const CodecOptions& options) {
    return SharedText(Codec<std::string>::decode(in, options));
}

}  // namespace tovin
