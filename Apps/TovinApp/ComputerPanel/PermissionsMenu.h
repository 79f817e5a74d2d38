#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QToolButton>

#include "TovinApp/Specialists/SpecialistSheet.h"
#include "TovinApp/Store/SpecialistSheetRequest.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class PrototypeStore;

// The computer panel's last line: what the shown task may use ("Can use Browser, Files, and
// Memory"), as a menu of the four switches, then "Edit …" (the task's specialist in its sheet) or
// "Settings…". Every switch reads the store afresh each time the menu opens; the line follows the
// store's specialists, settings and tasks.
//
// Threads: the main thread only.
class PermissionsMenu final : public QToolButton {
  public:
    // `task` gives the task the panel shows (none: no task).
    PermissionsMenu(PrototypeStore& store, std::function<std::optional<Uuid>()> task,
                    QWidget* parent = nullptr);
    ~PermissionsMenu() override;

    void refresh();
    // The menu's items as they are now (made when it opens).
    void fillMenu();
    const std::optional<SpecialistSheetRequest>& editing() const { return editing_; }
    SpecialistSheet* sheet() const { return sheet_; }

  private:
    void edit(const SpecialistSheetRequest& request);

    PrototypeStore& store_;
    std::function<std::optional<Uuid>()> task_;
    std::optional<SpecialistSheetRequest> editing_;
    QPointer<SpecialistSheet> sheet_;
    std::vector<std::shared_ptr<void>> tokens_;
};

}  // namespace tovin
