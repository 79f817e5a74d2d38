#include "TovinApp/Services/Updater.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "TovinApp/Services/AppRestart.h"
#include "TovinCore/Updates/AppVersion.h"
#include "TovinCore/Updates/BuildInfo.h"
#include "TovinLazy/crypto.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinPlatform/Text/Base64.h"

namespace tovin {
namespace {

Updater* gSharedUpdater = nullptr;

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return lower;
}

// A day of CLOCK_BOOTTIME, so time the computer spends asleep counts towards it.
bool pauseADayAwakeOrAsleep(std::stop_token stop) {
    const auto bootNow = [] {
        timespec at{};
        clock_gettime(CLOCK_BOOTTIME, &at);
        return std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec);
    };
    const auto end = bootNow() + Updater::day;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (bootNow() < end) {
        // Re-read the boot clock at least once a minute: the steady clock stands still in sleep.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - bootNow());
        wake.wait_for(lock, stop,
                      std::min<std::chrono::milliseconds>(left, std::chrono::minutes(1)),
                      [] { return false; });
        if (stop.stop_requested()) {
            return false;
        }
    }
    return true;
}

// A private folder for one download (0700), under the temporary folder.
std::filesystem::path makePrivateTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovin-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    return pattern;
}

void writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, bytes, size);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "write");
        }
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

struct ClosingFd {
    int fd = -1;
    ~ClosingFd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

Updater* Updater::shared() {
    return gSharedUpdater;
}

void Updater::setShared(Updater* updater) {
    gSharedUpdater = updater;
}

Updater::Updater(Services services)
    : services_(std::move(services)), alive_(std::make_shared<Updater*>(this)), weakSelf_(alive_) {
    if (!services_.now) {
        services_.now = &Date::now;
    }
    if (!services_.http) {
        HttpClient::Options options;
        // The download service may hand the file to a mirror, over https only.
        options.redirects = [](const std::string&, const std::string& to) {
            return to.starts_with("https://");
        };
        services_.http = std::make_shared<HttpClient>(std::move(options));
    }
    if (!services_.dailyPause) {
        services_.dailyPause = &pauseADayAwakeOrAsleep;
    }
    if (!services_.runAfterExit) {
        services_.runAfterExit = &AppRestart::runAfterExit;
    }
}

Updater::~Updater() {
    alive_.reset();
    if (gSharedUpdater == this) {
        gSharedUpdater = nullptr;
    }
    daily_.request_stop();
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(workersMutex_);
        workers.swap(workers_);
    }
    for (std::jthread& worker : workers) {
        worker.request_stop();
    }
    workers.clear();  // joins
    if (daily_.joinable()) {
        daily_.join();
    }
}

bool Updater::isBusy() const {
    using Kind = State::Kind;
    return state_.kind == Kind::downloading || state_.kind == Kind::installing ||
           state_.kind == Kind::restarting;
}

Updater::Token Updater::observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
}

void Updater::notify() {
    observers_.notify();
}

void Updater::set(State state) {
    if (state_ != state) {
        state_ = std::move(state);
        notify();
    }
}

void Updater::setAvailable(std::optional<UpdateManifest> available) {
    if (available_ != available) {
        available_ = std::move(available);
        notify();
    }
}

void Updater::runOnWorker(std::function<void(std::stop_token)> work) {
    std::lock_guard lock(workersMutex_);
    // Ended workers are joined as new ones start, so the list stays short.
    std::erase_if(workers_, [](std::jthread& worker) { return !worker.joinable(); });
    workers_.emplace_back(std::move(work));
}

void Updater::post(std::function<void(Updater&)> work) {
    if (!services_.main) {
        return;
    }
    services_.main->post([alive = weakSelf_, work = std::move(work)] {
        if (const auto updater = alive.lock()) {
            work(**updater);
        }
    });
}

std::optional<Url> Updater::feedAddress() const {
    return services_.defaults ? UpdateManifest::address(*services_.defaults)
                              : UpdateManifest::address();
}

bool Updater::prototype() const {
    const UserDefaults& defaults =
        services_.defaults ? *services_.defaults : *UserDefaults::standard();
    return defaults.boolean("prototype");
}

std::filesystem::path Updater::program() const {
    return services_.program.empty() ? runningProgram() : services_.program;
}

std::string Updater::version() const {
    return services_.version.value_or(AppVersion::running());
}

std::filesystem::path Updater::runningProgram() {
    return AppRestart::program();
}

bool Updater::isInstalledApp(const std::filesystem::path& program,
                             const std::optional<std::string>& version) {
    if (!version || version->empty() || program.filename() != "tovin" ||
        program.parent_path().filename() != "bin") {
        return false;
    }
    std::error_code failed;
    return std::filesystem::is_regular_file(program.parent_path().parent_path() / releaseMarker,
                                            failed);
}

bool Updater::isInstalledApp() const {
    return isInstalledApp(program(),
                          services_.version ? services_.version : BuildInfo::main().shortVersion);
}

bool Updater::isPlainVersion(std::string_view version) {
    bool digitBefore = false;
    for (const char c : version) {
        if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else if (c == '.' && digitBefore) {
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

std::string Updater::signedText(std::string_view version, std::string_view sha256) {
    std::string text = "tovin-update\n";
    text += version;
    text += '\n';
    text += lowerAscii(sha256);
    text += '\n';
    return text;
}

std::string_view Updater::builtInPublicKey() {
#ifdef TOVIN_UPDATE_PUBLIC_KEY
    return TOVIN_UPDATE_PUBLIC_KEY;
#else
    return {};
#endif
}

bool Updater::isSignedByTovin(std::string_view text, std::string_view signature,
                              std::string_view publicKey) {
    const std::optional<Bytes> key = text::base64Decode(publicKey);
    const std::optional<Bytes> signatureBytes = text::base64Decode(signature);
    if (!key || key->size() != 32 || !signatureBytes || signatureBytes->size() != 64 ||
        tovin_lazy_crypto_load() != nullptr) {
        return false;
    }
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), 32);
    if (pkey == nullptr) {
        return false;
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool valid = false;
    if (context != nullptr && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1) {
        valid = EVP_DigestVerify(
                    context, reinterpret_cast<const unsigned char*>(signatureBytes->data()),
                    signatureBytes->size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size()) == 1;
    }
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(pkey);
    return valid;
}

std::string Updater::sha256(const std::filesystem::path& file) {
    ClosingFd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open");
    }
    if (const char* failure = tovin_lazy_crypto_load()) {
        throw std::runtime_error(std::string("SHA-256 is not available: ") + failure);
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        throw std::runtime_error("SHA-256 is not available");
    }
    std::vector<char> chunk(bufferBytes);
    for (;;) {
        const ssize_t got = ::read(in.fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            EVP_MD_CTX_free(context);
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (got == 0) {
            break;
        }
        EVP_DigestUpdate(context, chunk.data(), static_cast<std::size_t>(got));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest.data(), &length);
    EVP_MD_CTX_free(context);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

void Updater::check(std::function<void()> done) {
    const auto finish = [&done] {
        if (done) {
            done();
        }
    };
    if (isBusy()) {
        finish();
        return;
    }
    const std::optional<Url> address = feedAddress();
    if (!address) {
        finish();
        return;
    }
    set(State::of(State::Kind::checking));
    runOnWorker([this, http = services_.http, address = *address,
                 done = std::move(done)](std::stop_token stop) mutable {
        std::optional<UpdateManifest> record;
        std::string message;
        try {
            HttpRequest request;
            request.url = address.string();
            request.headers.add("Cache-Control", "no-cache");
            request.idleTimeout = feedTimeout;
            request.totalTimeout = feedTimeout;
            request.maxBodyBytes = 1 << 20;
            const HttpResponse response = http->send(request, stop);
            if (response.status != 200) {
                throw UpdateProblem(std::string(serverDidNotAnswer));
            }
            record = decodeJsonText<UpdateManifest>(response.body);
        } catch (const UpdateProblem& problem) {
            message = problem.what();
        } catch (const std::exception&) {
            message = std::string(couldNotCheck);
        }
        post([record = std::move(record), message = std::move(message),
              done = std::move(done)](Updater& self) {
            // An install that started meanwhile keeps its own state.
            if (!self.isBusy()) {
                if (record) {
                    self.setAvailable(record->isNewer(self.version()) ? record : std::nullopt);
                    const Date now = self.services_.now();
                    if (self.lastChecked_ != now) {
                        self.lastChecked_ = now;
                        self.notify();
                    }
                    self.set(
                        State::of(self.available_ ? State::Kind::idle : State::Kind::upToDate));
                } else {
                    self.set(State::failed(message));
                }
            }
            if (done) {
                done();
            }
        });
    });
}

void Updater::startDailyChecks() {
    if (daily_.joinable() || !isInstalledApp() || prototype()) {
        return;
    }
    std::weak_ptr<Updater*> alive = alive_;
    daily_ = std::jthread(
        [alive, main = services_.main, pause = services_.dailyPause](std::stop_token stop) {
            while (!stop.stop_requested() && main) {
                main->post([alive] {
                    const auto updater = alive.lock();
                    if (!updater) {
                        return;
                    }
                    (*updater)->check([alive] {
                        const auto self = alive.lock();
                        if (!self) {
                            return;
                        }
                        Updater& updater = **self;
                        const UserDefaults& defaults = updater.services_.defaults
                                                           ? *updater.services_.defaults
                                                           : *UserDefaults::standard();
                        if (defaults.boolean("installUpdateNow") && updater.available_) {
                            updater.install();
                        }
                    });
                });
                if (!pause(stop)) {
                    return;
                }
            }
        });
}

void Updater::pretend(const std::string& version) {
    const std::optional<Url> feed = feedAddress();
    if (!feed || feed->host().empty()) {
        return;
    }
    std::string text = feed->scheme() + "://";
    text += feed->host().find(':') != std::string::npos ? "[" + feed->host() + "]" : feed->host();
    if (feed->port()) {
        text += ":" + std::to_string(*feed->port());
    }
    text += "/";
    text += pretendImage;
    const std::optional<Url> image = Url::parse(text);
    if (!image) {
        return;
    }
    setAvailable(UpdateManifest{.version = version,
                                .url = *image,
                                .sha256 = "",
                                .size = std::nullopt,
                                .notes = std::string(pretendNotes)});
}

void Updater::install() {
    if (isBusy() || !available_) {
        return;
    }
    const UpdateManifest record = *available_;
    if (!isInstalledApp()) {
        set(State::failed(std::string(developmentBuild)));
        return;
    }
    // The version names the staging folder, whose old content is removed: nothing else will do.
    if (!isPlainVersion(record.version)) {
        set(State::failed(std::string(didNotFinish)));
        return;
    }
    const std::filesystem::path install = program().parent_path().parent_path();
    const std::filesystem::path downloads =
        services_.downloads
            ? services_.downloads()
            : std::filesystem::path(
                  QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString());
    set(State::downloading(0, 0));
    runOnWorker([this, record, install, downloads](std::stop_token stop) {
        std::optional<Staged> staged;
        std::string message;
        std::filesystem::path folder;
        try {
            folder = makePrivateTemporaryFolder();
            const std::filesystem::path tarball = download(record.url, folder, stop);
            post([](Updater& self) { self.set(State::of(State::Kind::installing)); });
            staged = stage(tarball, record, install, stop);
            if (staged->kind == Staged::Kind::toDownloads) {
                std::error_code failed;
                std::filesystem::create_directories(downloads, failed);
                std::filesystem::path kept =
                    downloads / ("Tovin-" + record.version + "-linux-x86_64.tar.gz");
                for (int n = 2; std::filesystem::exists(kept, failed); ++n) {
                    kept = downloads / ("Tovin-" + record.version + "-linux-x86_64 (" +
                                        std::to_string(n) + ").tar.gz");
                }
                std::filesystem::copy_file(staged->path, kept);
                staged->path = kept;
            }
        } catch (const UpdateProblem& problem) {
            staged.reset();
            message = problem.what();
        } catch (const std::exception&) {
            staged.reset();
            message = std::string(didNotFinish);
        }
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
        post([staged, message, install](Updater& self) {
            if (staged) {
                self.finishInstall(*staged, install);
            } else {
                self.set(State::failed(message));
            }
        });
    });
}

std::filesystem::path Updater::download(const Url& url, const std::filesystem::path& folder,
                                        std::stop_token stop) {
    const std::filesystem::path file =
        folder / ("Tovin-update-" + Uuid::random().string() + ".tar.gz");
    ClosingFd out{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (out.fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open");
    }
    std::string buffer;
    buffer.reserve(bufferBytes);
    std::int64_t written = 0;
    std::int64_t reported = 0;
    std::int64_t total = 0;
    bool answered = false;
    const auto report = [this](std::int64_t received, std::int64_t whole) {
        post([received, whole](Updater& self) {
            // A report that trails the download's end is dropped.
            if (self.state_.kind == State::Kind::downloading) {
                self.set(State::downloading(received, whole));
            }
        });
    };
    HttpRequest request;
    request.url = url.string();
    request.idleTimeout = downloadIdleTimeout;
    request.totalTimeout = downloadTotalTimeout;
    services_.http->stream(
        request,
        [&](const HttpResponse& head) {
            answered = head.status == 200;
            if (answered) {
                const std::optional<std::string> length = head.headers.value("Content-Length");
                char* end = nullptr;
                const long long parsed = length ? std::strtoll(length->c_str(), &end, 10) : -1;
                total = length && end != length->c_str() && parsed > 0 ? parsed : 0;
            }
            return answered;
        },
        [&](std::string_view piece) {
            while (!piece.empty()) {
                const std::size_t take = std::min(piece.size(), bufferBytes - buffer.size());
                buffer.append(piece.substr(0, take));
                piece.remove_prefix(take);
                if (buffer.size() == bufferBytes) {
                    writeAll(out.fd, buffer.data(), buffer.size());
                    written += static_cast<std::int64_t>(buffer.size());
                    buffer.clear();
                    if (written - reported >= static_cast<std::int64_t>(bufferBytes)) {
                        report(written, total);
                        reported = written;
                    }
                }
            }
            return true;
        },
        stop);
    if (!answered) {
        throw UpdateProblem(std::string(couldNotDownload));
    }
    writeAll(out.fd, buffer.data(), buffer.size());
    written += static_cast<std::int64_t>(buffer.size());
    report(written, total);
    return file;
}

Updater::Staged Updater::stage(const std::filesystem::path& tarball, const UpdateManifest& record,
                               const std::filesystem::path& install, std::stop_token stop) {
    const std::string digest = sha256(tarball);
    if (digest != lowerAscii(record.sha256)) {
        throw UpdateProblem(std::string(didNotMatch));
    }
    const std::string key = services_.publicKey.value_or(std::string(builtInPublicKey()));
    if (!record.signature ||
        !isSignedByTovin(signedText(record.version, digest), *record.signature, key)) {
        throw UpdateProblem(std::string(notSigned));
    }
    const std::filesystem::path folder = install.parent_path();
    // Both the folder that holds the install (the swap renames in it) and the install itself.
    const auto canWrite = [this](const std::filesystem::path& path) {
        return services_.canWrite ? services_.canWrite(path) : ::access(path.c_str(), W_OK) == 0;
    };
    if (!canWrite(folder) || !canWrite(install)) {
        return Staged{.kind = Staged::Kind::toDownloads, .path = tarball};
    }
    const std::filesystem::path staging = folder / (".Tovin-" + record.version);
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
    std::filesystem::create_directory(staging);
    try {
        unpack(tarball, staging, stop);
        if (::access((staging / "bin" / "tovin").c_str(), X_OK) != 0) {
            throw UpdateProblem(std::string(didNotFinish));
        }
    } catch (...) {
        std::filesystem::remove_all(staging, ignored);
        throw;
    }
    return Staged{.kind = Staged::Kind::staged, .path = staging};
}

void Updater::unpack(const std::filesystem::path& tarball, const std::filesystem::path& into,
                     std::stop_token stop) {
    ChildProcess::Options options;
    options.executable = services_.tar;
    // The release is one folder: its content lands in `into` itself.
    options.arguments = {"-xzf",        tarball.string(),       "-C",
                         into.string(), "--strip-components=1", "--no-same-owner"};
    // Read while it runs, so a talkative tar never blocks on a full pipe; nothing is kept.
    options.output = ChildProcess::Stream::read([](std::string_view) {});
    options.errorToOutput = true;
    ChildProcess tar(std::move(options));
    const std::optional<ProcessExit> end =
        tar.waitUntil(std::chrono::steady_clock::now() + services_.tarTimeout, stop);
    if (!end) {
        tar.signal(SIGKILL);
        throw UpdateProblem(std::string(tookTooLong));
    }
    if (end->shellStatus() != 0) {
        throw UpdateProblem(std::string(didNotFinish));
    }
}

void Updater::finishInstall(const Staged& staged, const std::filesystem::path& install) {
    if (staged.kind == Staged::Kind::toDownloads) {
        if (services_.reveal) {
            services_.reveal(staged.path);
        }
        set(State::failed(std::string(inDownloads)));
        return;
    }
    set(State::of(State::Kind::restarting));
    if (!services_.runAfterExit(replaceScript, {install.string(), staged.path.string()})) {
        set(State::failed(std::string(didNotFinish)));
        return;
    }
    if (services_.main && services_.quit) {
        services_.main->postAfter(services_.quitDelay, services_.quit);
    }
}

}  // namespace tovin
