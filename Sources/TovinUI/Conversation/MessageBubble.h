#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QStringList>
#include <QWidget>

#include "TovinPlatform/Core/Date.h"
#include "TovinUI/Markdown/MarkdownView.h"

class QLabel;
class QToolButton;

// One chat message as a rounded bubble: the person's pushed to the trailing side in the main text
// colour, their words shown exactly as typed; the assistant's at the leading side in a quiet fill,
// its text drawn as Markdown that fades in while it streams. Hovering a finished message shows a
// small bar on its bottom-trailing corner: when it was sent ("5 minutes ago"), and buttons to
// copy, edit and try again. A failed message carries a red mark.
//
// The caller owns the text, date and actions; the bubble's own state is only whether the pointer
// is over it and whether it was just copied. It can be given new text in place (a reply that
// streams) and keeps that state.
//
// Accessibility: one element labelled "You: " and the text for the person, "Didn’t work: " and
// the text for a failed reply, else the text; with the actions "Copy", "Edit" and "Try Again"
// always offered (the last two do nothing without their action).
//
// Threads: the main thread only.
namespace tovin {

class CopyButton;
class LinkText;

class MessageBubble final : public QWidget {
  public:
    enum class Sender { person, assistant };

    MessageBubble(std::string text, Sender from, bool failed = false, bool streaming = false,
                  std::int64_t lead = MarkdownView::notStreaming,
                  std::optional<Date> date = std::nullopt, std::function<void()> edit = nullptr,
                  std::function<void()> retry = nullptr, QWidget* parent = nullptr);

    // New text for the same message (a reply that streams on, or has finished).
    void setText(std::string text, bool streaming, std::int64_t lead);
    // New text for the same finished message, longer than shows: `beginning` is what shows
    // (MarkdownView::shownPart of it), `whole` gives all of it when it is asked for (a copy, or
    // "Show all"), so the bubble never holds the whole before.
    void setBeginning(std::string beginning, MarkdownView::WholeText whole);

    // The text given (of one given by its beginning, the beginning).
    const std::string& text() const { return *text_; }
    Sender sender() const { return sender_; }
    bool hovering() const { return hovering_; }
    bool copied() const;
    // Puts the message source on the clipboard, Markdown marks included.
    void copy();

    // Whether the hover bar is shown now.
    bool barShown() const;
    // The bar is shown while the pointer is over the message or just after a copy, never while
    // the message streams.
    static bool barVisible(bool hovering, bool copied, bool streaming);
    static std::string accessibilityLabel(std::string_view text, Sender sender, bool failed);

    // The named accessibility actions, and running one by name.
    QStringList accessibilityActions() const;
    void performAccessibilityAction(const QString& name);

    // The content: the Markdown view of an assistant's message (null for the person's).
    MarkdownView* markdown() const { return markdown_; }
    QWidget* bar() const { return bar_; }
    QWidget* bubble() const { return bubble_; }
    QWidget* failedMark() const { return failedMark_; }

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void render();
    void refreshBar();
    void placeBar();

    // Shared with the Markdown view, which keeps a long text for "Show all".
    std::shared_ptr<const std::string> text_;
    // What gives the whole of a text given by its beginning; null otherwise.
    MarkdownView::WholeText whole_;
    Sender sender_;
    bool failed_;
    bool streaming_;
    std::int64_t lead_;
    std::optional<Date> date_;
    std::function<void()> edit_;
    std::function<void()> retry_;
    bool hovering_ = false;

    QWidget* bubble_ = nullptr;
    QWidget* failedMark_ = nullptr;
    MarkdownView* markdown_ = nullptr;
    LinkText* personText_ = nullptr;
    QWidget* bar_ = nullptr;
    QLabel* when_ = nullptr;
    CopyButton* copyButton_ = nullptr;
};

}  // namespace tovin
