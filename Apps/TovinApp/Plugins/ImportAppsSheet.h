#pragma once

#include <functional>
#include <vector>

#include "TovinApp/Plugins/ImportAppsSheetModel.h"
#include "TovinUI/Form/Sheet.h"

class QLabel;

namespace tovin {

class Switch;

// The sheet that offers the servers other assistants set up, each with a switch (all on at first);
// "Import" hands back the chosen ones in the scan's order. Names and sources are plain text.
//
// Threads: the main thread only.
class ImportAppsSheet final : public Sheet {
  public:
    ImportAppsSheet(std::vector<MCPImport::Found> found,
                    std::function<void(const std::vector<MCPImport::Found>&)> onImport,
                    QWidget* parent);

    ImportAppsSheetModel& model() { return model_; }
    std::vector<Switch*> toggles() const { return toggles_; }
    QLabel* emptyText() const { return empty_; }

  private:
    ImportAppsSheetModel model_;
    std::vector<Switch*> toggles_;
    QLabel* empty_ = nullptr;
};

}  // namespace tovin
