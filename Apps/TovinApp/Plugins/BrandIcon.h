#pragma once

#include <optional>
#include <string>

#include <QPixmap>
#include <QWidget>

#include "TovinDaemon/Connectors/AppCatalog.h"
#include "TovinUI/Tokens.h"

class QSvgRenderer;

namespace tovin {

class SymbolTile;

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

}  // namespace tovin
