#pragma once

#include <string_view>
#include <vector>

#include "Support/TempDir.h"
#include "TovinCore/Trace/TraceLog.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin::test {

// Turns the trace on for the code under test (test runs never trace otherwise) and reads back
// what it wrote. Install it before that code runs; it stays the process's trace log until
// destroyed, so every thread that may trace must have finished by then.
class RecordedTrace {
  public:
    RecordedTrace();
    ~RecordedTrace();
    RecordedTrace(const RecordedTrace&) = delete;
    RecordedTrace& operator=(const RecordedTrace&) = delete;

    // Every event written so far, in order; with a kind, only the events of that kind.
    std::vector<Json> events(std::string_view kind = {}) const;

  private:
    TempDir folder_;
    ManualClock clock_;
    TraceLog log_;
    TraceLog::Override installed_;
};

}  // namespace tovin::test
