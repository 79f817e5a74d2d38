#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tovin {

// What the first window needs read from the disk, read on threads of their own while the app
// starts, so that the main thread waits only for what is not read yet when it builds the window:
//
// - the fonts: fontconfig's configuration and font list at once (before the application object
//   exists), then Qt's font database. Both are safe from any thread (fontconfig's state is
//   atomic, Qt's font database takes its own lock), so the first text laid out on the main thread
//   simply finds them read, or waits on Qt's lock for the rest; then Qt's image format plugins,
//   which the first picture read from a file loads (the plugin loader takes its own lock);
// - the icon theme's index (Symbol's theme, Adwaita by default), once the application exists. Qt's
//   icon loader takes no lock: nothing on the main thread may use a themed icon before `iconsRead`.
//
// Threads: make, `applicationStarted`, `iconsRead`, `finish` and destroy on the main thread.
class StartReading {
  public:
    StartReading();
    // Waits for the threads; `finish` must have come before the application object goes.
    ~StartReading();
    StartReading(const StartReading&) = delete;
    StartReading& operator=(const StartReading&) = delete;

    // The QGuiApplication exists (and outlives `finish`): the font database and the icon theme
    // are read next.
    void applicationStarted();
    // Waits for the icon theme's reading; themed icons may be used on the main thread from then on.
    void iconsRead();
    // Waits for all of it; without `applicationStarted`, the fonts' thread reads no further than
    // fontconfig. Harmless again.
    void finish();

    // Grows the calling thread's heap at once to what a thread of the start uses: a thread's heap
    // otherwise grows a page at a time, each step a change of the process's mappings that every
    // other thread (the main one too) waits on. What is not used goes back at once.
    static void reserveThreadHeap();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool finishing_ = false;
    std::thread fonts_;
    std::thread icons_;
};

}  // namespace tovin
