#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinInfer/Decisions/ManagedDecisionEngine.h"
#include "TovinInfer/Engine/LlamaEngine.h"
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

// A GGUF file as the hub lists it: its size and the SHA-256 of its content in "lfs".
nlohmann::json ggufSibling(const std::string& name, const std::string& content,
                           std::optional<std::string> listedContent = std::nullopt) {
    const test::TempDir scratch;
    std::ofstream(scratch / "f", std::ios::binary) << listedContent.value_or(content);
    return {{"rfilename", name},
            {"size", content.size()},
            {"lfs", {{"sha256", ManagedDecisionEngine::sha256(scratch / "f")}}}};
}

// A hub that answers "Range: bytes=N-" with the rest of `content` (206), else with all of it.
// Sent in chunks, which the loopback server's own range handling leaves alone.
LoopbackReply rangedReply(const test::LoopbackRequest& request, const std::string& content) {
    const auto range = request.headers.value("Range");
    const std::size_t from =
        range && range->starts_with("bytes=") ? std::stoul(range->substr(6)) : 0;
    LoopbackReply reply = LoopbackReply::text("", from > 0 ? 206 : 200);
    reply.pieces = {content.substr(from)};
    reply.chunked = true;
    return reply;
}

TEST_F(ModelHubTest, ACutDownloadCarriesOnWhereItWasCut) {
    serve("config.json", LoopbackReply::text("{}"));
    std::string weights;
    for (int i = 0; i < 25'000; ++i) {
        weights += std::to_string(i % 7919);
    }
    nlohmann::json siblings{{{"rfilename", "config.json"}, {"size", 2}},
                            ggufSibling("model.gguf", weights)};
    hub.reply("GET", std::string("/api/models/") + kHubRepo,
              LoopbackReply::json(nlohmann::json{{"siblings", siblings}}.dump()));
    model.format = LocalModel::Format::gguf;
    model.file = "model.gguf";
    // A connection cut part way: the transfer fails, or (without a length to hold it to) ends
    // short of the listed size.
    serve("model.gguf", LoopbackReply::hangUpAfter(weights.substr(0, 5000)));
    EXPECT_ANY_THROW(download(options()));
    EXPECT_TRUE(fs::exists(model.location() / LocalModel::partialMarker));
    EXPECT_FALSE(fs::exists(model.location() / "model.gguf"));
    EXPECT_FALSE(model.isDownloaded());
    EXPECT_EQ(fs::file_size(model.location() / ".model.gguf.part"), 5000u);

    hub.on("GET", filePath("model.gguf"),
           [&](const test::LoopbackRequest& request) { return rangedReply(request, weights); });
    const auto reports = download(options());
    EXPECT_EQ(readWhole(model.location() / "model.gguf"), weights);
    EXPECT_TRUE(model.isDownloaded());
    EXPECT_FALSE(fs::exists(model.location() / ".model.gguf.part"));
    const auto asked = hub.requestsFor(filePath("model.gguf"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked.back().headers.value("Range"), "bytes=5000-");
    const auto total = static_cast<std::int64_t>(weights.size());
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports[0], std::make_pair(std::int64_t{0}, total));
    EXPECT_EQ(reports[1], std::make_pair(std::int64_t{5000}, total));  // the part kept
    EXPECT_EQ(reports.back(), std::make_pair(total, total));
}

TEST_F(ModelHubTest, AShortOrAlteredFileNeverCountsAsTheModel) {
    const std::string weights(40'000, 'w');
    model.format = LocalModel::Format::gguf;
    model.file = "model.gguf";
    struct Case {
        std::string label;
        LoopbackReply reply;
        ModelDownloadError::Kind kind;
        bool partKept;
    };
    std::string altered = weights;
    altered[20'000] = 'x';
    const std::vector<Case> cases{
        {"short", LoopbackReply::text(weights.substr(0, 30'000)),
         ModelDownloadError::Kind::cutShort, true},
        {"altered", LoopbackReply::text(altered), ModelDownloadError::Kind::mismatch, false},
        {"longer", LoopbackReply::text(weights + "tail"), ModelDownloadError::Kind::mismatch,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelDownloader::remove(model);
        const auto siblings = nlohmann::json::array({ggufSibling("model.gguf", weights)});
        hub.reply("GET", std::string("/api/models/") + kHubRepo,
                  LoopbackReply::json(nlohmann::json{{"siblings", siblings}}.dump()));
        serve("model.gguf", c.reply);
        try {
            download(options());
            ADD_FAILURE() << "expected a refusal";
        } catch (const ModelDownloadError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
        EXPECT_FALSE(fs::exists(model.location() / "model.gguf"));
        EXPECT_FALSE(model.isDownloaded());
        EXPECT_EQ(fs::exists(model.location() / ".model.gguf.part"), c.partKept);
    }
}

TEST_F(ModelHubTest, ASplitModelFetchesEveryPart) {
    model.format = LocalModel::Format::gguf;
    model.file = "Q4/m-00001-of-00002.gguf";
    list({{"Q4/m-00001-of-00002.gguf", "one"},
          {"Q4/m-00002-of-00002.gguf", "two"},
          {"Q8/m-00001-of-00002.gguf", "other"},
          {"config.json", "{}"}});
    download(options());
    EXPECT_EQ(readWhole(model.location() / "Q4/m-00002-of-00002.gguf"), "two");
    EXPECT_FALSE(fs::exists(model.location() / "Q8"));
    EXPECT_TRUE(model.isDownloaded());
    fs::remove(model.location() / "Q4/m-00002-of-00002.gguf");
    EXPECT_FALSE(model.isDownloaded());
}

// A small file system of its own, so that the disk really fills up. Mounting needs the right to
// (root, as on CI); without it the test says so and skips.
class FullDiskTest : public ModelHubTest {
  protected:
    void SetUp() override {
        fs::create_directories(disk);
        if (::mount("tovin-test", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) {
            ::umount2(disk.c_str(), MNT_DETACH);
        }
    }
    // A one-file model of 2.5 MB, more than the 1 MB disk holds.
    void serveLargerThanTheDisk() {
        const std::string weights(2'500'000, 'w');
        model.format = LocalModel::Format::gguf;
        model.file = "model.gguf";
        const auto siblings = nlohmann::json::array({ggufSibling("model.gguf", weights)});
        hub.reply("GET", std::string("/api/models/") + kHubRepo,
                  LoopbackReply::json(nlohmann::json{{"siblings", siblings}}.dump()));
        serve("model.gguf", LoopbackReply::text(weights));
    }

    test::TempDir scratch;
    fs::path disk = scratch / "disk";
    bool mounted = false;
};

TEST_F(FullDiskTest, AFullDiskSaysHowMuchMoreIsNeeded) {
    serveLargerThanTheDisk();

    // Measured before anything is written: 2.5 MB and the margin on a 1 MB disk.
    auto measured = options();
    measured.freeSpace = nullptr;
    measured.folder = disk;
    try {
        download(measured);
        FAIL() << "expected noSpace";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.kind(), ModelDownloadError::Kind::noSpace);
        EXPECT_NEAR(error.needed(), 0.5025, 1e-9);
        EXPECT_LE(error.free(), 0.0011);
    }
    EXPECT_EQ(hub.requestsFor(filePath("model.gguf")).size(), 0u);

    // The disk fills up while the file comes in (free space misjudged, or taken meanwhile).
    auto misjudged = options(100);
    misjudged.folder = disk;
    try {
        download(misjudged);
        FAIL() << "expected noSpace";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.kind(), ModelDownloadError::Kind::noSpace);
        EXPECT_GT(error.needed(), 0.001);
        EXPECT_LT(error.needed(), 0.0025);
        EXPECT_LT(error.free(), 0.0001);
    }
    EXPECT_FALSE(fs::exists(LocalModel::storage(model.repo, disk) / "model.gguf"));
}

// The models folder on a disk of its own (here a link to it): that disk is measured, not the one
// of the app's other data.
TEST_F(FullDiskTest, TheModelsFolderIsMeasuredWhereItLies) {
    fs::create_directories(LocalModel::folder().parent_path());
    fs::remove_all(LocalModel::folder());
    fs::create_directory_symlink(disk, LocalModel::folder());
    EXPECT_LE(ModelDownloader::freeSpace(), 0.0011);
    EXPECT_GT(ModelDownloader::freeSpace(LocalModel::folder().parent_path()), 0.0011);

    serveLargerThanTheDisk();
    auto measured = options();
    measured.freeSpace = nullptr;
    try {
        download(measured);
        FAIL() << "expected noSpace";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.kind(), ModelDownloadError::Kind::noSpace);
    }
    EXPECT_EQ(hub.requestsFor(filePath("model.gguf")).size(), 0u);
    fs::remove(LocalModel::folder());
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
    const fs::path cache = LlamaEngine::savedStartsFolder();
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
