#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QPixmap>
#include <QWidget>

#include "TovinUI/Tokens.h"

class QLabel;

namespace tovin {

// The detail under a row's title: wrapped, at most two lines, the rest cut with "…". Plain text.
class RowDetail final : public QWidget {
  public:
    explicit RowDetail(const QString& text, QWidget* parent = nullptr);

    QString text() const { return text_; }
    // The colour of the text: the secondary text colour unless set.
    void setColor(AdaptiveColor color);
    const AdaptiveColor& color() const { return color_; }
    // The lines drawn at the current width.
    int shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The lines of `text_` laid out at `width`, at most two, the last cut when more would follow.
    std::vector<QString> lines(int width) const;

    QString text_;
    AdaptiveColor color_ = Palette::secondaryText();
};

// One row of the plugins page: the icon in a 48 × 48 frame, the title (headline font) over the
// detail (status font, secondary colour, two lines at most), flexible space and the action at the
// trailing end. Titles and details are loc() keys shown as plain text. The row owns its icon and
// action.
//
// Threads: the main thread only.
class PluginRow final : public QWidget {
  public:
    static constexpr int iconSize = 48;
    static constexpr double tileRadius = 12;

    PluginRow(const std::string& title, const std::string& detail, QWidget* icon, QWidget* action,
              QWidget* parent = nullptr);
    // A row whose icon is a `SymbolTile` of `symbol`.
    PluginRow(std::string_view symbol, const std::string& title, const std::string& detail,
              QWidget* action, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    RowDetail* detail() const { return detail_; }
    QWidget* icon() const { return icon_; }
    QWidget* action() const { return action_; }

  private:
    QLabel* title_;
    RowDetail* detail_;
    QWidget* icon_;
    QWidget* action_;
};

// The default icon: a symbol in the secondary colour on a 48 × 48 card of radius 12.
class SymbolTile final : public QWidget {
  public:
    explicit SymbolTile(std::string_view symbol, QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    QSize sizeHint() const override { return {48, 48}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
};

// A capsule-shaped button in the bordered style.
QWidget* capsuleButton(const QString& text, std::function<void()> onClick);

}  // namespace tovin
