#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QWidget>

#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Core/Bytes.h"
#include "TovinPlatform/Core/Uuid.h"

class QLabel;

namespace tovin {

class TaskBackend;

// A task's screen as the back end last saw it, fetched twice a second while the view is shown.
//
// One round: on a worker, ask `TaskBackend::screen(task)` (slow: it may take a picture), compare
// the bytes with the last ones handled and, only when they differ, decode them (orientation
// applied, the longer side at most 1600 pixels); the result is posted to the main thread and
// applied only if the view still lives and still shows the same task. The next round starts
// 0.5 s after the last one landed, on the executor's clock, so rounds never overlap and a slow
// answer stretches the pause. Rounds run only while the view is shown: hiding it cancels the wait
// for the next round (a round already out still lands); showing it again asks at once.
//
// Until the first picture it shows a small spinner, with "Waiting for the screen" unless it
// fills. A picture stays until a newer one replaces it: no answer, or bytes that are no picture,
// change nothing, and the same bytes are never decoded twice. Another task (`setTask`) drops the
// picture, shows the waiting state and asks at once.
//
// Threads: the main thread only; `decode` from any thread.
class LiveFrameView final : public QWidget {
  public:
    using Worker = std::function<void(std::function<void()>)>;

    struct Services {
        std::shared_ptr<TaskBackend> backend;  // required
        std::shared_ptr<MainExecutor> main;    // required: its clock spaces the rounds
        // Runs one round's asking and decoding off the main thread; Qt's shared pool when empty.
        Worker worker;
    };

    static constexpr Clock::Duration pause = std::chrono::milliseconds(500);
    static constexpr int longestSide = 1600;

    // The picture in `bytes`, upright, at most `longestSide` pixels on its longer side (smaller
    // pictures keep their size); none when the bytes are no picture Qt can read.
    static std::optional<QImage> decode(const Bytes& bytes);

    LiveFrameView(Services services, const Uuid& task, bool fills, QWidget* parent = nullptr);
    ~LiveFrameView() override;

    const Uuid& task() const { return task_; }
    void setTask(const Uuid& task);
    bool fills() const { return fills_; }
    void setFills(bool fills);

    // The picture on show; none while waiting.
    const std::optional<QImage>& frame() const { return frame_; }
    // Whether rounds are being asked for (the view is shown).
    bool polling() const { return polling_; }
    QWidget* waitingView() const { return waiting_; }
    QLabel* waitingCaption() const { return caption_; }
    // Where the picture is drawn inside the view, for the current size and mode.
    QRectF pictureRect() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Landed;
    void round();
    void land(const Landed& landed);
    void refreshWaiting();

    Services services_;
    Uuid task_;
    bool fills_;
    std::optional<QImage> frame_;
    // The bytes of the last picture handled, shared with the round that compares against them.
    std::shared_ptr<const Bytes> last_;
    bool polling_ = false;
    bool inFlight_ = false;
    // Bumped by every change of task: a round of an earlier one lands and is dropped.
    std::uint64_t generation_ = 0;
    MainExecutor::Delayed next_;
    QWidget* waiting_ = nullptr;
    QLabel* caption_ = nullptr;
};

}  // namespace tovin
