#pragma once

#include <functional>

#include <QLineEdit>
#include <QString>

namespace tovin {

// A one-line field for a secret (a key, a token): what is typed shows as dots, and it can be
// neither copied nor cut out again. Return runs `onReturn`, also while the field is blank. The
// field keeps the text only as long as the caller leaves it there; it is never logged.
//
// Threads: the main thread only.
class MaskedField final : public QLineEdit {
  public:
    explicit MaskedField(const QString& placeholder = {}, QWidget* parent = nullptr);

    void setOnReturn(std::function<void()> onReturn) { onReturn_ = std::move(onReturn); }

  private:
    std::function<void()> onReturn_;
};

}  // namespace tovin
