#include "TovinApp/Preview/WebEngine.h"

#include <QString>
#include <QtGlobal>

#include <dlfcn.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::WebEngine {
namespace {

std::optional<std::filesystem::path>& chosenLibrary() {
    static std::optional<std::filesystem::path> file;
    return file;
}

QtMessageHandler previousHandler = nullptr;

// Two notes the engine writes because it is loaded late, and without OpenGL, by design: that it
// would rather have been linked in before the application started, and that it found no OpenGL to
// draw with. Everything else goes on as before.
void quietEngineStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")) ||
        message.startsWith(QLatin1String("No suitable graphics backend found"))) {
        return;
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    } else {
        std::cerr << qPrintable(qFormatLogMessage(type, context, message)) << '\n';
    }
}

const WebEngineParts* loadParts() {
    const std::filesystem::path file =
        chosenLibrary() ? *chosenLibrary() : AppPaths::helper(library);
    previousHandler = qInstallMessageHandler(&quietEngineStart);
    // Local: the engine's symbols stay out of the program's look-ups. Now: a library that cannot
    // be bound fails here, not at a later call.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::string problem;
    const WebEngineParts* parts = nullptr;
    if (handle == nullptr) {
        const char* why = ::dlerror();
        problem = why != nullptr ? why : "the library could not be loaded";
    } else if (void* entryAt = ::dlsym(handle, entry); entryAt == nullptr) {
        problem = "the library has no " + std::string(entry);
    } else {
        parts = reinterpret_cast<const WebEngineParts* (*)()>(entryAt)();
    }
    if (parts == nullptr) {
        // Web pages then show in the quick look, and a finished task shows none inline.
        Trace::event("preview.engine_missing", Json{{"library", file.string()}, {"why", problem}});
        std::cerr << "Tovin’s web previews are off: " << problem << '\n';
    }
    // The library stays loaded for the rest of the run: the engine cannot be unloaded.
    return parts;
}

}  // namespace

const WebEngineParts* parts() {
    static const WebEngineParts* const loaded = loadParts();
    return loaded;
}

void useLibrary(std::filesystem::path file) {
    chosenLibrary() = std::move(file);
}

}  // namespace tovin::WebEngine
