#pragma once

#include <vector>

#include <QWidget>

#include "TovinPlatform/Text/DateText.h"
#include "TovinUI/ComputerParts/ActivityRow.h"

namespace tovin {

// The time-stamped list of what the assistant did, in the order given (neither sorted nor
// filtered): per row the time of day ("3:07 PM"), the entry's symbol and its text, wrapping under
// itself with the time on the first line's baseline; each row read as "<time>, <text>". With no
// entries, the hint "What Tovin does on its computer shows here, with times."
//
// The host (the computer panel's "Activity" section) passes the entries and calls `setEntries`
// as they change; `dates` writes the times (the person's locale and time zone unless a test
// fixes them).
//
// Threads: the main thread only.
class ActivityList final : public QWidget {
  public:
    explicit ActivityList(std::vector<ActivityRow> entries, QWidget* parent = nullptr,
                          text::DateText dates = text::DateText::current());

    void setEntries(std::vector<ActivityRow> entries);
    const std::vector<ActivityRow>& entries() const { return entries_; }

  private:
    void rebuild();

    std::vector<ActivityRow> entries_;
    text::DateText dates_;
};

}  // namespace tovin
