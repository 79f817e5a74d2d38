#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QToolButton>

#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Desktop/DesktopApps.h"

class QMenu;

namespace tovin {

// The button that takes a file out of the app: a click opens it in the first app that fits it
// (`DesktopApps::defaultApp`, else `ExternalOpen::file`), its menu lists the caller's preview (when
// given), up to eight other apps that take the file and "Show in Folder". A program (an execute
// bit, a desktop launcher) is never started: the click and the app entries show it in its folder
// instead.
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
