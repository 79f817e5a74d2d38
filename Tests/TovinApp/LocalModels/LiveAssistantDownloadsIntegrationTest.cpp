#include "TovinApp/LocalModels/LiveAssistantDownloads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "Support/LoopbackServer.h"
#include "Support/QueueExecutor.h"
#include "TovinInfer/Models/ModelDownloader.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackServer;

constexpr const char* kHubRepository = "owner/hubmodel";

// The manager over the real downloader, fetching from a hub on this computer that reports
// `free` gigabytes free.
class HubDownloadsTest : public ::testing::Test {
  protected:
    void make(double free = 100) {
        LiveAssistantDownloads::Services services;
        services.main = main;
        services.download = [this, free](const LocalModel& model, const auto& progress,
                                         std::stop_token stop) {
            ModelDownloader::Options options;
            options.hub = hub.url("");
            options.freeSpace = [free] { return free; };
            ModelDownloader::download(model, progress, options, std::move(stop));
        };
        services.catalogue = [this] { return std::vector<LocalModel>{model}; };
        services.decisionInstalled = [] { return true; };
        downloads = std::make_unique<LiveAssistantDownloads>(std::move(services));
    }

    void list(const std::vector<std::pair<std::string, std::int64_t>>& files) {
        nlohmann::json siblings = nlohmann::json::array();
        for (const auto& [name, size] : files) {
            siblings.push_back({{"rfilename", name}, {"size", size}});
        }
        hub.reply("GET", std::string("/api/models/") + kHubRepository,
                  LoopbackReply::json(nlohmann::json{{"siblings", siblings}}.dump()));
    }
    static std::string filePath(const std::string& name) {
        return std::string("/") + kHubRepository + "/resolve/main/" + name;
    }
    void settle() {
        main->runUntil([&] { return !downloads->running(model.id); });
    }

    LoopbackServer hub;
    std::shared_ptr<test::QueueExecutor> main = std::make_shared<test::QueueExecutor>();
    LocalModel model{.id = "hubmodel", .name = "Hub Model", .repo = kHubRepository, .size = 0.0002};
    std::unique_ptr<LiveAssistantDownloads> downloads;
};

TEST_F(HubDownloadsTest, AStoppedDownloadStartedAgainCarriesOnWhereItStopped) {
    const std::string weights(200'000, 'w');
    list({{"config.json", 2}, {"model.safetensors", static_cast<std::int64_t>(weights.size())}});
    hub.reply("GET", filePath("config.json"), LoopbackReply::text("{}"));
    // The first request trickles; the next carries on from the bytes kept ("Range: bytes=N-").
    std::atomic<int> asked = 0;
    hub.on("GET", filePath("model.safetensors"), [&](const test::LoopbackRequest& request) {
        if (asked++ == 0) {
            return LoopbackReply::trickle(weights, 5'000, std::chrono::milliseconds(50));
        }
        const auto range = request.headers.value("Range").value_or("bytes=0-");
        LoopbackReply rest = LoopbackReply::text("", 206);
        rest.pieces = {weights.substr(std::stoul(range.substr(6)))};
        rest.chunked = true;  // left alone by the loopback server's own range handling
        return rest;
    });
    make();

    downloads->start(model, {});
    // Stopped once the weights are on their way, the configuration already in place.
    main->runUntil([&] { return downloads->done(model.id).value_or(0) > 2e-9; });
    downloads->cancel(model);
    settle();
    EXPECT_EQ(downloads->problem(model.id), std::nullopt);
    EXPECT_EQ(downloads->version(), 1);
    EXPECT_FALSE(model.isDownloaded());
    EXPECT_TRUE(std::filesystem::exists(model.location() / LocalModel::partialMarker));

    bool finished = false;
    downloads->start(model, [&] { finished = true; });
    settle();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(model.isDownloaded());
    EXPECT_EQ(downloads->version(), 2);
    EXPECT_EQ(hub.requestsFor(filePath("config.json")).size(), 1u);
    const auto fetched = hub.requestsFor(filePath("model.safetensors"));
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_TRUE(fetched[1].headers.value("Range").has_value());
}

TEST_F(HubDownloadsTest, TooLittleRoomSaysHowMuchMoreIsNeeded) {
    list({{"model.safetensors", 7'800'000'000}});
    make(6.0);
    downloads->start(model, {});
    settle();
    EXPECT_EQ(downloads->problem(model.id),
              "There isn\u2019t enough free space: 2.3 GB more is needed.");
    EXPECT_FALSE(std::filesystem::exists(model.location()));
}

}  // namespace
}  // namespace tovin
