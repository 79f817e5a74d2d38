#include <fstream>

#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinInfer/Models/ModelDownloader.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using ModelDownloader::File;

TEST(ModelDownloaderListing, KeepsWeightsConfigurationAndTokenizerFilesInOrder) {
    const std::string listing = R"({"id":"owner/model","siblings":[
        {"rfilename":"model.safetensors","size":100,"blobId":"x"},
        {"rfilename":"config.json","size":2},
        {"rfilename":"tokenizer.json"},
        {"rfilename":"merges.txt","size":7.9},
        {"rfilename":"vocab.txt","size":3},
        {"rfilename":"README.md","size":3},
        {"rfilename":"images/a.png","size":3},
        {"rfilename":"tokenizer/vocab.json","size":"9"},
        {"rfilename":42}]})";
    EXPECT_EQ(ModelDownloader::filesIn(listing, std::nullopt),
              (std::vector<File>{{"model.safetensors", 100},
                                 {"config.json", 2},
                                 {"tokenizer.json", 0},
                                 {"merges.txt", 7},
                                 {"tokenizer/vocab.json", 0}}));
    EXPECT_EQ(ModelDownloader::filesIn(listing, std::string("README.md")),
              (std::vector<File>{{"README.md", 3}}));
}

TEST(ModelDownloaderListing, OnlyKeepsTheOneNamedFileWhateverItsEnding) {
    const std::string listing = R"({"siblings":[{"rfilename":"model-Q4_K_M.gguf","size":5},
                                                {"rfilename":"config.json","size":1}]})";
    EXPECT_EQ(ModelDownloader::filesIn(listing, std::string("model-Q4_K_M.gguf")),
              (std::vector<File>{{"model-Q4_K_M.gguf", 5}}));
    for (const char* unreadable : {"", "not json", "[]", R"({"siblings":{}})",
                                   R"({"siblings":[1,{"rfilename":"a.json"}]})"}) {
        EXPECT_TRUE(ModelDownloader::filesIn(unreadable, std::nullopt).empty()) << unreadable;
    }
}

TEST(ModelDownloaderListing, WantedFilesByNameAndFolder) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"model-00001-of-00002.safetensors", true},
        {"chat_template.jinja", true},
        {"tokenizer.model", true},
        {"qwen.tiktoken", true},
        {"encoder/config.json", true},
        {"tokenizer_2/merges.txt", true},
        {"other/config.json", false},
        {"model.gguf", false},
        {"pytorch_model.bin", false},
        {"notes.txt", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(ModelDownloader::wanted(name), expected) << name;
    }
}

TEST(ModelDownloaderListing, NamesThatCouldLeaveTheModelFolderAreRefused) {
    for (const std::string& name : std::vector<std::string>{
             "tokenizer/../../../../x.json", "/etc/x.json", "a//b.json", "./a.json", "a/./b.json",
             "a\\b.json", std::string("a\0b.json", 8), "", "tokenizer/"}) {
        EXPECT_FALSE(ModelDownloader::isSafeName(name)) << name;
    }
    for (const char* name : {"config.json", "tokenizer/vocab.json", "a..b.json", ".hidden.json"}) {
        EXPECT_TRUE(ModelDownloader::isSafeName(name)) << name;
    }
}

TEST(ModelDownloaderListing, AddressesEncodeEachSegmentAndKeepTheSlashes) {
    EXPECT_EQ(ModelDownloader::listingAddress("https://hub.example/", "owner/model"),
              "https://hub.example/api/models/owner/model?blobs=true");
    EXPECT_EQ(
        ModelDownloader::fileAddress("https://hub.example", "owner/model", "sub dir/a#b?.json"),
        "https://hub.example/owner/model/resolve/main/sub%20dir/a%23b%3F.json");
}

TEST(ModelDownloaderFiles, CompletenessIsJudgedBySizeUnlessTheListingGivesNone) {
    test::TempDir folder;
    std::ofstream(folder / "a.json") << "12345";
    EXPECT_TRUE(ModelDownloader::complete({"a.json", 5}, folder.path()));
    EXPECT_FALSE(ModelDownloader::complete({"a.json", 6}, folder.path()));
    EXPECT_TRUE(ModelDownloader::complete({"a.json", 0}, folder.path()));
    EXPECT_FALSE(ModelDownloader::complete({"b.json", 0}, folder.path()));
}

TEST(ModelDownloaderFiles, SavedStartsAreFoundByFolderPathAndByRepository) {
    test::TempDir cache;
    const fs::path model = LocalModel::storage("owner/model", "/data/Assistants");
    for (const char* name : {"--data--Assistants--models--owner--model--snapshots--tovin--abc",
                             "owner--model--1", "owner--model2--1", "other--model--1"}) {
        fs::create_directories(cache / name);
    }
    std::vector<fs::path> found = ModelDownloader::savedStarts(model, cache.path());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<fs::path>{
                         cache / "--data--Assistants--models--owner--model--snapshots--tovin--abc",
                         cache / "owner--model--1"}));
    EXPECT_TRUE(ModelDownloader::savedStarts(model, cache / "missing").empty());
}

}  // namespace
}  // namespace tovin
