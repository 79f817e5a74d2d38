#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// An example request on the home page: the kind of work and the request (English; also the key
// it is translated under).
struct HomeExample {
    enum class Kind { make, site, web, files, apps, browser, code };

    Kind kind = Kind::make;
    std::string text;

    static std::string_view symbol(Kind kind);
    static std::string_view label(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view name);

    // The catalogue, in its fixed order.
    static const std::vector<HomeExample>& all();
    // Page `index`: at most `count` examples, one per kind in the page order (web page, make, web,
    // files, apps, browser, code), each kind's examples taken in turn from page to page. The home
    // page asks for 6, so code never shows there.
    static std::vector<HomeExample> page(std::size_t index, std::size_t count);

    friend bool operator==(const HomeExample&, const HomeExample&) = default;
};

// The greetings over the home page when Tovin itself takes the next task.
namespace HomeGreeting {

const std::array<std::string_view, 10>& all();
// A greeting other than `avoiding`, drawn uniformly; `draw(n)` gives a number below n (injected
// for tests; the app passes a random one).
std::string random(const std::optional<std::string>& avoiding,
                   const std::function<std::size_t(std::size_t)>& draw);
// With the process's random source.
std::string random(const std::optional<std::string>& avoiding);

}  // namespace HomeGreeting

// The example pager's clock: it turns to the next of five pages every 8 seconds, unless the
// pointer is over it or the composer holds text. The view calls `tick` on its 8-second timer.
struct HomeExamplesPager {
    static constexpr std::size_t pages = 5;
    static constexpr int turnSeconds = 8;

    std::size_t start = 0;  // 0 to 44, drawn when the pager is made
    std::optional<std::size_t> current;

    std::size_t shown() const { return current.value_or(0); }
    // Returns whether the page turned.
    bool tick(bool hovering, std::string_view message);
    std::vector<HomeExample> examples(std::size_t pageNumber) const {
        return HomeExample::page(pageNumber + start, 6);
    }
};

}  // namespace tovin
