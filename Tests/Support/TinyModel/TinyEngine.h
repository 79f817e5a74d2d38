#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "TovinCore/Models/LocalModel.h"

namespace tovin::test {

// The real on-device engine for the tests: llama-server as scripts/llama-engine.sh builds it into
// the engine cache, and a tiny GGUF model of the llama family (random weights, a vocabulary with
// every byte and the common words of the app's prompts, 5 MB) that the script beside this file
// writes with gguf-py from the engine's own source, once per version of the script, into the
// build tree's test cache.
//
// The engine is built by `bash scripts/llama-engine.sh build` (scripts/test.sh runs it), which
// needs the npm registry the first time on a machine; tests that need it skip with `missing()`'s
// sentence when it is not there. Any thread; the model is made under a file lock, so test
// programs running at once make it once.
class TinyEngine {
  public:
    // The built program, when it is there.
    static std::optional<std::filesystem::path> program();
    // Why the engine tests cannot run here; none when they can. Makes the model when it is missing.
    static std::optional<std::string> missing();
    // A folder holding the model's one file, "tiny-llama.gguf". Throws std::runtime_error when it
    // cannot be made.
    static std::filesystem::path model();
    // The model as a downloaded row of the catalogue ("tiny", "Tiny", a GGUF build with a window
    // of 32768): its file copied into the row's folder of the current app paths. Throws as
    // `model` does, or std::filesystem::filesystem_error.
    static LocalModel downloadedRow();
};

}  // namespace tovin::test
