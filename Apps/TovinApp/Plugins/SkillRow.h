#pragma once

#include <functional>

#include <QWidget>

#include "TovinCore/Skills/SkillGuide.h"

class QLabel;

namespace tovin {

class RowDetail;

// One skill's line on the plugins page: its title (headline font) over, in the status font, the
// reason it can't run (failed colour) or else its description (secondary colour), cut to two
// lines; flexible space; and `action` at the end (the page puts the skill's menu there). The
// description is also the hover help. Texts from skill files are shown as plain text. A double
// click runs `onOpen`, when given. Read as one element by screen readers.
//
// Threads: the main thread only.
class SkillRow final : public QWidget {
  public:
    SkillRow(SkillGuide skill, QWidget* action, QWidget* parent = nullptr);

    const SkillGuide& skill() const { return skill_; }
    QLabel* titleLabel() const { return title_; }
    RowDetail* detail() const { return detail_; }
    QWidget* action() const { return action_; }
    void setOnOpen(std::function<void()> open) { open_ = std::move(open); }

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    SkillGuide skill_;
    QLabel* title_;
    RowDetail* detail_;
    QWidget* action_;
    std::function<void()> open_;
};

}  // namespace tovin
