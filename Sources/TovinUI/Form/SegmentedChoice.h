#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

class QButtonGroup;

namespace tovin {

// A row of joined segments of which exactly one is chosen, for a few short choices ("System",
// "Light", "Dark"). `onPick` is told of the person's picks only, with the segment's index; never
// of `setCurrent`.
//
// Threads: the main thread only.
class SegmentedChoice final : public QWidget {
  public:
    explicit SegmentedChoice(const std::vector<QString>& labels, QWidget* parent = nullptr);

    int current() const;
    // Chooses a segment without telling `onPick`; an index out of range chooses none.
    void setCurrent(int index);
    void setOnPick(std::function<void(int)> onPick) { onPick_ = std::move(onPick); }

    int count() const;
    // Picks a segment as a click would (for keyboard users and tests).
    void pick(int index);

  private:
    void restyle();

    QButtonGroup* group_;
    std::function<void(int)> onPick_;
};

}  // namespace tovin
