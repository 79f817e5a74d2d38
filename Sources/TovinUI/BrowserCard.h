#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QAbstractButton>

#include "TovinUI/Accessible.h"

class QLabel;

namespace tovin {

class TextLine;

// The card in a task's conversation that stands for the browser or app window the assistant works
// in: a 144 × 90 picture, the title (whose browser it is), the site, a "Live" marker while the
// task runs and a "Details" pill, on a card of radius 16 that tints while the pointer is over it.
// The whole rounded card is one button read as "<title>, <site>" with the value "Live" or
// nothing; the picture takes no clicks.
//
// The host (the task page) passes the site (see BrowserSite::name), whether the task is live,
// the owner's name, whether the browser is the person's own Chrome, an optional title that
// replaces the default one, the action run on a click, and the picture (the task's live screen
// or a BrowserThumbnail), which the card owns.
//
// Threads: the main thread only.
class BrowserCard final : public QAbstractButton, public AccessibleElement {
  public:
    static constexpr double thumbnailWidth = 144;

    struct Content {
        std::string site;
        bool live = false;
        std::string owner;
        bool ownChrome = false;
        std::optional<std::string> title;
    };

    // The custom title as it is; else "Opened in your Chrome"; else "Opened in <owner>’s
    // browser".
    static std::string title(const std::optional<std::string>& customTitle, bool ownChrome,
                             const std::string& owner);

    BrowserCard(Content content, std::function<void()> action, QWidget* thumbnail,
                QWidget* parent = nullptr);

    void setContent(Content content);
    const Content& content() const { return content_; }
    bool isHovering() const { return hovering_; }
    QWidget* thumbnail() const { return thumbnail_; }
    TextLine* siteLine() const { return site_; }
    QLabel* titleLabel() const { return title_; }
    QWidget* liveMarker() const { return liveMarker_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleValue() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();

    Content content_;
    std::function<void()> action_;
    QWidget* thumbnail_;
    QLabel* title_;
    TextLine* site_;
    QWidget* liveMarker_;
    QWidget* border_;
    bool hovering_ = false;
};

}  // namespace tovin
