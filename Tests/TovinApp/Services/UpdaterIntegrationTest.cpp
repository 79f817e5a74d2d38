#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "Support/LoopbackServer.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"
#include "TovinApp/Services/Updater.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinPlatform/Text/Base64.h"

namespace tovin {
namespace {

using Kind = Updater::State::Kind;
constexpr std::int64_t kMiB = 1 << 20;

// An Ed25519 key pair made for the test; the updater gets the public half.
struct SigningKey {
    SigningKey() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
    }
    ~SigningKey() { EVP_PKEY_free(key); }

    std::string publicKey() const {
        unsigned char raw[32];
        std::size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &length);
        return text::base64Encode(std::string_view(reinterpret_cast<char*>(raw), length));
    }

    std::string sign(std::string_view text) const {
        unsigned char signature[64];
        std::size_t length = sizeof signature;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, signature, &length,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size());
        EVP_MD_CTX_free(context);
        return text::base64Encode(std::string_view(reinterpret_cast<char*>(signature), length));
    }

    EVP_PKEY* key = nullptr;
};

void writeFile(const std::filesystem::path& path, const std::string& text,
               std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    std::filesystem::permissions(path, perms);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run(std::vector<std::string> arguments) {
    ChildProcess::Options options;
    options.executable = arguments.front();
    options.arguments.assign(arguments.begin() + 1, arguments.end());
    ChildProcess child(std::move(options));
    return child.wait().shellStatus();
}

constexpr auto kExecutable = std::filesystem::perms::owner_all;

// A release tarball of one folder "Tovin" whose program, when started, writes `started` into
// the file named by the marker beside its install.
std::string makeTarball(const std::filesystem::path& scratch, const std::string& version) {
    const std::filesystem::path root = scratch / ("release-" + version);
    writeFile(root / "Tovin/bin/tovin",
              "#!/bin/sh\necho " + version + " > \"$(dirname \"$0\")/../../started\"\n",
              kExecutable);
    writeFile(root / "Tovin/share/tovin/release", version + "\n");
    const std::filesystem::path tarball = scratch / ("Tovin-" + version + ".tar.gz");
    EXPECT_EQ(run({"tar", "-czf", tarball.string(), "-C", root.string(), "Tovin"}), 0);
    return readFile(tarball);
}

// An installed app under "Bob's Apps", a feed and file server, and an updater on a manual
// executor that runs the replacement nowhere (it records it).
struct UpdaterFixture {
    explicit UpdaterFixture(std::string running = "1.0") {
        writeFile(install / "bin/tovin", "#!/bin/sh\n", kExecutable);
        writeFile(install / "share/tovin/release", running + "\n");
        defaults->set(std::string(UpdateManifest::addressKey), server.url("/latest.json"));
        services.main = main;
        services.defaults = defaults;
        services.now = [] { return Date(830'000'000); };
        services.program = install / "bin/tovin";
        services.version = running;
        services.publicKey = key.publicKey();
        services.downloads = [this] { return home / "Downloads"; };
        services.reveal = [this](const std::filesystem::path& path) { revealed.push_back(path); };
        services.runAfterExit = [this](std::string_view script,
                                       const std::vector<std::string>& arguments) {
            scripts.emplace_back(script);
            scriptArguments = arguments;
            return true;
        };
        services.quit = [this] { ++quits; };
        services.dailyPause = [](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, stop, [] { return false; });
            return false;
        };
    }

    Updater& updater() {
        if (!made) {
            made = std::make_unique<Updater>(services);
            watching = made->observe([this] { states.push_back(made->state()); });
        }
        return *made;
    }

    // Serves `tarball` at `path` and offers it in the feed as `version`, signed unless told.
    void offer(const std::string& version, const std::string& tarball,
               std::optional<std::string> signature = std::nullopt, bool sign = true,
               std::string path = "/Tovin.tar.gz", std::string digest = {}) {
        const std::string sha = digest.empty() ? sha256Of(tarball) : digest;
        if (sign && !signature) {
            signature = key.sign(Updater::signedText(version, sha));
        }
        nlohmann::json feed{{"version", version}, {"url", server.url(path)}, {"sha256", sha}};
        if (signature) {
            feed["signature"] = *signature;
        }
        server.reply("GET", "/latest.json", test::LoopbackReply::json(feed.dump()));
        test::LoopbackReply file = test::LoopbackReply::text(tarball);
        file.contentType = "application/gzip";
        server.reply("GET", path, file);
    }

    std::string sha256Of(const std::string& bytes) {
        const std::filesystem::path file = scratch / "digest-me";
        writeFile(file, bytes);
        return Updater::sha256(file);
    }

    // Runs what the workers post until `done` holds (or ten seconds pass).
    template <class Predicate>
    bool settle(Predicate done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            main->runReady();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        main->runReady();
        return true;
    }

    bool checked() {
        updater().check();
        return settle([this] { return made->state().kind != Kind::checking; });
    }

    bool installed() {
        updater().install();
        return settle([this] { return !made->isBusy() || made->state().kind == Kind::restarting; });
    }

    bool nothingStaged() const {
        for (const auto& entry : std::filesystem::directory_iterator(apps)) {
            if (entry.path().filename().string().starts_with(".Tovin-")) {
                return false;
            }
        }
        return true;
    }

    test::TempDir home;
    std::filesystem::path scratch = home / "scratch";
    std::filesystem::path apps = home / "Bob's Apps";
    std::filesystem::path install = apps / "Tovin";
    SigningKey key;
    test::LoopbackServer server;
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    Updater::Services services;
    std::vector<std::filesystem::path> revealed;
    std::vector<std::string> scripts;
    std::vector<std::string> scriptArguments;
    int quits = 0;
    std::unique_ptr<Updater> made;
    Updater::Token watching;
    std::vector<Updater::State> states;
};

TEST(UpdaterIntegrationTest, ACheckOffersOnlyANewerVersion) {
    struct Case {
        std::string running, feed;
        bool offered;
    };
    for (const Case& each :
         {Case{"1.2", "1.2.0", false}, Case{"1.2", "1.1.9", false}, Case{"1.9", "1.10", true}}) {
        UpdaterFixture fixture(each.running);
        fixture.offer(each.feed, "bytes");
        ASSERT_TRUE(fixture.checked());
        EXPECT_EQ(fixture.made->available().has_value(), each.offered) << each.feed;
        EXPECT_EQ(fixture.made->state().kind, each.offered ? Kind::idle : Kind::upToDate);
        EXPECT_EQ(fixture.made->lastChecked(), Date(830'000'000));
    }
}

TEST(UpdaterIntegrationTest, AFeedThatDoesNotAnswerKeepsTheOfferedVersion) {
    for (const int status : {304, 500}) {
        UpdaterFixture fixture;
        fixture.updater().pretend("9.9");
        fixture.server.reply("GET", "/latest.json", test::LoopbackReply::text("", status));
        ASSERT_TRUE(fixture.checked());
        EXPECT_EQ(fixture.made->state(),
                  Updater::State::failed(std::string(Updater::serverDidNotAnswer)));
        EXPECT_TRUE(fixture.made->available().has_value());
        EXPECT_FALSE(fixture.made->lastChecked().has_value());
    }
    UpdaterFixture garbled;
    garbled.server.reply("GET", "/latest.json", test::LoopbackReply::json("{\"version\": 3}"));
    ASSERT_TRUE(garbled.checked());
    EXPECT_EQ(garbled.made->state(), Updater::State::failed(std::string(Updater::couldNotCheck)));
}

TEST(UpdaterIntegrationTest, ReportsEachMebibyteAndTheEndThenInstalls) {
    UpdaterFixture fixture;
    // Not a tarball: the progress is what this is about, and tar then refuses it.
    const std::string image(5 * kMiB / 2, 'x');
    fixture.offer("1.1", image);
    ASSERT_TRUE(fixture.checked());
    ASSERT_TRUE(fixture.installed());
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    for (const Updater::State& state : fixture.states) {
        if (state.kind == Kind::downloading && state.received > 0) {
            reports.emplace_back(state.received, state.total);
        }
    }
    const std::int64_t size = static_cast<std::int64_t>(image.size());
    EXPECT_EQ(reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                           {kMiB, size}, {2 * kMiB, size}, {size, size}}));
    EXPECT_EQ(fixture.made->state(), Updater::State::failed(std::string(Updater::didNotFinish)));
    EXPECT_TRUE(fixture.nothingStaged());
}

TEST(UpdaterIntegrationTest, ADownloadWithoutALengthReportsATotalOfZero) {
    UpdaterFixture fixture;
    const std::string image(3 * kMiB / 2, 'y');
    test::LoopbackReply chunked =
        test::LoopbackReply::trickle(image, 256 * 1024, std::chrono::milliseconds(0));
    chunked.contentType = "application/octet-stream";
    chunked.chunked = true;
    // Ahead of the plain reply that offer() adds: the download takes this one.
    fixture.server.reply("GET", "/Tovin.tar.gz", chunked);
    fixture.offer("1.1", image);
    ASSERT_TRUE(fixture.checked());
    ASSERT_TRUE(fixture.installed());
    std::vector<std::int64_t> totals;
    for (const Updater::State& state : fixture.states) {
        if (state.kind == Kind::downloading && state.received > 0) {
            totals.push_back(state.total);
        }
    }
    EXPECT_EQ(totals, (std::vector<std::int64_t>{0, 0}));
}

TEST(UpdaterIntegrationTest, AVerifiedReleaseIsUnpackedBesideTheInstallAndTheSwapIsAsked) {
    UpdaterFixture fixture;
    const std::string tarball = makeTarball(fixture.scratch, "1.1");
    // The feed may write its digest in upper case.
    std::string upper = fixture.sha256Of(tarball);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    fixture.offer("1.1", tarball, std::nullopt, true, "/Tovin.tar.gz", upper);
    ASSERT_TRUE(fixture.checked());
    ASSERT_TRUE(fixture.installed());
    ASSERT_EQ(fixture.made->state().kind, Kind::restarting) << fixture.made->state().message;
    const std::filesystem::path staged = fixture.apps / ".Tovin-1.1";
    EXPECT_EQ(readFile(staged / "share/tovin/release"), "1.1\n");
    EXPECT_EQ(fixture.scripts, std::vector<std::string>{std::string(Updater::replaceScript)});
    EXPECT_EQ(fixture.scriptArguments,
              (std::vector<std::string>{fixture.install.string(), staged.string()}));
    fixture.main->advance(std::chrono::milliseconds(300));
    EXPECT_EQ(fixture.quits, 1);
    // A check while the app restarts does nothing.
    const std::size_t feeds = fixture.server.requestsFor("/latest.json").size();
    fixture.made->check();
    EXPECT_EQ(fixture.server.requestsFor("/latest.json").size(), feeds);
}

TEST(UpdaterIntegrationTest, NothingIsUnpackedUnlessTheDigestAndTheMakersSignatureHold) {
    struct Case {
        const char* what;
        bool changeAByte;
        std::optional<std::string> signature;  // none with sign: a good one
        bool sign;
        std::string publicKey;  // empty: the fixture's
        std::string_view message;
    };
    const SigningKey stranger;
    const std::vector<Case> cases{
        {"one changed byte", true, std::nullopt, true, "", Updater::didNotMatch},
        {"no signature", false, std::nullopt, false, "", Updater::notSigned},
        {"another key", false, std::nullopt, true, stranger.publicKey(), Updater::notSigned},
        {"the built-in empty key", false, std::nullopt, true, "none", Updater::notSigned},
        {"garbage", false, std::string("bm90IGEgc2lnbmF0dXJl"), true, "", Updater::notSigned},
    };
    for (const Case& each : cases) {
        UpdaterFixture fixture;
        if (each.publicKey == "none") {
            fixture.services.publicKey.reset();
        } else if (!each.publicKey.empty()) {
            fixture.services.publicKey = each.publicKey;
        }
        std::string tarball = makeTarball(fixture.scratch, "1.1");
        const std::string sha = fixture.sha256Of(tarball);
        if (each.changeAByte) {
            tarball[tarball.size() / 2] ^= 0x01;
        }
        fixture.offer("1.1", tarball, each.signature, each.sign, "/Tovin.tar.gz", sha);
        ASSERT_TRUE(fixture.checked());
        ASSERT_TRUE(fixture.installed());
        EXPECT_EQ(fixture.made->state(), Updater::State::failed(std::string(each.message)))
            << each.what;
        EXPECT_TRUE(fixture.nothingStaged()) << each.what;
        EXPECT_TRUE(fixture.scripts.empty()) << each.what;
    }
}

TEST(UpdaterIntegrationTest, APretendedVersionDownloadsFromTheHostsRootAndDoesNotMatch) {
    UpdaterFixture fixture;
    fixture.server.reply("GET", "/Tovin.tar.gz", test::LoopbackReply::text("image"));
    fixture.updater().pretend("9.9");
    ASSERT_TRUE(fixture.installed());
    EXPECT_EQ(fixture.made->state(), Updater::State::failed(std::string(Updater::didNotMatch)));
    EXPECT_EQ(fixture.server.requestsFor("/Tovin.tar.gz").size(), 1U);
    EXPECT_EQ(fixture.made->available()->version, "9.9");
}

TEST(UpdaterIntegrationTest, AStalledUnpackIsStoppedAndNothingIsLeft) {
    UpdaterFixture fixture;
    writeFile(fixture.scratch / "stalling-tar", "#!/bin/sh\nexec sleep 60\n", kExecutable);
    fixture.services.tar = fixture.scratch / "stalling-tar";
    fixture.services.tarTimeout = std::chrono::milliseconds(300);
    fixture.offer("1.1", makeTarball(fixture.scratch, "1.1"));
    ASSERT_TRUE(fixture.checked());
    ASSERT_TRUE(fixture.installed());
    EXPECT_EQ(fixture.made->state(), Updater::State::failed(std::string(Updater::tookTooLong)));
    EXPECT_TRUE(fixture.nothingStaged());
}

TEST(UpdaterIntegrationTest, AnInstallTovinCannotWriteGetsTheReleaseInDownloads) {
    UpdaterFixture fixture;
    fixture.services.canWrite = [&](const std::filesystem::path& path) {
        return path != fixture.apps;
    };
    const std::string tarball = makeTarball(fixture.scratch, "1.1");
    fixture.offer("1.1", tarball);
    ASSERT_TRUE(fixture.checked());
    ASSERT_TRUE(fixture.installed());
    EXPECT_EQ(fixture.made->state(), Updater::State::failed(std::string(Updater::inDownloads)));
    const std::filesystem::path kept = fixture.home / "Downloads/Tovin-1.1-linux-x86_64.tar.gz";
    EXPECT_EQ(readFile(kept), tarball);
    EXPECT_EQ(fixture.revealed, std::vector<std::filesystem::path>{kept});
    EXPECT_TRUE(fixture.nothingStaged());
}

TEST(UpdaterIntegrationTest, InstallRefusesADevelopmentBuildAndAVersionThatIsNotPlain) {
    UpdaterFixture development;
    std::filesystem::remove(development.install / "share/tovin/release");
    development.updater().pretend("9.9");
    development.made->install();
    EXPECT_EQ(development.made->state(),
              Updater::State::failed(std::string(Updater::developmentBuild)));

    // A feed version that would lead the staging folder elsewhere fails before any download.
    UpdaterFixture escaping;
    escaping.offer("2.0/../../x", "bytes");
    ASSERT_TRUE(escaping.checked());
    ASSERT_TRUE(escaping.made->available().has_value());
    escaping.made->install();
    EXPECT_EQ(escaping.made->state(), Updater::State::failed(std::string(Updater::didNotFinish)));
    EXPECT_TRUE(escaping.server.requestsFor("/Tovin.tar.gz").empty());
    for (const char* version : {"1.2.3", "10"}) {
        EXPECT_TRUE(Updater::isPlainVersion(version)) << version;
    }
    for (const char* version : {"", "1..2", ".1", "1.", "1.2-beta", "../1"}) {
        EXPECT_FALSE(Updater::isPlainVersion(version)) << version;
    }
}

TEST(UpdaterIntegrationTest, DailyChecksStartOnceAndOnlyForAnInstalledApp) {
    UpdaterFixture fixture;
    fixture.offer("1.1", "bytes");
    fixture.updater().startDailyChecks();
    fixture.made->startDailyChecks();
    ASSERT_TRUE(fixture.settle([&] { return fixture.made->available().has_value(); }));
    EXPECT_EQ(fixture.server.requestsFor("/latest.json").size(), 1U);

    UpdaterFixture sample;
    sample.defaults->set("prototype", true);
    sample.updater().startDailyChecks();
    EXPECT_FALSE(sample.made->dailyChecksStarted());
    UpdaterFixture bare;
    bare.services.program = bare.home / "build/bin/tovin";
    bare.updater().startDailyChecks();
    EXPECT_FALSE(bare.made->dailyChecksStarted());
}

// The swap itself: the script runs for real once a stand-in for the app has ended.
TEST(UpdaterIntegrationTest, TheReplacementSwapsTheFoldersAfterTheAppEndsAndStartsTheNewOne) {
    UpdaterFixture fixture;
    const std::filesystem::path staged = fixture.apps / ".Tovin-1.1";
    writeFile(staged / "bin/tovin",
              "#!/bin/sh\necho started > \"$(dirname \"$0\")/../../started\"\n", kExecutable);
    writeFile(staged / "share/tovin/release", "1.1\n");
    writeFile(fixture.install / "old-file", "old");

    ChildProcess::Options app;
    app.executable = "sleep";
    app.arguments = {"30"};
    ChildProcess standIn(std::move(app));
    ChildProcess::Options script;
    script.executable = "/bin/sh";
    script.arguments = {"-c",
                        std::string(Updater::replaceScript),
                        "tovin-after-exit",
                        std::to_string(standIn.pid()),
                        fixture.install.string(),
                        staged.string()};
    ChildProcess replacement(std::move(script));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(std::filesystem::exists(fixture.install / "old-file"));  // still waiting
    standIn.signal(SIGTERM);
    standIn.wait();
    EXPECT_EQ(replacement.wait().shellStatus(), 0);
    ASSERT_TRUE(fixture.settle([&] { return std::filesystem::exists(fixture.apps / "started"); }));
    EXPECT_EQ(readFile(fixture.install / "share/tovin/release"), "1.1\n");
    EXPECT_FALSE(std::filesystem::exists(fixture.install / "old-file"));
    EXPECT_FALSE(std::filesystem::exists(staged));
    for (const auto& entry : std::filesystem::directory_iterator(fixture.apps)) {
        EXPECT_FALSE(entry.path().filename().string().find("-old-") != std::string::npos);
    }
}

TEST(UpdaterIntegrationTest, AFailedMoveInPutsTheOldInstallBackAndStartsIt) {
    UpdaterFixture fixture;
    ChildProcess::Options script;
    script.executable = "/bin/sh";
    // No staged folder: the second move fails.
    script.arguments = {"-c",
                        std::string(Updater::replaceScript),
                        "tovin-after-exit",
                        "999999999",
                        fixture.install.string(),
                        (fixture.apps / ".Tovin-missing").string()};
    writeFile(fixture.install / "bin/tovin",
              "#!/bin/sh\necho old > \"$(dirname \"$0\")/../../started\"\n", kExecutable);
    ChildProcess replacement(std::move(script));
    replacement.wait();
    ASSERT_TRUE(fixture.settle([&] { return std::filesystem::exists(fixture.apps / "started"); }));
    EXPECT_EQ(readFile(fixture.apps / "started"), "old\n");
    EXPECT_TRUE(std::filesystem::exists(fixture.install / "share/tovin/release"));
}

}  // namespace
}  // namespace tovin
