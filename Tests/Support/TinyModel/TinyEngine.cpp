#include "Support/TinyModel/TinyEngine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin::test {

namespace fs = std::filesystem;

namespace {

bool isProgram(const fs::path& path) {
    std::error_code code;
    return fs::is_regular_file(path, code) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> TinyEngine::program() {
    const fs::path built = TOVIN_ENGINE_PROGRAM;
    if (isProgram(built)) {
        return built;
    }
    return std::nullopt;
}

std::optional<std::string> TinyEngine::missing() {
    if (!program()) {
        return "The engine is not built here (" + std::string(TOVIN_ENGINE_PROGRAM) +
               "): run bash scripts/llama-engine.sh build, which needs the npm registry once.";
    }
    try {
        model();
    } catch (const std::exception& error) {
        return std::string("The tiny test model could not be made: ") + error.what();
    }
    return std::nullopt;
}

fs::path TinyEngine::model() {
    const fs::path folder = fs::path(TOVIN_TEST_CACHE) / "tiny-llama";
    const fs::path file = folder / "tiny-llama.gguf";
    std::error_code code;
    if (fs::exists(file, code)) {
        return folder;
    }
    fs::create_directories(folder);
    const int lock = ::open((folder.parent_path() / ".tiny-llama.lock").c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        throw std::runtime_error("the test cache cannot be locked");
    }
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    if (fs::exists(file, code)) {
        return folder;
    }
    const fs::path source = TOVIN_ENGINE_SOURCE;
    if (!fs::is_directory(source / "gguf-py", code)) {
        throw std::runtime_error("llama.cpp's source is not unpacked at " + source.string() +
                                 " (bash scripts/llama-engine.sh source)");
    }
    ChildProcess::Options options;
    options.executable = "/usr/bin/python3";
    options.arguments = {TOVIN_TINY_MODEL_SCRIPT, (source / "gguf-py").string(), file.string()};
    options.error = ChildProcess::Stream::inherit();
    ChildProcess python(std::move(options));
    const ProcessExit end = python.wait();
    if (end.kind != ProcessExit::Kind::exited || end.value != 0 || !fs::exists(file, code)) {
        throw std::runtime_error("make-tiny-model.py failed (python3-numpy is needed)");
    }
    return folder;
}

}  // namespace tovin::test
