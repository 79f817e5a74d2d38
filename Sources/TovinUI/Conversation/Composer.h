#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QWidget>

#include "TovinUI/Input/FieldText.h"
#include "TovinUI/Input/MicState.h"

class QAbstractButton;
class QHBoxLayout;
class QPlainTextEdit;

namespace tovin {

class MicButton;

// The message box at the foot of a conversation (the home, project and task pages): a field of
// one to eight lines that then scrolls, the microphone, and the send button, which turns into a
// stop button while `onStop` is given and the text is blank. With `onAttach` it has two rows —
// the field above, the accessory, the attach button, the gauge, the microphone and the send slot
// below; without it, one compact row with neither attach button nor accessory. The card is at most
// 820 points wide, centred on the window background that fills the whole width.
//
// Keys: Return sends when `canSend`; Shift+Return breaks the line; Ctrl+Return is the send
// button's shortcut while the focus is in the composer, acting only while that button is shown and
// enabled. Nothing else: the composer never clears, trims or edits the text, and only reads it to
// tell whether it can be sent.
//
// The text is the caller's: it reads it when `onSend` is called, clears it through `setText` if it
// wants to, and hears of every change through `setOnTextChanged`. The composer is the field's
// `FieldText`, through which dictation writes into it; `sharedText` hands it to dictation, which
// keeps it for as long as it listens.
//
// Threads: the main thread only; every action is called there, synchronously.
class Composer final : public QWidget, public FieldText {
  public:
    struct Actions {
        std::function<void()> onMic;     // none: the microphone only shows its state
        std::function<void()> onStop;    // none: never a stop button
        std::function<void()> onSend;    // required
        std::function<void()> onAttach;  // none: the compact row
    };

    static constexpr int mostLines = 8;
    static constexpr double radius = 24;

    // `placeholder` is an English key, looked up. `gauge` and `accessory` (either may be null) are
    // the caller's views, which the composer takes over; the accessory is shown only in two rows.
    Composer(std::string placeholder, MicState mic, Actions actions, QWidget* gauge = nullptr,
             QWidget* accessory = nullptr, QWidget* parent = nullptr);

    // A text can be sent when something is left once white space and line breaks are removed
    // from both ends.
    static bool canSend(std::string_view text);

    std::string text() const override;
    void setText(std::string text) override;
    void setOnTextChanged(std::function<void()> changed);
    // Dictation's handle on the field: it reads and writes this composer while it lives and does
    // nothing after.
    std::shared_ptr<FieldText> sharedText();

    MicState mic() const;
    void setMic(MicState mic);
    bool compact() const { return !actions_.onAttach; }
    bool canSend() const { return canSend(text()); }
    // The send circle's opacity: full while the text can be sent, else 0.25.
    double sendOpacity() const;

    QPlainTextEdit* field() const { return field_; }
    MicButton* micControl() const { return mic_; }
    QAbstractButton* sendButton() const { return send_; }
    QAbstractButton* stopButton() const { return stop_; }
    QAbstractButton* attachButton() const { return attach_; }  // null when compact
    QWidget* card() const { return card_; }
    QWidget* accessory() const { return accessory_; }
    // Puts `accessory` (which the composer takes over) in the accessory's place, deleting the one
    // there; shown only in two rows.
    void setAccessory(QWidget* accessory);

  private:
    void sendIfPossible();
    void refresh();
    void applyStyle();

    Actions actions_;
    std::function<void()> textChanged_;
    QPlainTextEdit* field_ = nullptr;
    QWidget* card_ = nullptr;
    MicButton* mic_ = nullptr;
    QAbstractButton* send_ = nullptr;
    QAbstractButton* stop_ = nullptr;
    QAbstractButton* attach_ = nullptr;
    QWidget* accessory_ = nullptr;
    QHBoxLayout* lowerRow_ = nullptr;  // two rows only
};

}  // namespace tovin
