#pragma once

#include <functional>
#include <string>

#include <QWidget>

class QLabel;
class QPushButton;

namespace tovin {

// One permission on the welcome window's permissions page: its symbol, title and reason, and
// either a check mark ("Allowed") or "Allow…", which runs `request` (no button without one: a
// permission the app cannot ask for here). To a screen reader the row is one element whose value
// is "Allowed" or "Not allowed". `title` and `reason` are loc() keys.
//
// Threads: the main thread only.
class PermissionRow final : public QWidget {
  public:
    PermissionRow(const std::string& symbol, const std::string& title, const std::string& reason,
                  bool granted, std::function<void()> request, QWidget* parent = nullptr);

    void setGranted(bool granted);
    void setReason(const std::string& reason);
    bool granted() const { return granted_; }
    QPushButton* allowButton() const { return allow_; }
    QLabel* allowedMark() const { return mark_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool granted_ = false;
    bool asks_ = false;
    QLabel* reason_;
    QLabel* mark_;
    QPushButton* allow_;
};

}  // namespace tovin
