#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/LoopbackServer.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinInfer/Managed/MLXRuntime.h"
#include "TovinInfer/Models/ModelDownloader.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Http/HttpError.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using test::LoopbackReply;
using test::LoopbackServer;

constexpr const char* kHubRepo = "owner/model";

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A hub with one repository whose files are served directly.
class ModelHubTest : public ::testing::Test {
  protected:
    void list(const std::vector<std::pair<std::string, std::string>>& files,
              const std::vector<std::string>& unlisted = {}) {
        nlohmann::json siblings = nlohmann::json::array();
        for (const auto& [name, content] : files) {
            siblings.push_back({{"rfilename", name}, {"size", content.size()}, {"lfs", nullptr}});
            serve(name, LoopbackReply::text(content));
        }
        for (const auto& name : unlisted) {
            siblings.push_back({{"rfilename", name}});
        }
        hub.reply("GET", std::string("/api/models/") + kHubRepo,
                  LoopbackReply::json(nlohmann::json{{"siblings", siblings}}.dump()));
    }
    void serve(const std::string& name, LoopbackReply reply) {
        hub.reply("GET", filePath(name), std::move(reply));
    }
    static std::string filePath(const std::string& name) {
        return std::string("/") + kHubRepo + "/resolve/main/" + name;
    }

    ModelDownloader::Options options(double free = 100) {
        ModelDownloader::Options made;
        made.hub = hub.url("");
        made.freeSpace = [free] { return free; };
        return made;
    }

    std::vector<std::pair<std::int64_t, std::int64_t>> download(
        const ModelDownloader::Options& with) {
        std::vector<std::pair<std::int64_t, std::int64_t>> reports;
        ModelDownloader::download(
            model,
            [&](std::int64_t done, std::int64_t total) { reports.emplace_back(done, total); },
            with);
        return reports;
    }

    LoopbackServer hub;
    LocalModel model{.id = "m", .name = "M", .repo = kHubRepo};
};

TEST_F(ModelHubTest, DownloadsTheWantedFilesIntoTheHubLayout) {
    list({{"config.json", "{}"}, {"model.safetensors", "weights"}, {"README.md", "read me"}});
    const auto reports = download(options());
    EXPECT_TRUE(model.isDownloaded());
    EXPECT_EQ(readWhole(model.location() / "model.safetensors"), "weights");
    EXPECT_FALSE(fs::exists(model.location() / "README.md"));
    EXPECT_FALSE(fs::exists(model.location() / LocalModel::partialMarker));
    EXPECT_EQ(readWhole(model.location().parent_path().parent_path() / "refs" / "main"), "tovin");
    EXPECT_EQ(reports.front(), std::make_pair(std::int64_t{0}, std::int64_t{9}));
    EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{9}, std::int64_t{9}));
    EXPECT_EQ(hub.requestsFor(filePath("README.md")).size(), 0u);
    EXPECT_NEAR(ModelDownloader::sizeOnDisk(model), 9e-9, 1e-12);
}

TEST_F(ModelHubTest, AOneFileModelFetchesOnlyItsFile) {
    list({{"config.json", "{}"}, {"model-Q4.gguf", "gguf"}});
    model.file = "model-Q4.gguf";
    download(options());
    EXPECT_EQ(readWhole(model.location() / "model-Q4.gguf"), "gguf");
    EXPECT_FALSE(fs::exists(model.location() / "config.json"));

    model.file = "absent.gguf";
    EXPECT_EQ(
        [&] {
            try {
                download(options());
            } catch (const ModelDownloadError& error) {
                return error.kind();
            }
            return ModelDownloadError::Kind::noSpace;
        }(),
        ModelDownloadError::Kind::notFound);
}

TEST_F(ModelHubTest, RefusesWhenTheVolumeLacksRoomForWhatIsLeft) {
    nlohmann::json listing{
        {"siblings", {{{"rfilename", "model.safetensors"}, {"size", 10'000'000'000}}}}};
    hub.reply("GET", std::string("/api/models/") + kHubRepo, LoopbackReply::json(listing.dump()));
    serve("model.safetensors", LoopbackReply::text("gone", 404));
    try {
        download(options(10.4));
        FAIL() << "expected noSpace";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error, ModelDownloadError::noSpace(10.5, 10.4));
    }
    EXPECT_FALSE(fs::exists(model.location()));

    // With room it goes on to the fetch, which here finds nothing, and the marker stays.
    try {
        download(options(10.6));
        FAIL() << "expected notFound";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error, ModelDownloadError::notFound());
    }
    EXPECT_TRUE(fs::exists(model.location() / LocalModel::partialMarker));
}

TEST_F(ModelHubTest, ACutDownloadResumesWithTheFilesItLacks) {
    serve("config.json", LoopbackReply::text("{}"));
    const std::string weights(100'000, 'w');
    nlohmann::json siblings{{{"rfilename", "config.json"}, {"size", 2}},
                            {{"rfilename", "model.safetensors"}, {"size", weights.size()}}};
    hub.reply("GET", std::string("/api/models/") + kHubRepo,
              LoopbackReply::json(nlohmann::json{{"siblings", siblings}}.dump()));
    serve("model.safetensors", LoopbackReply::hangUpAfter(weights.substr(0, 5000)));
    serve("model.safetensors", LoopbackReply::text(weights));

    EXPECT_THROW(download(options()), HttpError);
    EXPECT_TRUE(fs::exists(model.location() / LocalModel::partialMarker));
    EXPECT_EQ(readWhole(model.location() / "config.json"), "{}");
    EXPECT_FALSE(fs::exists(model.location() / "model.safetensors"));
    // The cut file leaves nothing behind beside the complete ones.
    EXPECT_EQ(std::distance(fs::directory_iterator(model.location()), fs::directory_iterator()), 2);

    const auto reports = download(options());
    EXPECT_EQ(reports.front(), std::make_pair(std::int64_t{2}, std::int64_t{100'002}));
    EXPECT_EQ(hub.requestsFor(filePath("config.json")).size(), 1u);
    EXPECT_EQ(hub.requestsFor(std::string("/api/models/") + kHubRepo).size(), 2u);
    EXPECT_EQ(readWhole(model.location() / "model.safetensors"), weights);
    EXPECT_TRUE(model.isDownloaded());
}

TEST_F(ModelHubTest, AFileOfTheWrongSizeIsFetchedAgain) {
    list({{"config.json", "{\"a\":1}"}});
    fs::create_directories(model.location());
    std::ofstream(model.location() / "config.json") << "{}";
    download(options());
    EXPECT_EQ(readWhole(model.location() / "config.json"), "{\"a\":1}");
    EXPECT_EQ(hub.requestsFor(filePath("config.json")).size(), 1u);
}

TEST_F(ModelHubTest, FollowsRedirectsWithinTheHubButNotToAnotherPlainAddress) {
    hub.reply("GET", "/cdn/config", LoopbackReply::text("{\"b\":2}"));
    nlohmann::json siblings{{{"rfilename", "config.json"}, {"size", 7}}};
    hub.reply("GET", std::string("/api/models/") + kHubRepo,
              LoopbackReply::json(nlohmann::json{{"siblings", siblings}}.dump()));
    serve("config.json", LoopbackReply::redirect("/cdn/config"));
    download(options());
    EXPECT_EQ(readWhole(model.location() / "config.json"), "{\"b\":2}");

    LoopbackServer elsewhere;
    elsewhere.reply("GET", "/x", LoopbackReply::text("{\"c\":3}"));
    ModelDownloader::remove(model);
    hub.on("GET", filePath("config.json"), [&](const test::LoopbackRequest&) {
        return LoopbackReply::redirect(elsewhere.url("/x"));
    });
    EXPECT_THROW(download(options()), ModelDownloadError);
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(ModelHubTest, AListedNameOutsideTheModelFolderFailsBeforeAnythingIsWritten) {
    list({{"config.json", "{}"}, {"tokenizer/../../../../x.json", "{}"}});
    try {
        download(options());
        FAIL() << "expected notFound";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.kind(), ModelDownloadError::Kind::notFound);
    }
    EXPECT_FALSE(fs::exists(LocalModel::folder()));
}

TEST_F(ModelHubTest, AListingThatIsNotThereIsNotFound) {
    hub.reply("GET", std::string("/api/models/") + kHubRepo, LoopbackReply::json("{}", 404));
    EXPECT_THROW(ModelDownloader::files(kHubRepo, std::nullopt, options()), ModelDownloadError);
    hub.reply("GET", std::string("/api/models/") + kHubRepo, LoopbackReply::json("{}"));
    EXPECT_THROW(download(options()), ModelDownloadError);
}

// Moves a quarter second on with every reading, so each piece of a file is a new sample time.
class SteppingClock final : public Clock {
  public:
    TimePoint now() const override {
        std::lock_guard guard(mutex_);
        time_ += std::chrono::milliseconds(250);
        return time_;
    }
    bool sleepUntil(TimePoint, std::stop_token) override { return true; }

  private:
    mutable std::mutex mutex_;
    mutable TimePoint time_{};
};

TEST_F(ModelHubTest, ProgressDuringAFileIsSampledEveryFourTenthsOfASecond) {
    const std::string weights(8 * 4096, 'w');
    nlohmann::json siblings{{{"rfilename", "model.safetensors"}, {"size", weights.size()}}};
    hub.reply("GET", std::string("/api/models/") + kHubRepo,
              LoopbackReply::json(nlohmann::json{{"siblings", siblings}}.dump()));
    serve("model.safetensors", LoopbackReply::trickle(weights, 4096, std::chrono::milliseconds(5)));
    SteppingClock clock;
    auto with = options();
    with.clock = &clock;
    const auto reports = download(with);
    // The start, a sample every other piece at most, and the end.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_LE(reports.size(), 2u + 5u);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_LE(reports[i - 1].first, reports[i].first);
    }
}

TEST_F(ModelHubTest, RemovingAModelTakesItsRepositoryFolderAndThenItsSavedStarts) {
    list({{"config.json", "{}"}});
    download(options());
    const fs::path cache = MLXRuntime::savedStartsFolder();
    fs::create_directories(cache / "owner--model--a");
    fs::create_directories(cache / "owner--other--a");
    ModelDownloader::remove(model);
    EXPECT_FALSE(fs::exists(model.location().parent_path().parent_path()));
    EXPECT_FALSE(fs::exists(cache / "owner--model--a"));
    EXPECT_TRUE(fs::exists(cache / "owner--other--a"));

    // A model that is not on disk only loses its saved starts.
    fs::create_directories(cache / "owner--model--b");
    ModelDownloader::remove(model);
    EXPECT_FALSE(fs::exists(cache / "owner--model--b"));
}

}  // namespace
}  // namespace tovin
