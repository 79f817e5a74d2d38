#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QToolButton>

#include "TovinPlatform/Concurrency/MainExecutor.h"

// The copy buttons of code blocks and message bubbles: a click empties the clipboard and puts the
// text on it as plain text, then the button shows "Copied" with a check mark instead of "Copy"
// with "doc.on.doc", and turns back 1.5 s later. Each copy starts a turn-back of its own on the
// view executor (ViewTime.h); the first one to come turns the button back, so a second copy
// within 1.5 s does not extend the first.
//
// Threads: the main thread only.
namespace tovin {

class CopyButton final : public QToolButton {
  public:
    static constexpr std::chrono::milliseconds turnBack{1500};

    // `text` gives what to copy at the time of the click. `showsTitle`: the title beside the
    // symbol (code blocks); else the symbol alone with the title as its accessible name.
    CopyButton(std::function<std::string()> text, bool showsTitle, QWidget* parent = nullptr);
    ~CopyButton() override;

    bool copied() const { return copied_; }
    // Copies as a click does.
    void copy();
    // Told whenever `copied` changes.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  private:
    void setCopied(bool copied);
    void refresh();

    std::function<std::string()> text_;
    bool showsTitle_;
    bool copied_ = false;
    std::function<void()> onChange_;
    std::vector<MainExecutor::Delayed> turnBacks_;
    // Turn-backs that come after the button is gone find this expired.
    std::shared_ptr<CopyButton*> alive_;
};

}  // namespace tovin
