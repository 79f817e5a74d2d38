#include "TovinCore/Task/PlaceWords.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

TEST(PlaceWordsTest, FoldersAreNamedAsThePersonKnowsThem) {
    const std::vector<PlaceWords::Shared> shared{
        {"Household bills", "/home/anna/Documents/Household bills"},
        {"Elsewhere", "/srv/elsewhere"},
    };
    const std::pair<const char*, const char*> cases[] = {
        // The task's own folder, which the person never sees by that path.
        {"Made ~/Shared/Task/hello.txt", "Made hello.txt in the task’s folder"},
        {"Saved ~/Shared/Task/notes/a.md.", "Saved notes/a.md in the task’s folder."},
        {"Looked in ~/Shared/Task", "Looked in the task’s folder"},
        {"Looked in ~/Shared/Task/, then", "Looked in the task’s folder, then"},
        {"“~/Shared/Task/report.pdf”", "“report.pdf in the task’s folder”"},
        // A shared folder is where it really is, the home written "~"; its name may hold spaces.
        {"Saved ~/Shared/Household bills", "Saved ~/Documents/Household bills"},
        {"Saved ~/Shared/Household bills/may.pdf: done",
         "Saved ~/Documents/Household bills/may.pdf: done"},
        {"Read ~/Shared/Elsewhere/x.pdf and ~/Shared/Task/y.pdf",
         "Read /srv/elsewhere/x.pdf and y.pdf in the task’s folder"},
        // A folder shared under no name the task has stays: it is the person's own (the demo's
        // ~/Shared/Accounting), and so is ~/Shared itself.
        {"Saved ~/Shared/Accounting/bill.pdf", "Saved ~/Shared/Accounting/bill.pdf"},
        {"Listed ~/Shared", "Listed ~/Shared"},
        // Only whole paths.
        {"x~/Shared/Task/a", "x~/Shared/Task/a"},
        {"~/SharedTask/a", "~/SharedTask/a"},
        {"Nothing to change", "Nothing to change"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(PlaceWords::forPerson(text, shared, "/home/anna"), shown) << text;
    }
    EXPECT_EQ(PlaceWords::forPerson("In (~/Shared/Elsewhere)", shared, "/home/anna"),
              "In (/srv/elsewhere)");
    // A longer name that starts like a shorter one is itself.
    EXPECT_EQ(PlaceWords::forPerson("~/Shared/Bills 2025/a",
                                    {{"Bills", "/b"}, {"Bills 2025", "/c"}}, "/home/anna"),
              "/c/a");
}

}  // namespace
}  // namespace tovin
