#pragma once

#include <cstdlib>
#include <string>

#include "Support/FileLock.h"

namespace tovin::test {

// ctest runs each test in its own process, all on one X server: tests that move the input focus
// hold this lock (per display) so that they do not take the focus from one another.
class DriverFocusLock : public FileLock {
  public:
    DriverFocusLock() : FileLock(path(), 0600) {}

  private:
    static std::string path() {
        const char* display = std::getenv("DISPLAY");
        std::string name = "/tmp/tovin-driver-focus";
        for (const char* c = display != nullptr ? display : ""; *c != '\0'; ++c) {
            name += (*c == ':' || *c == '/' || *c == '.') ? '_' : *c;
        }
        return name + ".lock";
    }
};

}  // namespace tovin::test
