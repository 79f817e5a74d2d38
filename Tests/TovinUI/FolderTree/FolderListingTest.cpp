#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TovinUI/FolderTree/FolderListing.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

class FolderListingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::path(std::getenv("HOME")) /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder_);
    }

    void TearDown() override { fs::remove_all(folder_); }

    void file(const std::string& name, const std::string& text = "x") {
        std::ofstream(folder_ / name) << text;
    }

    void folder(const std::string& name) { fs::create_directories(folder_ / name); }

    static std::vector<std::string> names(const FolderListing& listing) {
        std::vector<std::string> names;
        for (const auto& entry : listing.entries) {
            names.push_back(entry.name());
        }
        return names;
    }

    fs::path folder_;
};

TEST_F(FolderListingTest, FoldersComeFirstThenNamesInAPersonsOrder) {
    file("file10.txt");
    file("File2.txt");
    folder("zeta");
    file("alpha.txt");
    folder("Beta");

    const auto listing = FolderListing::read(folder_, 200);
    ASSERT_TRUE(listing);
    EXPECT_EQ(names(*listing),
              (std::vector<std::string>{"Beta", "zeta", "alpha.txt", "File2.txt", "file10.txt"}));
    EXPECT_EQ(listing->more, 0u);
    EXPECT_TRUE(listing->entries[1].isFolder);
    EXPECT_EQ(listing->entries[1].url, Url::fromFilePath((folder_ / "zeta").string() + "/"));
    EXPECT_FALSE(listing->entries[2].isFolder);
    EXPECT_EQ(listing->entries[2].url, Url::fromFilePath((folder_ / "alpha.txt").string()));
}

TEST_F(FolderListingTest, ALimitCutsTheListAndCountsTheRest) {
    for (int i = 0; i < 50; ++i) {
        folder("folder " + std::to_string(i));
    }
    for (int i = 0; i < 200; ++i) {
        file("file " + std::to_string(i) + ".txt");
    }

    struct Case {
        std::size_t limit;
        std::size_t entries;
        std::size_t more;
    };
    for (const Case& each :
         {Case{200, 200, 50}, Case{250, 250, 0}, Case{300, 250, 0}, Case{0, 0, 250}}) {
        SCOPED_TRACE(each.limit);
        const auto listing = FolderListing::read(folder_, each.limit);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->entries.size(), each.entries);
        EXPECT_EQ(listing->more, each.more);
    }
    const auto listing = FolderListing::read(folder_, 200);
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->entries[49].isFolder);
    EXPECT_FALSE(listing->entries[50].isFolder);
    // Digits by value: "folder 2" before "folder 10".
    EXPECT_EQ(listing->entries[2].name(), "folder 2");
    EXPECT_EQ(listing->entries[10].name(), "folder 10");
}

TEST_F(FolderListingTest, HiddenItemsAreNeverListedNorCounted) {
    file(".profile");
    folder(".cache");
    file("draft.txt");
    file("secret.txt");
    folder("Old Stuff");
    file(".hidden", "secret.txt\r\nOld Stuff\n\nnot-there\n");
    file("kept.txt");

    const auto listing = FolderListing::read(folder_, 0);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->more, 2u);
    EXPECT_EQ(names(*FolderListing::read(folder_, 10)),
              (std::vector<std::string>{"draft.txt", "kept.txt"}));
}

TEST_F(FolderListingTest, LinksAreFileRowsAndNeverFollowed) {
    folder("real");
    file("real/inside.txt");
    fs::create_directory_symlink(folder_ / "real", folder_ / "shortcut");
    fs::create_symlink(folder_ / "nowhere", folder_ / "dangling");

    const auto listing = FolderListing::read(folder_, 10);
    ASSERT_TRUE(listing);
    ASSERT_EQ(names(*listing), (std::vector<std::string>{"real", "dangling", "shortcut"}));
    EXPECT_TRUE(listing->entries[0].isFolder);
    EXPECT_FALSE(listing->entries[1].isFolder);
    EXPECT_FALSE(listing->entries[2].isFolder);
    EXPECT_EQ(listing->entries[2].url, Url::fromFilePath((folder_ / "shortcut").string()));
}

TEST_F(FolderListingTest, WhatCannotBeListedGivesNothingAndAnEmptyFolderGivesNoEntries) {
    file("plain.txt");
    folder("empty");
    EXPECT_EQ(FolderListing::read(folder_ / "missing", 200), std::nullopt);
    EXPECT_EQ(FolderListing::read(folder_ / "plain.txt", 200), std::nullopt);
    EXPECT_EQ(FolderListing::read(folder_ / "empty", 200), FolderListing{});
}

}  // namespace
}  // namespace tovin
