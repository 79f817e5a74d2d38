#include "TovinCore/Task/PrivacyReceipt.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string PrivacyReceipt::summary() const {
    std::vector<std::string> parts;
    if (!sites.empty()) {
        const std::size_t shown = std::min<std::size_t>(sites.size(), 3);
        std::string part =
            "Visited " + joined({sites.begin(), sites.begin() + static_cast<long>(shown)}, ", ");
        if (sites.size() > 3) {
            part += " and " + std::to_string(sites.size() - 3) + " more";
        }
        parts.push_back(std::move(part));
    }
    if (webSearches > 0) {
        parts.push_back(webSearches == 1 ? "1 web search"
                                         : std::to_string(webSearches) + " web searches");
    }
    if (!apps.empty()) {
        parts.push_back("Used " + joined(apps, ", "));
    }
    if (onlineAssistant) {
        parts.push_back("Online assistant");
    } else if (parts.empty()) {
        parts.push_back("Nothing left your Mac");
    }
    if (!files.empty()) {
        parts.push_back(files.size() == 1
                            ? "1 file stayed on your Mac"
                            : std::to_string(files.size()) + " files stayed on your Mac");
    }
    return joined(parts, " \u00B7 ");
}

void Codec<PrivacyReceipt>::encode(Json& out, const PrivacyReceipt& value,
                                   const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("sites", value.sites);
    w.required("webSearches", value.webSearches);
    w.required("apps", value.apps);
    w.required("onlineAssistant", value.onlineAssistant);
    w.required("files", value.files);
}

PrivacyReceipt Codec<PrivacyReceipt>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return PrivacyReceipt{
        r.required<std::vector<std::string>>("sites"), r.required<std::int64_t>("webSearches"),
        r.required<std::vector<std::string>>("apps"), r.required<bool>("onlineAssistant"),
        r.required<std::vector<std::string>>("files")};
}

}  // namespace tovin
