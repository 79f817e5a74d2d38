#pragma once

#include "Support/FileLock.h"

namespace tovin::test {

// The demo sites serve on one fixed port (the example mock scripts name it), and every test that
// starts them — in this build or another on the same machine — holds this lock while they run.
class DemoPortLock : public FileLock {
  public:
    DemoPortLock() : FileLock("/tmp/tovin-demo-port.lock", 0666) {}
};

}  // namespace tovin::test
