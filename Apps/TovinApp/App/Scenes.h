#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace tovin {

// The app's windows by scene id: each opens once (a second open brings it forward), with the
// scene's title and default size. The app registers what a scene hosts; a scene without content
// shows an empty window of its title and size. Closing the main window quits the app, unless a
// tray item keeps it running (setMainClosingQuits).
//
// A scene may also be opened with a value (the "preview" scene with the file it shows): then it
// has one window per value, a second open with the same value brings that window forward, and
// closing such a window ends it.
//
// Threads: the main thread only.
class Scenes {
  public:
    struct Scene {
        std::string id;
        std::string title;  // English; shown through loc()
        QSize size;         // the default size; empty: the content's own
    };

    static const std::vector<Scene>& all();

    // Where a window other than the main one first opens, frames included: centred over the
    // main window (`over`), moved inside the screen's available area and no larger than it, so
    // that its title bar and its buttons are in reach on a small screen.
    static QRect firstPlace(const QRect& over, QSize size, const QRect& available);

    Scenes() = default;
    ~Scenes();
    Scenes(const Scenes&) = delete;
    Scenes& operator=(const Scenes&) = delete;

    // What a scene hosts: made when the scene first opens. With `freshEachOpen`, closing the
    // window ends it and the next open makes the content anew (a page that starts from its
    // defaults each time it is opened).
    void host(const std::string& id, std::function<QWidget*()> content, bool freshEachOpen = false);
    // Shows the scene's window (made on first use), raised and active; none for an unknown id.
    QWidget* open(const std::string& id);
    QWidget* window(const std::string& id) const;
    // Whether closing the main window quits the app (true unless a tray item keeps it running).
    void setMainClosingQuits(bool quits) { *mainClosingQuits_ = quits; }

    // What a scene opened with a value hosts: made for each value on its first open.
    void hostValued(const std::string& id,
                    std::function<QWidget*(const std::string& value)> content);
    // Shows the scene's window for `value` (made on first use), raised and active; none for an
    // unknown id.
    QWidget* open(const std::string& id, const std::string& value);
    QWidget* window(const std::string& id, const std::string& value) const;

  private:
    QWidget* present(QWidget* window);
    // Puts a window made just now over the main window when that is on screen.
    void placeFirst(QWidget* window, const Scene& scene) const;

    std::shared_ptr<bool> mainClosingQuits_ = std::make_shared<bool>(true);
    std::map<std::string, std::function<QWidget*()>> contents_;
    std::map<std::string, bool> fresh_;
    std::map<std::string, QWidget*> windows_;
    std::map<std::string, std::function<QWidget*(const std::string&)>> valuedContents_;
    std::map<std::pair<std::string, std::string>, QWidget*> valuedWindows_;
};

}  // namespace tovin
