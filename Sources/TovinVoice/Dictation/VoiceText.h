#pragma once

#include <string>
#include <string_view>

// The few Unicode rules that the dictation clean-up and the spoken commands share. Pure; safe to
// call from any thread.
namespace tovin::voicetext {

// `text` in its composed canonical form (NFC), so canonically equivalent texts compare equal.
std::string composed(std::string_view text);
// A punctuation character (general categories P*).
bool isPunctuation(char32_t c);
// A letter or a mark (general categories L* and M*).
bool isLetterOrMark(char32_t c);

}  // namespace tovin::voicetext
