#include "TovinInfer/Managed/MLXRuntime.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <system_error>

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinInfer/Models/ModelDownloader.h"
#include "TovinInfer/Models/VelmoCatalog.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

#ifndef TOVIN_UV_SHA256
#define TOVIN_UV_SHA256 ""
#endif

namespace tovin {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kInstallOutputTail = 2000;

bool isExecutableFile(const fs::path& path) {
    std::error_code code;
    return fs::is_regular_file(path, code) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> readRuntimeText(const fs::path& path) {
    try {
        auto content = files::readFile(path);
        if (content && text::isValidUtf8(*content)) {
            return content;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string sha256Hex(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const std::error_code code(errno, std::generic_category());
        throw FileError(fmt::format("Couldn't read {}", path.string()), path, code);
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) {
            EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
        }
    }
    if (in.bad()) {
        throw FileError(fmt::format("Couldn't read {}", path.string()), path,
                        std::make_error_code(std::errc::io_error));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += fmt::format("{:02x}", digest[i]);
    }
    return hex;
}

std::optional<std::string> processVariable(const std::string& name) {
    if (const char* value = std::getenv(name.c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace

struct MLXRuntime::Run {
    bool done = false;
    std::exception_ptr error;
    std::condition_variable_any changed;
    // The starting caller's callback, dropped when that caller stops waiting, so the worker never
    // calls into a caller that has returned.
    std::mutex progressLock;
    Progress progress;

    void report(const std::string& step) {
        std::lock_guard guard(progressLock);
        if (progress) {
            progress(step);
        }
    }
    void dropProgress() {
        std::lock_guard guard(progressLock);
        progress = nullptr;
    }
};

std::string MLXRuntime::defaultUVArchive() {
#if defined(__aarch64__)
    return "uv-aarch64-unknown-linux-gnu.tar.gz";
#else
    return "uv-x86_64-unknown-linux-gnu.tar.gz";
#endif
}

std::string MLXRuntime::defaultUVAddress() {
    return fmt::format("https://github.com/astral-sh/uv/releases/download/{}/{}", uvVersion,
                       defaultUVArchive());
}

std::string MLXRuntime::defaultUVDigest() {
    return TOVIN_UV_SHA256;
}

MLXRuntime& MLXRuntime::shared() {
    static MLXRuntime runtime;
    return runtime;
}

MLXRuntime::MLXRuntime() : MLXRuntime(Config{}) {}

MLXRuntime::MLXRuntime(Config config) : config_(std::move(config)) {}

MLXRuntime::~MLXRuntime() {
    std::jthread worker;
    {
        std::lock_guard guard(mutex_);
        worker = std::move(worker_);
    }
    // Stops the running step (its child program is killed) and waits for the worker to leave.
    worker.request_stop();
}

fs::path MLXRuntime::folder() {
    return AppPaths::current().applicationSupport() / "Runtime";
}

fs::path MLXRuntime::venv() {
    return folder() / "venv";
}

fs::path MLXRuntime::marker() {
    return folder() / "installed.txt";
}

fs::path MLXRuntime::extrasFile() {
    return folder() / "extras.txt";
}

fs::path MLXRuntime::savedStartsFolder() {
    return folder() / "home" / ".cache" / "velmo-mlx" / "prefix_cache";
}

std::optional<fs::path> MLXRuntime::program(const EnvironmentLookup& environment) {
    if (auto given = environment(std::string(programVariable))) {
        return fs::path(*given);
    }
    const fs::path installed = venv() / "bin" / "velmo-mlx";
    if (isInstalled() && isExecutableFile(installed)) {
        return installed;
    }
    return std::nullopt;
}

std::optional<fs::path> MLXRuntime::program() {
    return program(processVariable);
}

std::vector<std::string> MLXRuntime::extras() {
    std::vector<std::string> names;
    const std::string content = readRuntimeText(extrasFile()).value_or("");
    std::size_t start = 0;
    while (start <= content.size()) {
        const std::size_t end = std::min(content.find('\n', start), content.size());
        if (end > start) {
            names.push_back(content.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

std::string MLXRuntime::requirement() {
    std::string list(builtInExtra);
    for (const auto& extra : extras()) {
        list += "," + extra;
    }
    return fmt::format("velmo-mlx[{}]=={}", list, velmoMLXVersion);
}

bool MLXRuntime::isInstalled() {
    const auto content = readRuntimeText(marker());
    return content && text::trimWhitespaceAndNewlines(*content) == pin;
}

std::optional<std::string> MLXRuntime::lookup(const std::string& name) const {
    return config_.environment ? config_.environment(name) : processVariable(name);
}

void MLXRuntime::install(const Progress& progress, std::stop_token stop) {
    if (lookup(std::string(programVariable))) {
        return;
    }
    if (isInstalled()) {
        return;
    }
    std::unique_lock lock(mutex_);
    std::shared_ptr<Run> current = installing_;
    const bool starting = !current;
    if (starting) {
        // An install may have finished between the check above and the lock.
        if (isInstalled()) {
            return;
        }
        current = std::make_shared<Run>();
        current->progress = progress;
        installing_ = current;
        if (worker_.joinable()) {
            worker_.join();  // the last install has already let go of everything
        }
        worker_ = std::jthread([this, current](std::stop_token workerStop) {
            std::exception_ptr error;
            try {
                run([current](const std::string& step) { current->report(step); }, workerStop);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard guard(mutex_);
            current->error = error;
            current->done = true;
            installing_.reset();
            current->changed.notify_all();
        });
    }
    current->changed.wait(lock, stop, [&] { return current->done; });
    if (!current->done) {
        lock.unlock();
        if (starting) {
            current->dropProgress();
        }
        throw Cancelled();
    }
    if (current->error) {
        std::rethrow_exception(current->error);
    }
}

void MLXRuntime::reinstall(std::stop_token stop) {
    std::error_code ignored;
    fs::remove(marker(), ignored);
    install({}, stop);
}

void MLXRuntime::add(const std::string& extra, std::stop_token stop) {
    if (extra.empty() || !text::isValidUtf8(extra)) {
        return;
    }
    for (std::size_t at = 0; at < extra.size();) {
        const auto decoded = text::decodeUtf8(extra, at);
        if (decoded.codePoint != U'-' && !text::isLetterOrNumber(decoded.codePoint)) {
            return;
        }
        at += decoded.length;
    }
    std::vector<std::string> names = extras();
    if (std::find(names.begin(), names.end(), extra) != names.end()) {
        return;
    }
    const auto start = Trace::now();
    names.push_back(extra);
    std::string content;
    for (std::size_t i = 0; i < names.size(); ++i) {
        content += (i == 0 ? "" : "\n") + names[i];
    }
    files::createPrivateDirectories(folder());
    files::writeAtomically(extrasFile(), content);
    std::error_code ignored;
    fs::remove(marker(), ignored);
    install({}, stop);
    Trace::event("mlx.extra", Json{{"extra", extra}, {"ms", Trace::milliseconds(start)}},
                 TaskScope::id());
}

void MLXRuntime::run(const Progress& progress, std::stop_token stop) const {
    files::createPrivateDirectories(folder());
    const auto start = Trace::now();
    progress("Downloading the assistant engine");
    const fs::path uv = fetchUV(stop);
    const ChildProcess::Environment environment{
        {"UV_PYTHON_INSTALL_DIR", (folder() / "python").string()},
        {"UV_CACHE_DIR", (folder() / "cache").string()},
        {"UV_NO_CONFIG", "1"},
        {"VIRTUAL_ENV", venv().string()},
        {"HOME", folder().string()},
        {"PATH", "/usr/bin:/bin"},
    };
    progress("Installing Python for the assistant engine");
    execute(uv,
            {"venv", "--python", std::string(pythonVersion), "--allow-existing", venv().string()},
            environment, stop);
    progress("Installing the assistant engine");
    execute(uv, {"pip", "install", "--upgrade", requirement()}, environment, stop);
    removeQuietly(folder() / "cache");
    files::writeAtomically(marker(), pin);
    VelmoCatalog::publish();
    Trace::event(
        "mlx.install",
        Json{{"version", std::string(velmoMLXVersion)}, {"ms", Trace::milliseconds(start)}},
        TaskScope::id());
}

fs::path MLXRuntime::fetchUV(std::stop_token stop) const {
    const fs::path uv = folder() / "bin" / "uv";
    if (isExecutableFile(uv)) {
        return uv;
    }
    // A build without the published digest has nothing to check a download against.
    if (config_.uvDigest.empty()) {
        throw AssistantProblem(std::string(downloadProblem));
    }
    files::createPrivateDirectories(folder());
    const fs::path archive = folder() / ("." + config_.uvArchive + ".part");
    struct RemoveArchive {
        fs::path path;
        ~RemoveArchive() { removeQuietly(path); }
    } removeArchive{archive};
    removeQuietly(archive);
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw FileError(fmt::format("Couldn't write {}", archive.string()), archive,
                            std::make_error_code(std::errc::permission_denied));
        }
        ::chmod(archive.c_str(), 0600);
        const HttpClient& session = config_.session ? *config_.session : ModelDownloader::client();
        HttpRequest request;
        request.url = config_.uvAddress;
        int status = 0;
        session.stream(
            request,
            [&](const HttpResponse& head) {
                status = head.status;
                return status == 200;
            },
            [&](std::string_view piece) {
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                return static_cast<bool>(out);
            },
            stop);
        if (status != 200) {
            throw AssistantProblem(std::string(downloadProblem));
        }
        out.close();
        if (!out) {
            throw FileError(fmt::format("Couldn't write {}", archive.string()), archive,
                            std::make_error_code(std::errc::io_error));
        }
    }
    if (sha256Hex(archive) != config_.uvDigest) {
        throw AssistantProblem(std::string(digestProblem));
    }
    const fs::path unpack = folder() / "uv-unpack";
    removeQuietly(unpack);
    files::createPrivateDirectories(unpack);
    execute(config_.tar, {"-xzf", archive.string(), "-C", unpack.string()}, {}, stop);
    files::createPrivateDirectories(uv.parent_path());
    removeQuietly(uv);
    std::string unpacked = config_.uvArchive;
    if (unpacked.ends_with(".tar.gz")) {
        unpacked.resize(unpacked.size() - 7);
    }
    std::error_code code;
    fs::rename(unpack / unpacked / "uv", uv, code);
    if (code) {
        throw FileError(fmt::format("Couldn't move uv into place: {}", code.message()), uv, code);
    }
    removeQuietly(unpack);
    return uv;
}

void MLXRuntime::execute(const fs::path& program, const std::vector<std::string>& arguments,
                         const ChildProcess::Environment& environment, std::stop_token stop) {
    auto output = std::make_shared<std::pair<std::mutex, std::string>>();
    ChildProcess::Options options;
    options.executable = program;
    options.arguments = arguments;
    options.environmentMode = ChildProcess::EnvironmentMode::exact;
    options.environment = environment;
    options.output = ChildProcess::Stream::null();
    options.error = ChildProcess::Stream::read([output](std::string_view bytes) {
        std::lock_guard guard(output->first);
        output->second += bytes;
        if (output->second.size() > 2 * kInstallOutputTail) {
            output->second.erase(0, output->second.size() - kInstallOutputTail);
        }
    });
    ChildProcess child(std::move(options));
    const ProcessExit end = child.wait(stop);
    if (end.succeeded()) {
        return;
    }
    std::string tail;
    {
        std::lock_guard guard(output->first);
        tail = output->second.size() > kInstallOutputTail
                   ? output->second.substr(output->second.size() - kInstallOutputTail)
                   : output->second;
    }
    Trace::event("mlx.install.failed",
                 Json{{"program", program.filename().string()},
                      {"arguments", arguments},
                      {"output", text::repairUtf8(tail)}},
                 TaskScope::id());
    throw AssistantProblem(std::string(installProblem));
}

}  // namespace tovin
