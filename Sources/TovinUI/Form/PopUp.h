#pragma once

#include <functional>
#include <vector>

#include <QComboBox>
#include <QString>

namespace tovin {

// A pop-up menu of choices shown by their labels. `onPick` is told of the person's picks only,
// with the index; never of `setCurrent`.
//
// Threads: the main thread only.
class PopUp final : public QComboBox {
  public:
    explicit PopUp(const std::vector<QString>& labels, QWidget* parent = nullptr);

    // Shows the choice without telling `onPick`; an index out of range shows none.
    void setCurrent(int index);
    int current() const { return currentIndex(); }
    void setOnPick(std::function<void(int)> onPick) { onPick_ = std::move(onPick); }
    // Picks a choice as the person would (for tests).
    void pick(int index);

  private:
    std::function<void(int)> onPick_;
};

}  // namespace tovin
