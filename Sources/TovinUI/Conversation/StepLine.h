#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QWidget>

#include "TovinCore/Task/TaskStep.h"
#include "TovinUI/Accessible.h"
#include "TovinUI/Tokens.h"

class QLabel;
class QScrollArea;
class QVariantAnimation;

// One step of a task's timeline: a status symbol, the step's title, a short piece of its detail on
// the same line and, when the detail holds more than fits there, a chevron that opens a scrolling
// panel with the whole detail.
//
// What a line shows is decided by the static rules below, plain functions of the step's values
// that may run on any thread; the widget only draws them. Step texts and details are plain text,
// never markup.
//
// A command step's detail holds the command on a line that begins "$ ", then its output; a
// command that printed nothing has the single output line "(no output)". A folded line (a run of
// steps gathered under one counted text, see StepGroup) keeps its counted text, shows no inline
// text and opens on whatever detail it gathered: the command rules are for single commands.
//
// Threads: the widget on the main thread only.
namespace tovin {

class TextLine;

class StepLine final : public QWidget {
  public:
    struct Command {
        std::string command;
        std::int64_t lines = 0;  // output lines after it; 0 for "(no output)"

        friend bool operator==(const Command&, const Command&) = default;
    };

    // The status symbol and its colour.
    struct Mark {
        std::string symbol;
        AdaptiveColor color;

        friend bool operator==(const Mark&, const Mark&) = default;
    };

    // The shell command in a detail: the first line beginning "$ ", trimmed of spaces and tabs,
    // and the number of lines after it (trailing blank ones dropped). Only line feeds split
    // lines, so a carriage return stays part of its line.
    static std::optional<Command> command(const std::optional<std::string>& detail);
    // The short text shown on the line itself: a command with its output count for a command
    // step, else a one-line detail of at most 120 characters; none otherwise.
    static std::optional<std::string> inlineText(const std::optional<std::string>& detail,
                                                 const std::optional<std::string>& icon,
                                                 bool folded = false);
    // "Ran make" for a command step written "Ran …"; any other text unchanged.
    static std::string title(const std::string& text, const std::optional<std::string>& detail,
                             const std::optional<std::string>& icon, bool folded = false);
    // Whether the line has a panel to open.
    static bool opens(const std::optional<std::string>& detail,
                      const std::optional<std::string>& icon, bool folded = false);
    static Mark mark(TaskStep::Status status, const std::optional<std::string>& icon);
    // What the line is read as: "Didn’t work: " and the title for a failed step, else the title
    // and ", " and the inline text when there is one.
    static std::string accessibilityLabel(TaskStep::Status status, const std::string& title,
                                          const std::optional<std::string>& inlineText);

    // An empty detail counts as none. `aligned` lines draw their icon on a tile in a fixed
    // 28-point column, so a list of lines and a step group's button line up.
    StepLine(std::string text, TaskStep::Status status, std::optional<std::string> icon,
             std::optional<std::string> detail, bool aligned, bool folded = false,
             QWidget* parent = nullptr);

    // New values for the same line (a run that grows); `open` stays as it is.
    void setStep(std::string text, TaskStep::Status status, std::optional<std::string> icon,
                 std::optional<std::string> detail, bool folded);

    bool isOpen() const { return open_; }
    // Toggles the panel, as a click on the line does; nothing when the line does not open.
    void toggle();

    // For tests and screenshots.
    bool opensNow() const;
    QString titleText() const;
    QString inlineShown() const;
    QString symbolName() const { return QString::fromStdString(shownSymbol_); }
    QWidget* row() const;
    QWidget* panel() const { return panel_; }
    QLabel* chevron() const { return chevron_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Row;
    void rebuild();
    void restyle();
    void fitPanel();

    std::string text_;
    TaskStep::Status status_;
    std::optional<std::string> icon_;
    std::optional<std::string> detail_;
    bool aligned_;
    bool folded_;
    bool open_ = false;
    double turn_ = 0;  // the chevron's turn, 0 closed to 1 open
    std::string shownSymbol_;

    Row* row_ = nullptr;
    QLabel* iconView_ = nullptr;
    QLabel* title_ = nullptr;
    TextLine* inline_ = nullptr;
    QLabel* chevron_ = nullptr;
    QWidget* panel_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* detailText_ = nullptr;
    QVariantAnimation* turning_ = nullptr;
};

}  // namespace tovin
