#pragma once

#include <memory>
#include <string>

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>

#include "TovinCore/Engine/ContextUsage.h"
#include "TovinUI/Tokens.h"

namespace tovin {

class ContextBreakdown;
class UserDefaults;

// A small ring that shows how full the model's context is for a task: a grey track with an arc
// from twelve o'clock, clockwise, in grey, orange from above 80% and red from above 95%. A click
// opens the breakdown (`ContextBreakdown`) in a popup under the ring and a second click, or a
// click elsewhere, closes it. The host (the task page) passes the task's latest `ContextUsage`
// and calls `setUsage` as it changes; the ring keeps nothing else but whether the popup is open,
// which starts as the user default "openContext" when the ring is first shown (never written; the
// popup then opens as soon as the ring's window is active).
//
// Threads: the main thread only.
class ContextRing final : public QAbstractButton {
  public:
    static constexpr double frameSide = 28;
    static constexpr double ringSide = 16;
    static constexpr double lineWidth = 2.5;
    static constexpr const char* openKey = "openContext";

    // The fill fraction: used over the limit (a limit below 1 counts as 1), at most 1; 0 without
    // a limit.
    static double fraction(const ContextUsage& usage);
    // Red above 0.95, orange above 0.8, else the secondary text colour.
    static AdaptiveColor color(double fraction);
    // The part of the circle the arc covers: the fraction, but never less than 0.02.
    static double arc(double fraction);
    // The fraction as the person's locale writes a whole percentage ("42%").
    static std::string percent(double fraction);
    // Tip and accessibility label: "Conversation length: 42% full".
    static std::string ringText(const ContextUsage& usage);

    explicit ContextRing(const ContextUsage& usage, QWidget* parent = nullptr,
                         std::shared_ptr<UserDefaults> defaults = nullptr);
    ~ContextRing() override;

    void setUsage(const ContextUsage& usage);
    const ContextUsage& usage() const { return usage_; }

    bool isOpen() const { return open_; }
    void setOpen(bool open);
    // The popup while it is open.
    QFrame* popup() const { return popup_; }
    ContextBreakdown* breakdown() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();

    ContextUsage usage_;
    std::shared_ptr<UserDefaults> defaults_;
    bool open_ = false;
    bool shownOnce_ = false;
    QPointer<QFrame> popup_;
    // The window whose activation the first opening waits for.
    QPointer<QWidget> waitingWindow_;
};

}  // namespace tovin
