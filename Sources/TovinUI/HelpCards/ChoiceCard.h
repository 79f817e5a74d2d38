#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "TovinUI/HelpCards/ChoiceOption.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace tovin {

class LinkText;

// One suggested answer on a choice card: its badge, its title (inline Markdown) and its detail
// (plain text) on a rounded row that lights up under the pointer. The whole row is the button.
//
// Threads: the main thread only.
class ChoiceRow final : public QAbstractButton {
  public:
    ChoiceRow(int position, ChoiceOption option, QWidget* parent = nullptr);

    // "<letter>. <title as written>[. <detail>]".
    static std::string accessibilityLabel(int position, const ChoiceOption& option);

    int position() const { return position_; }
    const ChoiceOption& option() const { return option_; }
    QLabel* badge() const { return badge_; }
    LinkText* titleText() const { return title_; }
    // Null without a detail.
    QLabel* detailLabel() const { return detail_; }

    void setLit(bool lit);
    bool lit() const { return lit_; }
    // Told when the pointer enters or leaves the row.
    void setOnHover(std::function<void(bool inside)> onHover) { onHover_ = std::move(onHover); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    int position_;
    ChoiceOption option_;
    QLabel* badge_;
    LinkText* title_;
    QLabel* detail_ = nullptr;
    bool lit_ = false;
    std::function<void(bool)> onHover_;
};

// The card that puts a task's question to the person: the question (inline Markdown), one
// lettered row per suggested answer that answers with one click (its title, never its detail),
// a field for an answer of the person's own sent with Return (trimmed; a blank one sends nothing
// and keeps its text), and, when the host allows it, "Skip Question" that leaves the choice to
// Tovin. The card never removes itself; the host does once it has passed the answer on.
//
// Focus: a card without options gives its answer field the keyboard focus when it is first
// shown; with options nothing is focused.
//
// Threads: the main thread only; `onChoose` and `onDismiss` run on it, synchronously.
class ChoiceCard final : public QWidget {
  public:
    using OnChoose = std::function<void(const std::string& answer)>;

    // `options` are option texts, each parsed by ChoiceOption::parsing, order kept.
    ChoiceCard(std::string question, const std::vector<std::string>& options, OnChoose onChoose,
               std::function<void()> onDismiss = {}, QWidget* parent = nullptr);

    // The badge of the option at `position` (from 0): A to Z, then the number of the option
    // (the 27th is "27").
    static std::string letter(int position);
    // The own answer that Return sends: the text trimmed of white space and line breaks, or
    // nothing when that leaves it empty.
    static std::optional<std::string> ownAnswerToSend(std::string_view text);

    // Which row is lit under the pointer. A row's leave clears it only while it still names
    // that row, so a leave that arrives after the next row's enter keeps the next row lit.
    struct Hover {
        std::optional<int> row;

        void enter(int position) { row = position; }
        void leave(int position) {
            if (row == position) {
                row.reset();
            }
        }
    };

    const std::vector<ChoiceOption>& options() const { return options_; }
    const Hover& hover() const { return hover_; }
    LinkText* questionText() const { return question_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // Null without `onDismiss`.
    QToolButton* skipButton() const { return skip_; }
    const std::vector<ChoiceRow*>& rows() const { return rows_; }
    QLineEdit* answerField() const { return answer_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void hoverChanged();

    std::vector<ChoiceOption> options_;
    OnChoose onChoose_;
    std::function<void()> onDismiss_;
    Hover hover_;
    bool shownOnce_ = false;
    LinkText* question_;
    QLabel* subtitle_;
    QToolButton* skip_ = nullptr;
    std::vector<ChoiceRow*> rows_;
    QLabel* pencil_;
    QLineEdit* answer_;
};

}  // namespace tovin
