#pragma once

#include <QWidget>

#include "TovinCore/Task/HelpRequest.h"
#include "TovinPlatform/Core/Uuid.h"

class QLineEdit;

namespace tovin {

class PrototypeStore;

// A plain row on the task page for what a waiting task asks of the person: for a sign-in, the
// user name and the (masked) password with "Sign in"; for an approval, its summary and details
// with "Approve" and "Decline"; for a choice, its question and one button per option. The typed
// credentials go to the store and are cleared from the row; nothing of them is kept or logged.
class HelpRow final : public QWidget {
  public:
    HelpRow(PrototypeStore& store, const Uuid& task, HelpRequest help, QWidget* parent = nullptr);

    const Uuid& task() const { return task_; }
    const HelpRequest& help() const { return help_; }

  private:
    PrototypeStore& store_;
    Uuid task_;
    HelpRequest help_;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};

}  // namespace tovin
