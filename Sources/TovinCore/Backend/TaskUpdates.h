#pragma once

#include <cstddef>

#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Concurrency/Broadcast.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// A back end's update stream: every change of a task goes out as a whole copy of that task to
// every stream open at that moment.
//
// A stream's buffer keeps only the newest unread copy of each task, in the place of that task's
// first unread copy. While a reply streams, a task changes many times a second; a listener that
// stalls (a busy main thread, a closed window that has not let go yet) would otherwise hold one
// whole task per change, without bound. Every copy is the whole record, so replacing an unread
// one loses nothing: the reader still sees each task's latest state, tasks in the order their
// changes first reached it, and a reader that keeps up sees every copy in publishing order.
//
// Threads: `publish`, `finish`, `subscribe` and `subscribers` may be called from any thread; a
// Stream belongs to one reading thread at a time. Dropping a Stream unsubscribes it. `next` on a
// stream takes the reader's stop token and throws Cancelled when stopped while waiting.
class TaskUpdates {
  public:
    using Stream = Broadcast<TovinTask, Uuid>::Subscription;

    TaskUpdates();

    // A new stream that receives every copy published from now on, nothing earlier.
    Stream subscribe() { return broadcast_.subscribe(); }

    // Hands a copy of `task` to every open stream. False after `finish`.
    bool publish(TovinTask task) { return broadcast_.publish(std::move(task)); }

    // Ends every stream after what it has buffered (the back end is going away).
    void finish() { broadcast_.finish(); }

    // Streams currently open.
    std::size_t subscribers() const { return broadcast_.subscribers(); }

  private:
    Broadcast<TovinTask, Uuid> broadcast_;
};

}  // namespace tovin
