#include "TovinComputer/Sandbox/CommandToolkit.h"

#include <sys/stat.h>

#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// Imports the modules named in its arguments, in order; the first that fails ends it with status 1.
constexpr const char* kToolkitImportScript =
    "import importlib, sys\n"
    "for name in sys.argv[1:]:\n"
    "    importlib.import_module(name)\n";

}  // namespace

fs::path CommandToolkit::folder() {
    return AppPaths::current().applicationSupport() / "Toolkit";
}

fs::path CommandToolkit::python() {
    return folder() / "python";
}

fs::path CommandToolkit::marker() {
    return folder() / "installed-1";
}

const std::vector<std::string>& CommandToolkit::pythonModules() {
    static const std::vector<std::string> modules = {
        "matplotlib", "PIL",       "qrcode",   "numpy", "pandas",
        "openpyxl",   "reportlab", "requests", "bs4",   "docx",
    };
    return modules;
}

bool CommandToolkit::isReady() {
    std::error_code error;
    return fs::exists(marker(), error);
}

bool CommandToolkit::hasPython(const fs::path& interpreter) {
    ChildProcess::Options options;
    options.executable = interpreter;
    options.arguments = {"-c", "pass"};
    try {
        return ChildProcess(std::move(options)).wait().succeeded();
    } catch (const ProcessError&) {
        return false;
    }
}

bool CommandToolkit::install(std::stop_token stop) {
    return install(pythonModules(), systemPython, std::move(stop));
}

bool CommandToolkit::install(const std::vector<std::string>& modules, const fs::path& interpreter,
                             std::stop_token stop) {
    if (isReady()) {
        return true;
    }
    if (!hasPython(interpreter)) {
        return false;
    }
    ChildProcess::Options options;
    options.executable = interpreter;
    options.arguments = {"-c", kToolkitImportScript};
    options.arguments.insert(options.arguments.end(), modules.begin(), modules.end());
    try {
        ChildProcess importer(std::move(options));
        if (!importer.wait(stop).succeeded()) {
            return false;
        }
    } catch (const ProcessError&) {
        return false;
    }
    try {
        files::createPrivateDirectories(python());
        files::writeAtomically(marker(), "");
        return true;
    } catch (const Error&) {
        return false;
    }
}

fs::path CommandToolkit::shortcuts(const fs::path& home) {
    const fs::path bin = home / ".tovin" / "bin";
    std::error_code ignored;
    try {
        // Real folders, whatever an earlier command left in their place.
        files::makeRealDirectory(home / ".tovin");
        files::makeRealDirectory(bin);
    } catch (const Error&) {
        return bin;
    }
    const std::pair<const char*, const char*> scripts[] = {
        {"pip", "/usr/bin/python3 -m pip"},
        {"pip3", "/usr/bin/python3 -m pip"},
        {"python", "/usr/bin/python3"},
    };
    for (const auto& [name, command] : scripts) {
        const fs::path file = bin / name;
        if (fs::exists(fs::symlink_status(file, ignored))) {
            continue;
        }
        try {
            files::createFile(file, std::string("#!/bin/sh\nexec ") + command + " \"$@\"\n", 0755);
            ::chmod(file.c_str(), 0755);
        } catch (const Error&) {
            // A missing shortcut only means the command finds the system's python3 by name.
        }
    }
    return bin;
}

}  // namespace tovin
