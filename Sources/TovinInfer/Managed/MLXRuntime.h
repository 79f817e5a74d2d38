#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {

class HttpClient;

// The runtime of the on-device engine: the Python package `velmo-mlx` (pinned, with named extras)
// in a private virtual environment under "Runtime" in the app's data folder. The package tool uv
// is downloaded once, checked against its published SHA-256 digest and unpacked with tar; uv then
// installs Python and the package. Nothing is installed system-wide, and every program runs with
// an environment of its own.
//
//   Runtime/venv                     the environment; venv/bin/velmo-mlx is the engine
//   Runtime/installed.txt            `pin`, written after a complete install
//   Runtime/extras.txt               extras added with `add`, one per line
//   Runtime/bin/uv                   the uv program
//   Runtime/python, Runtime/cache    uv's Pythons and (during an install) its download cache
//   Runtime/home                     the engine's HOME; its saved starts lie below it
//
// Threads: every member may be called from any thread. At most one install runs at a time, on a
// worker thread the installer owns; a second caller joins it. A caller's stop token ends only its
// own wait; destroying the installer stops the running step (its child program is killed).
class MLXRuntime {
  public:
    using Progress = std::function<void(const std::string& step)>;
    // Looks up a variable of the app's environment; nothing when it is unset.
    using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

    static constexpr std::string_view velmoMLXVersion = "0.15.3";
    static constexpr std::string_view uvVersion = "0.11.25";
    static constexpr std::string_view pythonVersion = "3.12";
    static constexpr std::string_view pin = "velmo-mlx 0.15.3 python 3.12 uv 0.11.25";
    static constexpr std::string_view builtInExtra = "system-one";
    // Names the engine program to run instead of an installed one.
    static constexpr std::string_view programVariable = "TOVIN_VELMO_MLX";

    static constexpr std::string_view downloadProblem =
        "Tovin couldn't download its assistant engine. Check the connection and try again.";
    static constexpr std::string_view digestProblem =
        "The assistant engine's download didn't match the published one. Try again later.";
    static constexpr std::string_view installProblem =
        "Tovin couldn't install its assistant engine. Check the connection and free space, then "
        "try again.";

    // Where uv comes from and how programs are reached. The defaults are this build's values.
    struct Config {
        // The release archive for this machine's processor.
        std::string uvArchive = defaultUVArchive();
        // The archive's address.
        std::string uvAddress = defaultUVAddress();
        // Its SHA-256 as 64 lower-case hexadecimal digits; empty: nothing may be downloaded.
        std::string uvDigest = defaultUVDigest();
        std::filesystem::path tar = "/usr/bin/tar";
        // The HTTP client for the download; the downloader's (redirects to https only) by default.
        const HttpClient* session = nullptr;
        // The app's environment; the process's by default.
        EnvironmentLookup environment;
    };

    static std::string defaultUVArchive();  // "uv-x86_64-unknown-linux-gnu.tar.gz" or aarch64
    static std::string defaultUVAddress();
    static std::string defaultUVDigest();  // the build's TOVIN_UV_SHA256

    // The one installer of the app.
    static MLXRuntime& shared();

    MLXRuntime();
    explicit MLXRuntime(Config config);
    ~MLXRuntime();
    MLXRuntime(const MLXRuntime&) = delete;
    MLXRuntime& operator=(const MLXRuntime&) = delete;

    static std::filesystem::path folder();
    static std::filesystem::path venv();
    static std::filesystem::path marker();
    static std::filesystem::path extrasFile();
    // The engine's own cache of saved prompt starts: home/.cache/velmo-mlx/prefix_cache.
    static std::filesystem::path savedStartsFolder();

    // The engine program: the `TOVIN_VELMO_MLX` path when that variable is set (even empty, and
    // unchecked), else the installed venv/bin/velmo-mlx when it is executable, else nothing.
    static std::optional<std::filesystem::path> program(const EnvironmentLookup& environment);
    static std::optional<std::filesystem::path> program();
    static std::vector<std::string> extras();
    // "velmo-mlx[system-one,<extras>]==0.15.3"
    static std::string requirement();
    static bool isInstalled();

    // Makes sure the runtime is installed. Returns at once when the engine is given from outside
    // or the runtime is installed; joins a running install (whose progress callback alone hears
    // the steps). Throws AssistantProblem, FileError, HttpError or ProcessError as the install
    // fails; Cancelled when `stop` ends this caller's wait.
    void install(const Progress& progress = {}, std::stop_token stop = {});
    // Forgets the install and installs again.
    void reinstall(std::stop_token stop = {});
    // Records an extra (letters, digits and "-" only; otherwise, or when already recorded,
    // nothing happens) and installs again.
    void add(const std::string& extra, std::stop_token stop = {});

    // The uv program, downloaded when bin/uv is missing. Throws AssistantProblem when the
    // download is refused or its digest differs (nothing is unpacked then).
    std::filesystem::path fetchUV(std::stop_token stop) const;
    // Runs a program to its end with exactly `environment`. Throws AssistantProblem (after
    // tracing its error output) when it exits with another status than 0.
    static void execute(const std::filesystem::path& program,
                        const std::vector<std::string>& arguments,
                        const ChildProcess::Environment& environment, std::stop_token stop);

  private:
    struct Run;
    void run(const Progress& progress, std::stop_token stop) const;
    std::optional<std::string> lookup(const std::string& name) const;

    Config config_;
    std::mutex mutex_;
    std::shared_ptr<Run> installing_;
    std::jthread worker_;
};

}  // namespace tovin
