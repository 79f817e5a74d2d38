#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QListWidget>
#include <QPixmap>
#include <QString>

#include "TovinUI/Tokens.h"

namespace tovin {

// The 20 × 20 tile that leads a sidebar row: a rounded square (radius 5) filled with a gradient
// made from `tile`, the symbol drawn on it in white at 11 points.
QPixmap sidebarTile(std::string_view symbol, const AdaptiveColor& tile, qreal devicePixelRatio = 1);

// A sidebar of rows in groups without headings (a gap between groups), each row a tile and a
// title, one row chosen at most. Rows are identified by their id. `onSelect` is told when the
// person chooses a row (click or keys), never of `select`.
//
// Threads: the main thread only.
class SidebarList final : public QListWidget {
  public:
    struct Item {
        std::string id;
        QString title;
        std::string symbol;
        AdaptiveColor tile;
    };

    explicit SidebarList(std::vector<std::vector<Item>> groups, QWidget* parent = nullptr);

    // Lights the row of `id`; none (or an unknown id) lights no row.
    void select(const std::optional<std::string>& id);
    std::optional<std::string> selected() const;
    void setOnSelect(std::function<void(const std::string&)> onSelect) {
        onSelect_ = std::move(onSelect);
    }
    // The rows' ids from top to bottom.
    std::vector<std::string> ids() const;
    // The row of an id, for tests and for a click made by hand; none for an unknown id.
    QListWidgetItem* item(const std::string& id) const;
    using QListWidget::item;

  private:
    void redraw();

    std::vector<std::vector<Item>> groups_;
    std::function<void(const std::string&)> onSelect_;
    bool selecting_ = false;
};

}  // namespace tovin
