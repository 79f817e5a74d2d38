#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "X11Desktop.h"

namespace {

// The picture of a 900×700 window: the image and PNG at the level given as the argument.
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
    // Something like an app's window, not one flat colour that any encoder packs for free:
    // panels, lines of text and a few coloured blocks.
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, 0xf4f4f4);
    XFillRectangle(display, window, gc, 0, 0, 900, 40);
    XFillRectangle(display, window, gc, 0, 40, 220, 660);
    for (int line = 0; line < 60; ++line) {
        XSetForeground(display, gc, line % 7 == 0 ? 0x1a73e8 : 0x202124);
        const std::string text = "Line " + std::to_string(line) +
                                 ": the quick brown fox jumps over the lazy dog 0123456789";
        XDrawString(display, window, gc, 240 + (line % 3) * 10, 60 + line * 10, text.c_str(),
                    static_cast<int>(text.size()));
    }
    for (int block = 0; block < 12; ++block) {
        XSetForeground(display, gc, 0x102030UL * static_cast<unsigned long>(block + 1));
        XFillRectangle(display, window, gc, 20, 60 + block * 50, 180, 36);
    }
    XFreeGC(display, gc);
    XSync(display, False);
    tovin::driver::X11Desktop desktop;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string png = desktop.picture(window, static_cast<int>(state.range(0)));
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_kb"] = static_cast<double>(bytes) / 1024.0;
    XCloseDisplay(display);
}
BENCHMARK(BM_WindowPicture)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
