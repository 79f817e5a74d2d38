#pragma once

#include <filesystem>

#include "Support/TempDir.h"

namespace tovin::test {

// The bridge program laid out as an install or a build lays it out beside the app's program, with
// the running test program in the app's place: a copy of the bridge in a folder of its own, and
// "tovin" there leading to this test program. The bridge takes no client but the `tovin` beside
// it, so a test that stands in for the app runs the bridge from here.
class BridgeBesideTests {
  public:
    explicit BridgeBesideTests(const std::filesystem::path& bridge);

    // The copy of the bridge, to start or to name in the browser's host manifest.
    const std::filesystem::path& program() const { return program_; }

  private:
    TempDir folder_;
    std::filesystem::path program_;
};

}  // namespace tovin::test
