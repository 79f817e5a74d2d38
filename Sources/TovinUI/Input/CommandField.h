#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "TovinUI/Input/FieldText.h"
#include "TovinUI/Input/MicState.h"

class QAbstractButton;
class QPlainTextEdit;

namespace tovin {

class MicButton;

// The strip at the heart of the quick-entry bar: the mascot, a field of one to four lines (then it
// scrolls) in the command font, the attach button and the microphone, on a 640-point card. The
// field takes the keyboard each time the strip comes on screen.
//
// Keys: Return (and keypad Enter) always calls `onSubmit`, blank text or not, whatever modifier
// is held; Ctrl+O calls `onAttach` while the attach button is shown. Every other key is the
// field's own; the keys that drive a mention list are the bar's, around this strip.
//
// The text is the caller's: the strip never clears or trims it; it tells of every change of the
// person's through `setOnTextChanged`, and `setText` does not report back.
//
// Threads: the main thread only; every action is called there, synchronously.
class CommandField final : public QWidget, public FieldText {
  public:
    struct Actions {
        std::function<void()> onSubmit;  // required
        std::function<void()> onAttach;  // none: no attach button
        std::function<void()> onMic;     // none: the microphone only shows its state
    };

    static constexpr int mostLines = 4;
    static constexpr double radius = 24;

    // `placeholder` is shown as given, not looked up.
    CommandField(std::string placeholder, MicState mic, Actions actions, QWidget* parent = nullptr);

    std::string text() const override;
    void setText(std::string text) override;
    void setOnTextChanged(std::function<void()> changed);

    MicState mic() const;
    void setMic(MicState mic);

    QPlainTextEdit* field() const { return field_; }
    QAbstractButton* attachButton() const { return attach_; }  // null without `onAttach`
    MicButton* micControl() const { return mic_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void applyStyle();

    Actions actions_;
    std::function<void()> changed_;
    bool settingText_ = false;
    QPlainTextEdit* field_ = nullptr;
    QAbstractButton* attach_ = nullptr;
    MicButton* mic_ = nullptr;
};

}  // namespace tovin
