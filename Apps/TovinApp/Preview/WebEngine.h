#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <QWidget>

class QUrl;
class QWebEngineView;

namespace tovin {

// One page in the web engine, sealed in as `WebPreview` describes: its own off-the-record
// profile, the files of one folder served through `WebEngine::scheme`, every other scheme but
// data: and blob: refused, a clicked http, https or mailto link handed out, any other navigation
// away refused. Made by the engine's library; the main thread only.
class WebEnginePage : public QWidget {
  public:
    using QWidget::QWidget;

    // Shows the page at `address` (an address of the scheme) and from now on serves only regular
    // files whose real path lies inside `root` (a real path; empty: no file at all).
    virtual void load(const QUrl& address, const std::filesystem::path& root) = 0;
    // The page again from its origin, every part revalidated.
    virtual void reloadFromOrigin() = 0;
    // Whether the view was ever given an address.
    virtual bool hasPage() const = 0;
    virtual QWebEngineView* view() const = 0;
};

// What the engine's library hands the program.
struct WebEngineParts {
    // A page in `parent`: `finished` is called each time a load ends (well or not), `openOutside`
    // with the address of a clicked web or mail link.
    WebEnginePage* (*makePage)(QWidget* parent, std::function<void()> finished,
                               std::function<void(const std::string&)> openOutside);
};

// The web engine lives in a library of its own that the program loads at its first web page:
// linked into the program, the engine would set up OpenGL for itself when the application starts
// (on a computer without a graphics card that loads a software renderer of some 50 MB) and map
// itself, which an app that never shows a page would carry all its life.
namespace WebEngine {

// The scheme pages are served through.
inline constexpr const char* scheme = "tovin-page";
// The library's file name, and the C function in it that returns its parts (registering the
// scheme and choosing Qt Quick's software renderer on its first call).
inline constexpr const char* library = "libtovin-web-engine.so";
inline constexpr const char* entry = "tovinWebEngineParts";

// The engine's parts, the library loaded on the first call, which must come after the
// QApplication is made; none when it cannot be loaded (the reason goes to the trace and the
// error output), and then none for the rest of the run. The main thread only.
const WebEngineParts* parts();

// Where `parts` loads the library from: by default the app's helper of that name (installed in
// ../libexec/tovin/ or beside the program). Before the first `parts`.
void useLibrary(std::filesystem::path file);

}  // namespace WebEngine
}  // namespace tovin
