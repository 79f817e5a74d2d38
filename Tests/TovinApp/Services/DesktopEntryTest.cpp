#include "TovinApp/Services/DesktopIntegration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "Support/TempDir.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A run from a checkout gives the app id an entry only where the desktop finds none.
TEST(DesktopEntryTest, AnEntryIsWrittenOnlyWhereNoneIsThere) {
    test::TempDir temp;
    const fs::path program = temp / "checkout/build/tovin";
    const fs::path home = temp / "home";
    const fs::path system = temp / "usr-share";
    const fs::path entry = home / "applications" / DesktopIntegration::entryName;

    // None anywhere: the entry and the icons it names.
    EXPECT_TRUE(DesktopIntegration::ensureWhereMissing(program, home, {system}));
    EXPECT_EQ(slurp(entry), DesktopIntegration::entryText(program));
    EXPECT_TRUE(fs::is_regular_file(home / "icons/hicolor/48x48/apps/app.tovin.Tovin.png"));
    EXPECT_TRUE(fs::is_regular_file(home / "icons/hicolor/scalable/apps/app.tovin.Tovin.svg"));

    // Another program's entry (the person's own) stays as it is, at every later start.
    const fs::path other = temp / "other/tovin";
    EXPECT_FALSE(DesktopIntegration::ensureWhereMissing(other, home, {system}));
    EXPECT_EQ(slurp(entry), DesktopIntegration::entryText(program));

    struct Case {
        const char* name;
        std::function<void()> place;
    };
    const Case theres[] = {
        {"the person's own, edited", [&] { put(entry, "[Desktop Entry]\nName=My Tovin\n"); }},
        {"a link that leads nowhere",
         [&] {
             fs::create_directories(entry.parent_path());
             fs::create_symlink(temp / "gone.desktop", entry);
         }},
        {"an install in a data folder",
         [&] { put(system / "applications" / DesktopIntegration::entryName, "installed"); }},
    };
    for (const Case& there : theres) {
        SCOPED_TRACE(there.name);
        fs::remove_all(home);
        fs::remove_all(system);
        there.place();
        const std::string before = fs::is_symlink(entry) ? "" : slurp(entry);
        EXPECT_FALSE(DesktopIntegration::ensureWhereMissing(program, home, {system}));
        EXPECT_EQ(fs::is_symlink(entry) ? "" : slurp(entry), before);
        EXPECT_FALSE(fs::exists(home / "icons"));
    }

    // The person's own icon is kept where the entry is new.
    fs::remove_all(home);
    fs::remove_all(system);
    const fs::path icon = home / "icons/hicolor/scalable/apps/app.tovin.Tovin.svg";
    put(icon, "<svg/>");
    EXPECT_TRUE(DesktopIntegration::ensureWhereMissing(program, home, {system}));
    EXPECT_EQ(slurp(icon), "<svg/>");
}

}  // namespace
}  // namespace tovin
