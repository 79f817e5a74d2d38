#include "TovinApp/Services/AppRestart.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin::AppRestart {

bool runAfterExit(std::string_view script, const std::vector<std::string>& arguments) {
    ChildProcess::Options options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", std::string(script), "tovin-after-exit", std::to_string(::getpid())};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.input = ChildProcess::Stream::null();
    options.output = ChildProcess::Stream::inherit();
    options.error = ChildProcess::Stream::inherit();
    // Out of the app's session: a terminal's hang-up or Ctrl+C that ends the app spares it.
    options.newSession = true;
    try {
        ChildProcess shell(std::move(options));
        shell.release();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string program() {
    std::error_code failed;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string() : path.string();
}

std::vector<std::string> launchArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\0', start);
        arguments.push_back(bytes.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());  // the program's own name
    }
    return arguments;
}

void now() {
    const std::string self = program();
    if (!self.empty()) {
        std::vector<std::string> arguments{self};
        const std::vector<std::string> launch = launchArguments();
        arguments.insert(arguments.end(), launch.begin(), launch.end());
        runAfterExit(reopenScript, arguments);
    }
    // After the click that asked for it has been handled, as a quit from the app's menu would.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

}  // namespace tovin::AppRestart
