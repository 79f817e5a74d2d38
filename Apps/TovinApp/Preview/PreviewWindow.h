#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "TovinPlatform/Core/Url.h"
#include "TovinUI/Results/QuickLookView.h"

class QAction;
class QLabel;
class QToolBar;

namespace tovin {

class WebPreview;

// The preview window's content for one file: a web page (".html", ".htm" in any case) in the web
// view with Reload and Open in Browser, any other existing file or folder in the quick look with
// Open, and "File not found" when there is no such file (or the address is no file). Whether the
// file exists is checked when the window is made; it is not watched. A web page's window loads the
// web engine; a page shows in the quick look when the engine cannot be loaded.
//
// Threads: the main thread only.
class PreviewWindow final : public QWidget {
  public:
    enum class Content { web, quickLook, missing };

    static constexpr QSize minimumContent{480, 360};

    // What the window shows for `url`.
    static Content contentFor(const std::optional<Url>& url);

    // Turns office documents into PDFs for the quick look through LibreOffice, in a private
    // temporary folder that lives as long as the converter's last copy; none without LibreOffice.
    static QuickLookView::Converter officeConverter();

    // `url`: the scene's value, parsed; none when it did not parse.
    PreviewWindow(std::optional<Url> url, QuickLookView::Converter converter = officeConverter(),
                  QWidget* parent = nullptr);

    // Reload: the web page again from its origin.
    void reload();
    // Open in Browser / Open: the file in its app, through the app's one way out.
    void openOutside();

    Content content() const { return content_; }
    int reloadCount() const { return reload_; }
    WebPreview* webPreview() const { return web_; }
    QuickLookView* quickLook() const { return quickLook_; }
    QToolBar* toolBar() const { return toolBar_; }
    QAction* reloadAction() const { return reloadAction_; }
    QAction* openAction() const { return openAction_; }

  private:
    std::optional<Url> url_;
    Content content_;
    int reload_ = 0;
    WebPreview* web_ = nullptr;
    QuickLookView* quickLook_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QAction* reloadAction_ = nullptr;
    QAction* openAction_ = nullptr;
};

}  // namespace tovin
