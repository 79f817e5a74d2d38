#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdlib>

#include "X11Desktop.h"

namespace {

// The picture of a 900×700 window: XGetImage and PNG at the level given as the argument.
void BM_WindowPicture(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs an X server");
        return;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 700, 0, 0, 0x3366aa);
    XMapRaised(display, window);
    XSync(display, False);
    tovin::driver::X11Desktop desktop;
    for (auto _ : state) {
        benchmark::DoNotOptimize(desktop.picture(window, static_cast<int>(state.range(0))));
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_WindowPicture)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
