#pragma once

#include <functional>

#include <QWidget>

#include "TovinDaemon/Connectors/AppCatalog.h"

namespace tovin {

class PluginRow;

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

}  // namespace tovin
