#pragma once

#include <QPointer>

#include <chrono>

#include "TovinApp/LiveReply/ReplySlot.h"

class QLabel;
class QWidget;

namespace tovin {

// The desktop's screen reader through AT-SPI: whether it runs is the accessibility bus's
// "ScreenReaderEnabled" (read over the session bus, kept for two seconds so the reply's ticks ask
// rarely); a chunk is announced as an alert of a small label inside `host` whose name is the
// chunk, which the reader speaks.
//
// Threads: the main thread only.
class AtSpiAnnouncer final : public Announcer {
  public:
    explicit AtSpiAnnouncer(QWidget* host);
    ~AtSpiAnnouncer() override;

    bool screenReaderOn() const override;
    void announce(const std::string& text) override;

    // Asks the accessibility bus now; false without a session bus or an answer.
    static bool readScreenReaderEnabled();

  private:
    QPointer<QLabel> label_;
    mutable bool on_ = false;
    mutable std::chrono::steady_clock::time_point askedAt_{};
    mutable bool asked_ = false;
};

}  // namespace tovin
