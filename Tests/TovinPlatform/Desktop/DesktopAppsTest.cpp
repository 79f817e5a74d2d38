#include "TovinPlatform/Desktop/DesktopApps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovin {
namespace {

using DesktopApps::App;

App app(std::string name, std::vector<std::string> categories, bool terminal = false) {
    return App{name + ".desktop", name, std::move(categories), terminal};
}

std::vector<std::string> names(const std::vector<App>& apps) {
    std::vector<std::string> out;
    for (const App& each : apps) {
        out.push_back(each.name);
    }
    return out;
}

// What a Debian desktop registers: picture tools that also take PDFs, editors that run in a
// terminal, and text editors that take any text, calendars included.
const App kImageMagick = app("ImageMagick (color depth=q16)", {"Graphics", "2DGraphics"});
const App kDocumentViewer = app("Document Viewer", {"GNOME", "Office", "Viewer", "Graphics"});
const App kVim = app("Vim", {"Utility", "TextEditor"}, true);
const App kTextEditor = app("Text Editor", {"GNOME", "Utility", "TextEditor"});
const App kCalendar = app("Calendar", {"GNOME", "Office", "Calendar"});
const App kLibreOffice = app("LibreOffice Calc", {"Office", "Spreadsheet"});
const App kFiles = app("Files", {"GNOME", "System", "FileManager"});
const App kBrowser = app("Chromium", {"Network", "WebBrowser"});
const App kPlayer = app("Videos", {"AudioVideo", "Player", "Video"});

TEST(DesktopAppsTest, AppsThatFitTheKindOfFileComeFirst) {
    struct Case {
        std::string type;
        std::vector<App> given;  // the desktop's order, its default first
        std::vector<std::string> offered;
    };
    const std::vector<Case> cases = {
        {"application/pdf",
         {kImageMagick, kDocumentViewer},
         {"Document Viewer", "ImageMagick (color depth=q16)"}},
        {"text/plain", {kVim, kTextEditor}, {"Text Editor", "Vim"}},
        {"text/markdown",
         {kVim, kDocumentViewer, kTextEditor},
         {"Text Editor", "Vim", "Document Viewer"}},
        {"text/calendar", {kVim, kTextEditor, kCalendar}, {"Calendar", "Vim", "Text Editor"}},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
         {kTextEditor, kLibreOffice},
         {"LibreOffice Calc", "Text Editor"}},
        {"text/csv", {kTextEditor, kLibreOffice}, {"LibreOffice Calc", "Text Editor"}},
        {"image/png",
         {kDocumentViewer, kImageMagick},
         {"Document Viewer", "ImageMagick (color depth=q16)"}},
        {"text/html", {kTextEditor, kBrowser}, {"Chromium", "Text Editor"}},
        {"inode/directory", {kVim, kFiles}, {"Files", "Vim"}},
        {"video/mp4", {kImageMagick, kPlayer}, {"Videos", "ImageMagick (color depth=q16)"}},
        // Nothing fits: offered all the same, in the desktop's order.
        {"text/calendar", {kVim, kTextEditor}, {"Vim", "Text Editor"}},
        // A kind with no fitting categories: only a terminal program goes last.
        {"application/zip", {kVim, kFiles}, {"Files", "Vim"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(DesktopApps::ranked(c.type, c.given)), c.offered) << c.type;
    }
}

}  // namespace
}  // namespace tovin
