#include "TovinCore/Projects/Project.h"

#include <algorithm>
#include <filesystem>

#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

bool holdsControlCharacter(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const auto decoded = text::decodeUtf8(text, offset);
        const char32_t c = decoded.codePoint;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            return true;
        }
        offset += decoded.length;
    }
    return false;
}

}  // namespace

Url Project::defaultFolder(std::string_view name, const Url& documents) {
    std::string component(name);
    std::replace(component.begin(), component.end(), '/', '-');
    std::replace(component.begin(), component.end(), ':', '-');
    component = text::trimWhitespaceAndNewlines(component);
    // "." and ".." would make the Documents folder itself, or its parent, the project's folder,
    // and the agent is told to work there.
    const bool onlyDots =
        std::all_of(component.begin(), component.end(), [](char c) { return c == '.'; });
    if (component.empty() || onlyDots || holdsControlCharacter(component)) {
        component = "Project";
    }
    const std::filesystem::path folder =
        std::filesystem::path(documents.filePath()) / "Tovin Projects" / component;
    return Url::fromFilePath(folder.string());
}

void Codec<Project>::encode(Json& out, const Project& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("id", value.id);
    w.required("name", value.name);
    w.required("folder", value.folder);
    w.required("taskIDs", value.taskIDs);
    w.required("created", value.created);
}

Project Codec<Project>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return Project{r.required<Uuid>("id"), r.required<std::string>("name"),
                   r.required<Url>("folder"), r.required<std::vector<Uuid>>("taskIDs"),
                   r.required<Date>("created")};
}

}  // namespace tovin
