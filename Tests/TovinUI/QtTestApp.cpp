// Linked into the widget test programs of TovinUI.

// Fontconfig keeps a cache for the life of the process that it never frees; Qt reaches it the
// first time a font is used. The web engine's process-wide state is freed only when the
// application is, and the test application never is.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6WebEngineCore.so\n";
}

#include <gtest/gtest.h>

#include <QThreadPool>

namespace {

// Work a view started on Qt's shared pool ends before the program does: the test application is
// never destroyed (its destructor would wait for that work), and a worker still running while the
// program's statics are torn down crashes.
class SharedPoolDrain final : public ::testing::Environment {
  public:
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }
};

[[maybe_unused]] ::testing::Environment* const sharedPoolDrain =
    ::testing::AddGlobalTestEnvironment(new SharedPoolDrain);

}  // namespace
