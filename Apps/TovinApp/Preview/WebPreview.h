#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QWidget>

#include "TovinPlatform/Core/Url.h"

class QWebEngineView;

namespace tovin {

class WebEnginePage;

// One local HTML file in a web view that reloads it when asked.
//
// The page is sealed in: it gets an off-the-record profile of its own (nothing it stores outlives
// the view), it is served through the app's own scheme, which hands out only regular files whose
// real path lies in the page's folder (so pictures, style sheets and scripts beside it load, and
// nothing else on disk), and every request for another scheme but data: and blob: is refused, so
// nothing comes from the network. A clicked http, https or mailto link opens outside the app.
//
// The engine itself is loaded at the first preview (`WebEngine::parts`); without it the preview
// stays empty (its makers show the file otherwise then).
//
// Threads: the main thread only. The web engine's process is started on the first page.
class WebPreview final : public QWidget {
  public:
    // What a change of `url` or `reload` asks of the web view.
    enum class Load {
        none,              // nothing changed
        reloadFromOrigin,  // the same page again, revalidating every part
        load,              // a new page, or none shown yet
    };
    struct Shown {
        Url url;
        int reload = 0;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    static Load decide(const std::optional<Shown>& loaded, const Url& url, int reload,
                       bool hasPage);

    // The address a file is served under, and the file an address names (none for another
    // scheme).
    static std::string pageAddress(const std::filesystem::path& file);

    WebPreview(Url url, int reload, QWidget* parent = nullptr);

    // The page and reload count to show: loads, reloads from the origin or does nothing.
    void showPage(const Url& url, int reload);

    const std::optional<Shown>& loaded() const { return loaded_; }
    // How many times the view was told to load or reload (not counting a redraw).
    int loads() const { return loads_; }
    // How many loads have finished.
    int finished() const { return finished_; }
    // The engine's view; none without the engine.
    QWebEngineView* view() const;

  private:
    void load(const Url& url);

    WebEnginePage* page_ = nullptr;
    std::optional<Shown> loaded_;
    int loads_ = 0;
    int finished_ = 0;
};

}  // namespace tovin
