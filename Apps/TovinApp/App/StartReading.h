#pragma once

#include <condition_variable>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "TovinUI/Symbol.h"

namespace tovin {

// What the first window needs read from the disk, read on threads of their own while the app
// starts, so that the main thread waits only for what is not read yet when it builds the window:
//
// - the fonts: fontconfig's configuration and font list at once (before the application object
//   exists), then Qt's font database. Both are safe from any thread (fontconfig's state is
//   atomic, Qt's font database takes its own lock), so the first text laid out on the main thread
//   simply finds them read, or waits on Qt's lock for the rest, and the interface font's list of
//   stand-in families, which Qt keeps in the database too; then Qt's image format plugins,
//   which the first picture read from a file loads (the plugin loader takes its own lock);
// - the icon theme's index (Symbol's theme, Adwaita by default), once the application exists, and
//   the drawings of the symbols the first window shows; then their shapes are drawn (Qt reads
//   each symbol's SVG twice to draw it), while the main thread goes on. Qt's icon loader takes no
//   lock: nothing on the main thread may use a themed icon before `iconsRead`;
// - the formats of the dates the sidebar's rows show, and the computer's time zone: ICU reads
//   them from its data at their first use, and the program's one setting of dates keeps the
//   formats (under its own lock) for the main thread's rows; and the machine's reading and the
//   catalogue of local models, which the store's assistant settings use, each kept for the
//   process once read (thread-safe);
// - the connection to the session bus, once the application exists: the first window's controls
//   ask the desktop's accessibility service and its menu service on it as they are made. Qt's
//   connection is one for the process, made under its own lock, so the main thread takes the one
//   made here (or waits for it to be made).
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
    // are read next, and `symbols` (names and sizes) drawn for the primary screen.
    void applicationStarted(std::vector<std::pair<std::string_view, int>> symbols = {});
    // Waits for the icon theme's reading; themed icons may be used on the main thread from then
    // on. The symbols' shapes are handed to Symbol as they are being drawn.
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
    bool iconsRead_ = false;  // the theme and the symbols' drawings are looked up
    bool handedOver_ = false;
    std::promise<std::vector<Symbol::Shape>> shapes_;
    std::thread bus_;
};

}  // namespace tovin
