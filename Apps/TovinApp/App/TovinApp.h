#pragma once

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace tovin {

class MainExecutor;
class PageSection;
class Url;

// The app's entry: the launch arguments into the user defaults, the one-copy check, the store
// with the whole system (or the sample build), the first selection and the main window.
namespace TovinApp {

// What only the program links, because it needs the web engine: the preview window and the
// inline web page of a finished task. Without them the preview window shows every file in the
// quick look and finished tasks show no inline page.
struct Previews {
    // The "preview" scene's content for its value (a file's address).
    std::function<QWidget*(const std::string& value)> window;
    // The inline page, polling its file on `main`.
    std::function<PageSection*(const Url& page, int reload, std::shared_ptr<MainExecutor> main)>
        section;
};

int run(int argc, char** argv, const Previews& previews = {});

// The heap as the app keeps it, set first thing: a block of a megabyte or more (a long reply and
// the copies made of it on its way) is mapped on its own and goes back to the system when it is
// freed, instead of staying in the heap.
void keepHeapSmall();

}  // namespace TovinApp
}  // namespace tovin
