#pragma once

#include <chrono>
#include <cstdint>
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

#include "TovinCore/Updates/UpdateManifest.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Concurrency/ObserverList.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin {

class HttpClient;
class UserDefaults;

// A failure the person reads in these words; its message is the English sentence that becomes the
// payload of a failed state (looked up with `loc` only where a view shows it).
struct UpdateProblem : Error {
    using Error::Error;
};

// Keeps the app up to date. It reads the maker's feed ("latest.json") daily and on request; when
// the feed offers a newer version it keeps that record as `available`, and installing downloads
// the release tarball, checks its SHA-256 digest and the maker's Ed25519 signature, unpacks it
// into a hidden folder beside the install, and has a small script swap the folders once the app
// has ended and start the new program. Every step reports through `state`; every failure ends in
// a short sentence.
//
// A release is one folder (the install): `bin/tovin`, `libexec/tovin/…`, `share/…`, and the marker
// `share/tovin/release` that only the release script writes. The app counts as installed when it
// runs as `<install>/bin/tovin` beside that marker and the build carries a short version; a
// shared prefix such as ~/.local (no marker) is never swapped.
//
// Threads: every member is for the main thread (the executor's). The network, the digest, the
// signature and `tar` run on worker threads of the updater's own, whose results come back as
// posts to the executor; destroying the updater stops and joins them, and a late result then
// does nothing. Observers are told only of real changes of `state`, `available` or `lastChecked`.
class Updater {
  public:
    struct State {
        // In the order the views list them.
        enum class Kind { downloading, failed, idle, checking, upToDate, installing, restarting };
        Kind kind = Kind::idle;
        // downloading: bytes received and the whole (0 when the server gave no length).
        std::int64_t received = 0;
        std::int64_t total = 0;
        // failed: the English sentence.
        std::string message;

        static State idle() { return {}; }
        static State of(Kind kind) { return State{.kind = kind}; }
        static State downloading(std::int64_t received, std::int64_t total) {
            return State{.kind = Kind::downloading, .received = received, .total = total};
        }
        static State failed(std::string message) {
            return State{.kind = Kind::failed, .message = std::move(message)};
        }
        friend bool operator==(const State&, const State&) = default;
    };

    // What staging the verified tarball came to.
    struct Staged {
        enum class Kind {
            staged,       // unpacked; `path` is the hidden new install
            toDownloads,  // the install folder cannot be written; `path` is the tarball there
        };
        Kind kind = Kind::staged;
        std::filesystem::path path;
        friend bool operator==(const Staged&, const Staged&) = default;
    };

    // The person-facing sentences.
    static constexpr std::string_view serverDidNotAnswer = "The update server didn’t answer.";
    static constexpr std::string_view couldNotCheck =
        "Couldn’t check for updates. Check the internet connection.";
    static constexpr std::string_view couldNotDownload =
        "Couldn’t download the update. Try again later.";
    static constexpr std::string_view didNotMatch = "The download didn’t match. Try again.";
    static constexpr std::string_view notSigned =
        "The new version isn’t signed by Tovin. It wasn’t installed.";
    static constexpr std::string_view tookTooLong = "The update took too long. Try again.";
    static constexpr std::string_view didNotFinish = "The update didn’t finish. Try again.";
    static constexpr std::string_view inDownloads =
        "Tovin can’t update itself where it is installed. The new version is in your Downloads "
        "folder.";
    static constexpr std::string_view developmentBuild =
        "This is a development build. Download Tovin from tovin.app to update.";

    // The maker's hosts: the web site, and the download service that also serves the feed.
    static constexpr std::string_view webSite = "https://tovin.app";
    static constexpr std::string_view webDomain = "tovin.app";
    static constexpr std::string_view downloadHost = "downloads.tovin.app";
    // What the made-up record of `pretend` points at, at the root of the feed's host.
    static constexpr std::string_view pretendImage = "Tovin.tar.gz";
    static constexpr std::string_view pretendNotes =
        "Projects, and a better pick of assistants for your computer.";

    // The file that marks a folder as a release install, relative to the install.
    static constexpr std::string_view releaseMarker = "share/tovin/release";

    // The replacement, run by /bin/sh after the app has ended: "$1" the app's process id, "$2" the
    // install, "$3" the unpacked new one. The old install is moved aside (a hidden name beside
    // it), the new one moved in and only then the old one removed; when the second move fails the
    // old one goes back. Whichever install is in place is started.
    static constexpr std::string_view replaceScript =
        "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done\n"
        "aside=\"$(dirname -- \"$2\")/.$(basename -- \"$2\")-old-$1\"\n"
        "if mv -- \"$2\" \"$aside\"; then\n"
        "  if mv -- \"$3\" \"$2\"; then rm -rf -- \"$aside\"; else mv -- \"$aside\" \"$2\"; fi\n"
        "fi\n"
        "exec setsid -f \"$2/bin/tovin\" </dev/null\n";

    struct Services {
        std::shared_ptr<MainExecutor> main;
        // Where "prototype", "installUpdateNow" and the feed's address are read; none: standard.
        std::shared_ptr<UserDefaults> defaults;
        // The session for the feed and the download; none: a plain one.
        std::shared_ptr<const HttpClient> http;
        std::function<Date()> now;
        // The running program; empty: /proc/self/exe.
        std::filesystem::path program;
        // The running short version; none: the build's own.
        std::optional<std::string> version;
        // The maker's Ed25519 public key, base64 of the 32 raw bytes; none: the build's setting.
        std::optional<std::string> publicKey;
        // The person's Downloads folder; empty: the desktop's.
        std::function<std::filesystem::path()> downloads;
        // Shows a file in the file manager.
        std::function<void(const std::filesystem::path&)> reveal;
        // Starts the replacement script after this process ends (AppRestart::runAfterExit).
        std::function<bool(std::string_view script, const std::vector<std::string>& arguments)>
            runAfterExit;
        // Whether the app may write a folder; none: access(2) with W_OK.
        std::function<bool(const std::filesystem::path&)> canWrite;
        // Ends the app its normal way.
        std::function<void()> quit;
        // The unpacking program and how long it may take.
        std::filesystem::path tar = "tar";
        std::chrono::milliseconds tarTimeout{std::chrono::seconds(120)};
        // The pause between daily checks; returns false when stopped first. None: a day on
        // CLOCK_BOOTTIME, so time asleep counts.
        std::function<bool(std::stop_token)> dailyPause;
        // Between starting the script and quitting.
        std::chrono::milliseconds quitDelay{300};
    };

    static constexpr std::chrono::milliseconds feedTimeout{std::chrono::seconds(20)};
    static constexpr std::chrono::milliseconds downloadIdleTimeout{std::chrono::seconds(30)};
    static constexpr std::chrono::milliseconds downloadTotalTimeout{std::chrono::seconds(600)};
    static constexpr std::size_t bufferBytes = 1 << 20;
    static constexpr std::chrono::seconds day{86'400};

    explicit Updater(Services services);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // The app's one updater, set by the app at start-up (none before, and in tests).
    static Updater* shared();
    static void setShared(Updater* updater);

    const State& state() const { return state_; }
    const std::optional<UpdateManifest>& available() const { return available_; }
    const std::optional<Date>& lastChecked() const { return lastChecked_; }
    bool isBusy() const;

    using Token = ObserverList<>::Token;
    [[nodiscard]] Token observe(std::function<void()> observer);

    // Reads the feed; `available`, `lastChecked` and `state` follow. Does nothing while busy or
    // without a feed address. `done` runs on the main thread when the check has ended (also at
    // once when it did nothing).
    void check(std::function<void()> done = {});
    // The daily loop, once per process, only for an installed app outside the sample data:
    // a check at once, an install after it when "installUpdateNow" is on, then a day's pause.
    void startDailyChecks();
    bool dailyChecksStarted() const { return daily_.joinable(); }
    // Offers a made-up record of `version` (developer switch "updateAvailable").
    void pretend(const std::string& version);
    // Downloads, verifies, unpacks and installs `available`; on success the app quits and the
    // new one starts. Does nothing while busy or without `available`.
    void install();

    // Whether `program` runs from a release install: `<install>/bin/tovin` with the marker, and a
    // short version in the build.
    static bool isInstalledApp(const std::filesystem::path& program,
                               const std::optional<std::string>& version);
    bool isInstalledApp() const;
    // This process's program (/proc/self/exe), empty when unreadable.
    static std::filesystem::path runningProgram();

    // A version the staging folder may be named after: digits joined by single dots.
    static bool isPlainVersion(std::string_view version);
    // The text the maker signs for a release.
    static std::string signedText(std::string_view version, std::string_view sha256);
    // Whether `signature` (base64) is the maker's Ed25519 signature of `text` under `publicKey`
    // (base64 of 32 raw bytes). False for any malformed input or an empty key.
    static bool isSignedByTovin(std::string_view text, std::string_view signature,
                                std::string_view publicKey);
    // The build's public key setting (base64; empty by default).
    static std::string_view builtInPublicKey();
    // The SHA-256 of a file as 64 lower-case hexadecimal characters. Throws on read errors.
    static std::string sha256(const std::filesystem::path& file);

  private:
    struct Worker;
    void set(State state);
    void setAvailable(std::optional<UpdateManifest> available);
    void notify();
    void runOnWorker(std::function<void(std::stop_token)> work);
    void post(std::function<void(Updater&)> work);
    std::optional<Url> feedAddress() const;
    bool prototype() const;
    std::filesystem::path program() const;
    std::string version() const;

    // On a worker.
    std::filesystem::path download(const Url& url, const std::filesystem::path& folder,
                                   std::stop_token stop);
    Staged stage(const std::filesystem::path& tarball, const UpdateManifest& record,
                 const std::filesystem::path& install, std::stop_token stop);
    void unpack(const std::filesystem::path& tarball, const std::filesystem::path& into,
                std::stop_token stop);
    void finishInstall(const Staged& staged, const std::filesystem::path& install);

    Services services_;
    State state_;
    std::optional<UpdateManifest> available_;
    std::optional<Date> lastChecked_;
    ObserverList<> observers_;
    std::shared_ptr<Updater*> alive_;
    // Read by the workers; never reassigned, so reading it needs no lock.
    const std::weak_ptr<Updater*> weakSelf_;
    std::mutex workersMutex_;
    std::vector<std::jthread> workers_;
    std::jthread daily_;
};

}  // namespace tovin
