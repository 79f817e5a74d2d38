// A 256 MB release from a loopback server through the updater's install: streamed to disk, its
// digest and the maker's signature checked (the unpacking then refuses the made-up bytes). The
// transfer must run at the speed of the connection, and memory must not grow with the file.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "TovinApp/Services/Updater.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Text/Base64.h"

#include "Support/LoopbackServing.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReleaseBytes = 256u << 20;

// The main thread, as a queue the benchmark's thread drains.
class QueueMain final : public tovin::MainExecutor {
  public:
    void post(Closure closure) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(closure));
    }
    Delayed postAfter(tovin::Clock::Duration, Closure closure) override {
        post(std::move(closure));
        return {};
    }
    void drain() {
        for (;;) {
            Closure next;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) {
                    return;
                }
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            next();
        }
    }

  private:
    std::mutex mutex_;
    std::deque<Closure> queue_;
};

std::string hex(const unsigned char* bytes, unsigned int length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

void BM_UpdateDownload256MB(benchmark::State& state) {
    const std::string block(1 << 16, 'u');
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
    for (std::size_t sent = 0; sent < kReleaseBytes; sent += block.size()) {
        EVP_DigestUpdate(digest, block.data(), block.size());
    }
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int sumLength = 0;
    EVP_DigestFinal_ex(digest, sum, &sumLength);
    EVP_MD_CTX_free(digest);
    const std::string sha = hex(sum, sumLength);

    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* making = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(making);
    EVP_PKEY_keygen(making, &key);
    EVP_PKEY_CTX_free(making);
    unsigned char raw[32];
    std::size_t rawLength = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &rawLength);
    const std::string text = tovin::Updater::signedText("2.0", sha);
    unsigned char signature[64];
    std::size_t signatureLength = sizeof signature;
    EVP_MD_CTX* signing = EVP_MD_CTX_new();
    EVP_DigestSignInit(signing, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(signing, signature, &signatureLength,
                   reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EVP_MD_CTX_free(signing);
    EVP_PKEY_free(key);

    httplib::Server server;
    std::string feed;
    server.Get("/latest.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(feed, "application/json");
    });
    server.Get("/Tovin.tar.gz", [&](const httplib::Request&, httplib::Response& response) {
        tovin::bench::streamRepeated(response, kReleaseBytes, block, "application/gzip");
    });
    const tovin::bench::LoopbackServing serving(server);
    const std::string base = serving.base();
    feed = nlohmann::json{{"version", "2.0"},
                          {"url", base + "/Tovin.tar.gz"},
                          {"sha256", sha},
                          {"signature", tovin::text::base64Encode(std::string_view(
                                            reinterpret_cast<char*>(signature), signatureLength))}}
               .dump();

    const fs::path install = fs::temp_directory_path() / "tovin-update-bench/Tovin";
    fs::create_directories(install / "bin");
    fs::create_directories(install / "share/tovin");
    std::ofstream(install / "bin/tovin") << "#!/bin/sh\n";
    std::ofstream(install / tovin::Updater::releaseMarker) << "1.0\n";
    auto main = std::make_shared<QueueMain>();
    auto defaults = std::make_shared<tovin::MemoryUserDefaults>();
    defaults->set(std::string(tovin::UpdateManifest::addressKey), base + "/latest.json");
    tovin::Updater::Services services;
    services.main = main;
    services.defaults = defaults;
    services.program = install / "bin/tovin";
    services.version = "1.0";
    services.publicKey =
        tovin::text::base64Encode(std::string_view(reinterpret_cast<char*>(raw), rawLength));

    std::string failure;
    for (auto _ : state) {
        tovin::Updater updater(services);
        updater.check();
        while (updater.state().kind == tovin::Updater::State::Kind::checking) {
            main->drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        tovin::bench::resetResidentPeak();
        const long before = tovin::bench::residentKilobytes("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        updater.install();
        while (updater.isBusy()) {
            main->drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        failure = updater.state().message;
        state.counters["MB_per_s"] = static_cast<double>(kReleaseBytes) / 1e6 / seconds;
        state.counters["peak_rss_growth_MB"] =
            static_cast<double>(tovin::bench::residentKilobytes("VmHWM") - before) / 1024.0;
    }
    // Digest and signature held: the made-up bytes fail only at unpacking.
    if (failure != tovin::Updater::didNotFinish) {
        state.SkipWithError(("the install ended with: " + failure).c_str());
    }
    fs::remove_all(install.parent_path());
}
BENCHMARK(BM_UpdateDownload256MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
