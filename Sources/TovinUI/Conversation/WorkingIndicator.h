#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "TovinPlatform/Core/Date.h"
#include "TovinUI/Accessible.h"

class QFont;
class QLabel;
class QScrollArea;

// The end of a running task's conversation: the assistant's avatar working, a headline with the
// step the agent is on, and under it a shimmering status line — the task's status, the assistant
// at work and the time since the run started, counting up every second ("Reading the page ·
// Local assistant · 1 min 15 s"). While the model streams its thinking, the status line is a
// button that opens a panel with the thinking text, which follows its newest words.
//
// The view keeps no data beyond whether the panel is open: every update hands it all its values.
// Only the status line is redrawn each second, on the view executor (ViewTime.h) while the view
// is shown; the time is read from `now` (the wall clock unless a test gives another), since the
// run's start is a date. The line's text (`line`, `elapsedText`) is plain C++ and safe on any
// thread.
//
// Threads: the widget on the main thread only.
namespace tovin {

class Shimmer;
class TextLine;
class TovinAvatar;

class WorkingIndicator final : public QWidget {
  public:
    // "45 s", "2 min 5 s", "61 min 0 s": whole seconds from `since` to `now`, 0 for a start in
    // the future; minutes count on past the hour.
    static std::string elapsedText(Date since, Date now);
    // The status (through loc), the assistant and the elapsed time, each when present and not
    // empty, joined by " · "; empty with none.
    static std::string line(const std::optional<std::string>& status,
                            const std::optional<std::string>& assistant,
                            const std::optional<Date>& since, Date now);
    // "Tovin is working, with <assistant>, <status>", verbatim, without the time.
    static std::string accessibilityLabel(const std::optional<std::string>& assistant,
                                          const std::optional<std::string>& status);
    // The step, or "Tovin is working" without one.
    static std::string headline(const std::optional<std::string>& step);
    static bool hasThinking(const std::optional<std::string>& thinking);
    // Whether every digit of `font` takes the same advance, so a counting number keeps its width.
    static bool evenDigits(const QFont& font);
    // The font of the elapsed time: the status font when its digits share one width (Qt cannot
    // ask a font for tabular figures), else the monospaced font at the same size.
    static QFont elapsedFont();

    WorkingIndicator(
        std::optional<std::string> status, std::optional<Date> since,
        std::optional<std::string> assistant, std::optional<std::string> step,
        std::optional<std::string> thinking, std::function<Date()> now = [] { return Date::now(); },
        QWidget* parent = nullptr);
    ~WorkingIndicator() override;

    // New values for the same view; the headline crossfades when the step changed, and the
    // thinking panel follows its newest words while it is open.
    void setValues(std::optional<std::string> status, std::optional<Date> since,
                   std::optional<std::string> assistant, std::optional<std::string> step,
                   std::optional<std::string> thinking);

    bool expanded() const { return expanded_; }
    // Opens or closes the thinking panel, as a click on the status line does; nothing without
    // thinking.
    void toggle();

    // For tests and screenshots.
    QString statusLine() const;
    QWidget* statusButton() const;
    TextLine* headlineView() const { return headline_; }
    QWidget* header() const;
    QWidget* thinkingPanel() const { return panel_; }
    QScrollArea* thinkingScroll() const { return scroll_; }
    Shimmer* shimmer() const;
    // The chevron beside the status line: "chevron.up", "chevron.down" or empty.
    QString chevronName() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Header;
    class StatusButton;
    void apply(bool thinkingChanged);
    void fitThinking(bool toEnd);
    void tick(unsigned generation);

    std::optional<std::string> status_;
    std::optional<Date> since_;
    std::optional<std::string> assistant_;
    std::optional<std::string> step_;
    std::optional<std::string> thinking_;
    std::function<Date()> now_;
    bool expanded_ = false;
    unsigned generation_ = 0;

    Header* header_ = nullptr;
    TovinAvatar* avatar_ = nullptr;
    TextLine* headline_ = nullptr;
    StatusButton* button_ = nullptr;
    QWidget* panel_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* thinkingContent_ = nullptr;
    QLabel* thinkingText_ = nullptr;
};

}  // namespace tovin
