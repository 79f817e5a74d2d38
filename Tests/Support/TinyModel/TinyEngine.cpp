#include "Support/TinyModel/TinyEngine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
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

// The model's folder in the test cache is named after the script that writes it (FNV-1a of its
// bytes), so a changed script makes a new model instead of finding the old one.
std::string tinyModelFolderName() {
    std::ifstream script(TOVIN_TINY_MODEL_SCRIPT, std::ios::binary);
    std::uint64_t hash = 14695981039346656037ull;
    for (char c = 0; script.get(c);) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "tiny-llama-%016llx", static_cast<unsigned long long>(hash));
    return name;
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
    static const std::string name = tinyModelFolderName();
    const fs::path folder = fs::path(TOVIN_TEST_CACHE) / name;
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

LocalModel TinyEngine::downloadedRow() {
    LocalModel row;
    row.id = "tiny";
    row.name = "Tiny";
    row.repo = "tovin-tests/tiny-llama-GGUF";
    row.size = 0.01;
    row.memory = 8;
    row.format = LocalModel::Format::gguf;
    row.file = "tiny-llama.gguf";
    row.context = 32768;
    fs::create_directories(row.location());
    fs::copy_file(model() / *row.file, row.location() / *row.file,
                  fs::copy_options::overwrite_existing);
    return row;
}

}  // namespace tovin::test
