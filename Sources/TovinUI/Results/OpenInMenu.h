#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QToolButton>

#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Desktop/DesktopApps.h"

class QMenu;

namespace tovin {

// The button that takes a file out of the app: a click opens it in the first app that takes it
// when that app fits the file's kind (`DesktopApps::fits`: a viewer for a PDF, never a picture
// tool), else in the caller's preview (when given), else shows it in its folder; its menu lists
// the caller's preview (when given), up to eight other apps that take the file and "Show in
// Folder". A program (an execute bit, a desktop launcher) is never started: the click and the app
// entries show it in its folder instead.
//
// The desktop is asked afresh each time: for the label when the button is made or given a new
// file, for the apps each time the menu opens.
//
// Threads: the main thread only.
class OpenInMenu final : public QToolButton {
  public:
    // The most other apps listed.
    static constexpr std::size_t maxOtherApps = 8;

    // "Open in " and the app's name, or "Open" when no app takes the file.
    static QString label(const std::optional<DesktopApps::App>& defaultApp);

    // What a click does, and the button's text for it.
    struct Click {
        enum class Kind { app, preview, showInFolder, open };
        Kind kind = Kind::open;
        std::string appId;  // for `app`
        QString label;  // "Open in Document Viewer", "Open in Preview", "Show in Folder", "Open"
    };
    // `apps` as `DesktopApps::appsForType` gives them for the file's `contentType`: the first one
    // when it fits the kind, else the preview when there is one, else the folder; "Open" (the
    // desktop's own opener) only when no app takes the file at all and there is no preview.
    static Click click(std::string_view contentType, const std::vector<DesktopApps::App>& apps,
                       bool hasPreview);

    OpenInMenu(const Url& file, std::function<void()> onPreview = {}, QWidget* parent = nullptr);

    const Url& file() const { return file_; }
    // Fills the menu afresh from the desktop (done each time it is about to show).
    void rebuildMenu();
    QMenu* entries() const { return menu_; }

  private:
    void openFile() const;

    Url file_;
    std::function<void()> onPreview_;
    QMenu* menu_;
};

}  // namespace tovin
