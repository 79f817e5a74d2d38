#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace tovin {

// The Python packages the agent's commands may use (charts, images, QR codes, tables,
// spreadsheets, PDF output, web requests, HTML parsing, Word files), and the "pip", "pip3" and
// "python" shortcuts that sandboxed commands find first on their PATH.
//
// The packages are Debian's own (python3-matplotlib, python3-pil, …, installed with the app), so
// nothing is downloaded: `install()` checks once that every module imports with the system's
// Python 3 and records that with a marker file. There are no PowerPoint files through Python
// (Debian has no python-pptx); presentations go through the flat ODF writer instead. The package
// folder `python()` stays for what a person installs with pip outside the sandbox, and commands
// may read it.
//
// Stateless: every path is worked out afresh from AppPaths::current(). Any thread may call
// anything; `install()` blocks while Python runs.
class CommandToolkit {
  public:
    CommandToolkit() = delete;

    static constexpr const char* systemPython = "/usr/bin/python3";

    // "Toolkit" in the app's Application Support folder.
    static std::filesystem::path folder();
    // "python" inside it: a package folder, not an interpreter.
    static std::filesystem::path python();
    // "installed-1" inside it: an empty file whose presence means the packages are there.
    static std::filesystem::path marker();
    // The modules `install()` imports, in order.
    static const std::vector<std::string>& pythonModules();

    // A file exists at `marker()`.
    static bool isReady();
    // `python -c pass` exits with status 0.
    static bool hasPython(const std::filesystem::path& interpreter = systemPython);

    // True at once when ready (no process runs). Otherwise, with a working Python, imports every
    // module once; when all import, writes the marker and answers whether that worked. A failure
    // leaves no marker, so the next call tries again. Throws Cancelled when `stop` comes first.
    static bool install(std::stop_token stop = {});
    static bool install(const std::vector<std::string>& modules,
                        const std::filesystem::path& interpreter, std::stop_token stop = {});

    // Writes the shortcut scripts "pip", "pip3" and "python" (mode 0755) into ".tovin/bin" inside
    // `home`, leaving any file of those names that is already there untouched, and returns that
    // folder. Failures are ignored.
    static std::filesystem::path shortcuts(const std::filesystem::path& home);
};

}  // namespace tovin
