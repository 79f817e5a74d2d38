#pragma once

#include <string>
#include <string_view>

namespace tovin {

// The person-facing text for `key` in the interface language. Every text Tovin shows is written in
// the code in English and that English text, typographic characters included (’ … ›), is the key;
// a key without a translation comes back unchanged. Does no formatting (see TextFormat.h). Never
// fails; cheap (one hash look-up) and safe from any thread.
//
// The interface language is chosen once, at the first call, as the platform does when an app
// starts (see InterfaceLanguage.h); a changed choice takes effect at the next start.
std::string loc(std::string_view key);

// The interface language in force ("en", "it", "es" or "fr").
std::string_view interfaceLanguage();

// Puts `language` in force for every later loc() (start-up wiring, tests). A language without a
// table ("de", "") puts English in force.
void setInterfaceLanguage(std::string_view language);

}  // namespace tovin
