#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QToolButton>

#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class PrototypeStore;

// The compact menu button that chooses the project of a task or of the next task. The choice is
// the owner's: the picker reads it through `value` and changes it through `setValue` each time.
// Its menu (one checkable item per project, "New Project…", "Project from Folder…" and, while one
// is chosen, "No Project") is made afresh each time it opens. A project made through "New
// Project…" is chosen when its sheet creates it, as long as `lifetime` is still there.
//
// Threads: the main thread only.
class ProjectPicker final : public QToolButton {
  public:
    ProjectPicker(PrototypeStore& store, std::function<std::optional<Uuid>()> value,
                  std::function<void(const std::optional<Uuid>&)> setValue,
                  QObject* lifetime = nullptr, QWidget* parent = nullptr);

    // Reads the value and the store again: label, symbol, colours and tooltip.
    void refresh();
    // The menu's items as they are now (made when it opens).
    void fillMenu();

  private:
    PrototypeStore& store_;
    std::function<std::optional<Uuid>()> value_;
    std::function<void(const std::optional<Uuid>&)> setValue_;
    QPointer<QObject> lifetime_;
    std::shared_ptr<void> token_;
};

}  // namespace tovin
