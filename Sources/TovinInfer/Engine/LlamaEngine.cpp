#include "TovinInfer/Engine/LlamaEngine.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::LlamaEngine {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> processEnvironment(const std::string& name) {
    if (const char* value = std::getenv(name.c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace

fs::path folder() {
    return AppPaths::current().applicationSupport() / "Engine";
}

fs::path home() {
    return folder() / "home";
}

fs::path savedStartsFolder() {
    return home() / ".cache" / "llama.cpp" / "saved-starts";
}

fs::path shipped() {
    return AppPaths::helper(std::string(programName));
}

fs::path logFile(const EnvironmentLookup& environment) {
    if (auto given = environment(std::string(logVariable))) {
        return fs::path(*given);
    }
    return AppPaths::current().logs() / "Engine.log";
}

fs::path logFile() {
    return logFile(processEnvironment);
}

std::optional<fs::path> program(const EnvironmentLookup& environment) {
    if (auto given = environment(std::string(programVariable))) {
        return fs::path(*given);
    }
    const fs::path found = shipped();
    std::error_code code;
    if (fs::is_regular_file(found, code) && ::access(found.c_str(), X_OK) == 0) {
        return found;
    }
    return std::nullopt;
}

std::optional<fs::path> program() {
    return program(processEnvironment);
}

}  // namespace tovin::LlamaEngine
