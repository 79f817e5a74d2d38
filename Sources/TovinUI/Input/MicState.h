#pragma once

namespace tovin {

// What a microphone button or the command bar's microphone indicator shows. Push-to-talk uses
// `holding` while the key is held, `handsFree` while it listens without the key, `tidying` while
// dictated text is tidied and `off` otherwise; dictation into a field shows `off`, `dictating`
// and `tidying`.
enum class MicState { off, holding, handsFree, dictating, tidying };

}  // namespace tovin
