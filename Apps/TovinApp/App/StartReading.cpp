#include "TovinApp/App/StartReading.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QImageReader>

#include <cstdlib>

#include "TovinUI/Symbol.h"

namespace tovin {

void StartReading::reserveThreadHeap() {
    // Below the size the allocator maps on its own (see keepHeapSmall), so it comes from this
    // thread's heap; freed, the heap keeps its grown mappings and gives the pages back.
    constexpr std::size_t reserve = 768 * 1024;
    void* block = std::malloc(reserve);
    // Written once: a block never used could be left out, with its allocation, by the compiler.
    if (block != nullptr) {
        static_cast<volatile char*>(block)[0] = 0;
    }
    std::free(block);
}

StartReading::StartReading() {
    fonts_ = std::thread([this] {
        reserveThreadHeap();
        // Fontconfig's configuration and its cache of the installed fonts: the larger part.
        FcInit();
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return started_ || finishing_; });
            if (!started_) {
                return;
            }
        }
        // Qt's database of every family and style, filled under its own lock.
        (void)QFontDatabase::families();
        // Qt's image format plugins: the first picture read from a file (the menu bar's own
        // symbols) asks every plugin whether it reads that format, and so loads them all. Loaded
        // here, under the plugin loader's lock, they are ready when the window asks.
        (void)QImageReader::supportedImageFormats();
    });
}

StartReading::~StartReading() {
    finish();
}

void StartReading::applicationStarted() {
    {
        const std::lock_guard lock(mutex_);
        started_ = true;
    }
    changed_.notify_one();
    icons_ = std::thread([] {
        reserveThreadHeap();
        Symbol::readIconTheme();
    });
}

void StartReading::iconsRead() {
    if (icons_.joinable()) {
        icons_.join();
    }
}

void StartReading::finish() {
    {
        const std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    changed_.notify_one();
    iconsRead();
    if (fonts_.joinable()) {
        fonts_.join();
    }
}

}  // namespace tovin
