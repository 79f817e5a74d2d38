#pragma once

#include <functional>
#include <string>
#include <string_view>

// The person's browser by the name it has on this computer. The texts say "Chrome"; where only
// Chromium is installed, a person (and a model) reads "Chromium" in every text that names the
// browser: "Working in your Chromium".
//
// Threads: any. The name is asked of its source once, at the first text that needs it (the source
// runs under a lock: it must not name a text itself).
namespace tovin::BrowserWords {

// Where the name comes from (the app gives the installed browser's, "Chrome" or "Chromium");
// without one, "Chrome". A new source is asked again at the next text.
void setSource(std::function<std::string()> source);

// The browser's name: "Chrome" or "Chromium".
std::string name();

// `text` (already looked up) with each "Chrome" that names the browser, a word on its own, naming
// `browser` instead: "In Chromium, open chrome://extensions…". Addresses and other words that hold
// it ("chrome://", "Chromebook", "ChromeOS") stay as they are.
std::string named(std::string_view text, std::string_view browser);
// The same with the browser of this computer.
std::string named(std::string_view text);

}  // namespace tovin::BrowserWords
