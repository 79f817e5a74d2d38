#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QPixmap>
#include <QWidget>

#include "TovinDaemon/Connectors/AppCatalog.h"
#include "TovinUI/Tokens.h"

class QLabel;
class QSvgRenderer;

namespace tovin {

// The detail under a row's title: wrapped, at most two lines, the rest cut with "…". Plain text.
class RowDetail final : public QWidget {
  public:
    explicit RowDetail(const QString& text, QWidget* parent = nullptr);

    QString text() const { return text_; }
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
};

// One row of the plugins page: the icon in a 48 × 48 frame, the title (headline font) over the
// detail (status font, secondary colour, two lines at most), flexible space and the action at the
// trailing end. Titles and details are loc() keys shown as plain text. The row owns its icon and
// action.
//
// Threads: the main thread only.
class PluginRow final : public QWidget {
  public:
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

// The icon of a catalogue app, by the first rule that applies: the calendar app's own icon for
// the built-in calendar and reminders; the brand's mark tinted in the brand's colour on a card;
// else the app's `SymbolTile`.
//
// Threads: the main thread only, also for the static operations and their table of marks.
class BrandIcon final : public QWidget {
  public:
    enum class Rule { appIcon, mark, symbol };

    explicit BrandIcon(const CatalogApp& app, QWidget* parent = nullptr);

    Rule rule() const { return rule_; }
    QSize sizeHint() const override { return {48, 48}; }

    // The mark "Brands/<name>.svg" of the app's resources, loaded once per name; none when there
    // is no such mark or it does not load (the next call tries again).
    static QSvgRenderer* mark(const std::string& name);
    // A brand colour of six hexadecimal digits; none, "000000" or anything else gives the primary
    // text colour.
    static AdaptiveColor color(const std::optional<std::string>& text);
    // The icon of the desktop's calendar app: the icon of the entry that opens text/calendar,
    // else the theme's "x-office-calendar".
    static QPixmap calendarIcon(int size, qreal devicePixelRatio);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    CatalogApp app_;
    Rule rule_ = Rule::symbol;
    SymbolTile* tile_ = nullptr;
    QPixmap appIcon_;
};

// The row of one catalogue app: its name and summary, `BrandIcon`, and as its action the waiting
// text while a sign-in waits, else the "Added" menu with "Remove" once added, else "Add".
class CatalogRow final : public QWidget {
  public:
    CatalogRow(const CatalogApp& app, bool added, bool waiting, std::function<void()> onAdd,
               std::function<void()> onRemove, QWidget* parent = nullptr);

    PluginRow* row() const { return row_; }
    // "Waiting for you in your browser…", "Added" or "Add".
    QString actionText() const;

  private:
    PluginRow* row_;
};

// A capsule-shaped button in the bordered style.
QWidget* capsuleButton(const QString& text, std::function<void()> onClick);

}  // namespace tovin
