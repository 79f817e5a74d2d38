#include "TovinApp/App/StartReading.h"

#include <fontconfig/fontconfig.h>

#include <QDBusConnection>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

#include <cstdlib>
#include <exception>
#include <string>

#include "TovinApp/Window/SidebarRow.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Task/TaskList.h"
#include "TovinPlatform/Text/DateText.h"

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
        // While the application object is made: the sidebar's times, days and dates of tasks
        // (the same formats as its rows), and the time zone its groups of days are counted in;
        // the machine's reading and the catalogue of local models, each kept for the process,
        // which the store's assistant settings ask for as they are made. Only read ahead: what
        // fails here the main thread meets, and says, in its own use.
        try {
            // A time of today, a weekday and a date, as the rows' own code words them.
            const Date now = Date::now();
            const std::string timeZone = TaskExport::DateStyle::current().timeZone;
            const text::DateText dates = text::DateText::current();
            for (const double daysBack : {0.0, 2.0, 10.0}) {
                (void)SidebarRow::relativeTime(now.adding(-daysBack * 86400.0), now, dates,
                                               timeZone);
            }
            (void)ComputerHardware::known();
            (void)LocalModels::all();
        } catch (const std::exception&) {
        }
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return started_ || finishing_; });
            if (!started_) {
                return;
            }
        }
        // Qt's database of every family and style, filled under its own lock.
        (void)QFontDatabase::families();
        // The families that stand in for characters the interface's font lacks: Qt asks
        // fontconfig for the list once for the process (the font engines that use it are each
        // thread's own) and keeps it in the database, which the window's first text then finds.
        (void)QFontMetrics(QGuiApplication::font()).height();
        // Qt's image format plugins: the first picture read from a file (the menu bar's own
        // symbols) asks every plugin whether it reads that format, and so loads them all. Loaded
        // here, under the plugin loader's lock, they are ready when the window asks.
        (void)QImageReader::supportedImageFormats();
    });
}

StartReading::~StartReading() {
    finish();
}

void StartReading::applicationStarted(std::vector<std::pair<std::string_view, int>> symbols) {
    {
        const std::lock_guard lock(mutex_);
        started_ = true;
    }
    changed_.notify_all();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1;
    icons_ = std::thread([this, symbols = std::move(symbols), ratio] {
        reserveThreadHeap();
        Symbol::readIconTheme();
        const Symbol::Ahead ahead = Symbol::Ahead::find(symbols, ratio);
        {
            const std::lock_guard lock(mutex_);
            iconsRead_ = true;
        }
        changed_.notify_all();
        shapes_.set_value(ahead.draw());
    });
    bus_ = std::thread([] { (void)QDBusConnection::sessionBus().isConnected(); });
}

void StartReading::iconsRead() {
    if (!icons_.joinable() || handedOver_) {
        return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return iconsRead_; });
    lock.unlock();
    Symbol::drawAhead(shapes_.get_future());
    handedOver_ = true;
}

void StartReading::finish() {
    {
        const std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    changed_.notify_all();
    if (icons_.joinable()) {
        icons_.join();
    }
    if (bus_.joinable()) {
        bus_.join();
    }
    if (fonts_.joinable()) {
        fonts_.join();
    }
}

}  // namespace tovin
