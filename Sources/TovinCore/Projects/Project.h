#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// A group of the person's tasks under a name and a folder on their computer. A plain value,
// identified by `id`; ProjectList keeps a task in one project at a time.
//
// JSON: {"id", "name", "folder", "taskIDs", "created"}, every key required on reading; "folder" is
// the file URL's absolute text, "created" a date in the options' form.
struct Project {
    Uuid id;
    std::string name;
    Url folder;
    std::vector<Uuid> taskIDs;
    Date created;

    // The folder proposed for a new project named `name` under the person's Documents folder:
    // <documents>/Tovin Projects/<name>, with "/" and ":" made "-" and the ends trimmed. A name
    // that would leave nothing, only dots (the Documents folder itself or its parent) or a
    // control character gives "Project" instead. Nothing is created here.
    static Url defaultFolder(std::string_view name, const Url& documents);

    friend bool operator==(const Project&, const Project&) = default;
};

template <>
struct Codec<Project> {
    static void encode(Json& out, const Project& value, const CodecOptions& options);
    static Project decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
