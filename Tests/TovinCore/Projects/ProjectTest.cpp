#include "TovinCore/Projects/Project.h"

#include <gtest/gtest.h>

#include "Support/Printable.h"

namespace tovin {
namespace {

TEST(ProjectTest, DefaultFolderIsANamedFolderUnderTovinProjects) {
    const Url documents = Url::fromFilePath("/home/ada/Documents");
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {
        {"  Taxes/2025: draft \n", "/home/ada/Documents/Tovin Projects/Taxes-2025- draft"},
        {"/", "/home/ada/Documents/Tovin Projects/-"},
        {" \n\t ", "/home/ada/Documents/Tovin Projects/Project"},
        {"Caffè ☕", "/home/ada/Documents/Tovin Projects/Caffè ☕"},
        // Dots alone would name the Documents folder itself or its parent.
        {".", "/home/ada/Documents/Tovin Projects/Project"},
        {" .. ", "/home/ada/Documents/Tovin Projects/Project"},
        {"...", "/home/ada/Documents/Tovin Projects/Project"},
        {".hidden", "/home/ada/Documents/Tovin Projects/.hidden"},
        {"Trip\nplans", "/home/ada/Documents/Tovin Projects/Project"},
        {"Bell\x07", "/home/ada/Documents/Tovin Projects/Project"},
    };
    for (const auto& c : cases) {
        const Url folder = Project::defaultFolder(c.name, documents);
        EXPECT_TRUE(folder.isFile()) << test::printable(c.name);
        EXPECT_EQ(folder.filePath(), c.folder) << test::printable(c.name);
    }
    EXPECT_EQ(Project::defaultFolder("Taxes", documents).string(),
              "file:///home/ada/Documents/Tovin%20Projects/Taxes");
}

}  // namespace
}  // namespace tovin
