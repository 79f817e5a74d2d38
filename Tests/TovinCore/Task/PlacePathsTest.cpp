#include "TovinCore/Task/PlacePaths.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

const std::vector<PlacePaths::Place> kPlaces{
    {"~/Shared/Task", "/home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Task"},
    {"~/Shared/Household bills", "/home/anna/Documents/Household bills/"},
    {"~/Shared/Bills", "/srv/bills"},
    {"~/Downloads", "/home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Downloads"},
};

TEST(PlacePathsTest, AppsAreHandedTheRealFolders) {
    const std::pair<const char*, const char*> cases[] = {
        {"~/Shared/Task/budget.ods",
         "/home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Task/budget.ods"},
        {"~/Shared/Task", "/home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Task"},
        {"~/Shared/Task/", "/home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Task/"},
        // A file name with blanks is kept whole; so is a folder name with them, the longest
        // first.
        {"~/Shared/Task/May report.odt",
         "/home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Task/May report.odt"},
        {"~/Shared/Household bills/may.pdf", "/home/anna/Documents/Household bills/may.pdf"},
        {"~/Shared/Bills/a.pdf", "/srv/bills/a.pdf"},
        {"~/Downloads/bill.pdf", "/home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Downloads/bill.pdf"},
        // A name under ~/Shared that is no folder of the task's is in its own, as the file tools
        // take it.
        {"~/Shared/notes.txt", "/home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Task/notes.txt"},
        {"~/Shared/Tasks/a", "/home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Task/Tasks/a"},
        {"~/Shared/Task.txt", "/home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Task/Task.txt"},
        // Within words: at a sentence's end, in quotes, two in one text.
        {"cp ~/Shared/Task/a.txt ~/Shared/Bills/",
         "cp /home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Task/a.txt /srv/bills/"},
        {"It is in ~/Shared/Task.", "It is in /home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Task."},
        {"“~/Shared/Bills/x”", "“/srv/bills/x”"},
        // Only whole paths, and nothing else.
        {"x~/Shared/Task/a", "x~/Shared/Task/a"},
        {"/tmp/~/Shared/Task", "/tmp/~/Shared/Task"},
        {"~/SharedTask/a", "~/SharedTask/a"},
        {"~/Shared", "~/Shared"},
        {"~/Documents/a.odt", "~/Documents/a.odt"},
        {"Dear Anna,\nthe total is 12.", "Dear Anna,\nthe total is 12."},
        {"", ""},
    };
    for (const auto& [text, real] : cases) {
        EXPECT_EQ(PlacePaths::forApp(text, kPlaces), real) << text;
    }
    // Without a folder of its own, a name that is no place stays as written.
    EXPECT_EQ(PlacePaths::forApp("~/Shared/other/a", {{"~/Shared/Bills", "/srv/bills"}}),
              "~/Shared/other/a");
}

TEST(PlacePathsTest, WhatAnAppShowsOfTheFoldersIsReadBackUnderTheModelsNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Task/budget.ods",
         "~/Shared/Task/budget.ods"},
        {"~/.local/share/Tovin/Tasks/1a2b3c4d/Task", "~/Shared/Task"},
        {"file:///home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Task/a%20b.ods",
         "~/Shared/Task/a%20b.ods"},
        {"Folder: /home/anna/Documents/Household bills/may.pdf (2 pages)",
         "Folder: ~/Shared/Household bills/may.pdf (2 pages)"},
        {"- [4] label \"/srv/bills\"", "- [4] label \"~/Shared/Bills\""},
        {"~/.local/share/Tovin/Tasks/1a2b3c4d/Downloads/bill.pdf", "~/Downloads/bill.pdf"},
        // Another task's folder, a longer name and a path that only contains one stay.
        {"/home/anna/.local/share/Tovin/Tasks/9f8e7d6c/Task/x",
         "/home/anna/.local/share/Tovin/Tasks/9f8e7d6c/Task/x"},
        {"/srv/bills2/a", "/srv/bills2/a"},
        {"/mnt/srv/bills/a", "/mnt/srv/bills/a"},
        {"", ""},
    };
    for (const auto& [text, model] : cases) {
        EXPECT_EQ(PlacePaths::forModel(text, kPlaces, "/home/anna/"), model) << text;
    }
}

TEST(PlacePathsTest, APathCrossesToTheAppAndBackWhole) {
    for (const char* path : {"~/Shared/Task/May report.odt", "~/Shared/Household bills/a/b.pdf",
                             "~/Downloads/x.pdf", "~/Shared/Task"}) {
        EXPECT_EQ(PlacePaths::forModel(PlacePaths::forApp(path, kPlaces), kPlaces, "/home/anna"),
                  path);
    }
}

}  // namespace
}  // namespace tovin
