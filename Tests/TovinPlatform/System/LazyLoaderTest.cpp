#include "LazyLoader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace tovin {
namespace {

// The table's entries before a load: what a stub would jump to first.
void* lazyLoaderUnbound() {
    return reinterpret_cast<void*>(&lazyLoaderUnbound);
}

// A library that loads gives each named function its address in the library, and a name the
// library lacks an entry that says so instead of a null jump; a second open changes nothing.
TEST(LazyLoaderTest, BindsTheFunctionsOfALibraryThatLoads) {
    const char* const names[] = {"cos", "tovin_no_such_function"};
    void* table[] = {lazyLoaderUnbound(), lazyLoaderUnbound()};
    tovin_lazy_library library{"libm.so.6", names, table, 2, 0, {}};
    ASSERT_EQ(tovin_lazy_open(&library), nullptr);
    void* math = dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(math, nullptr);
    EXPECT_EQ(table[0], dlsym(math, "cos"));
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(table[0])(0.0), 1.0);
    EXPECT_NE(table[1], nullptr);
    EXPECT_NE(table[1], lazyLoaderUnbound());
    EXPECT_NE(table[1], table[0]);
    const void* bound = table[0];
    EXPECT_EQ(tovin_lazy_open(&library), nullptr);
    EXPECT_EQ(table[0], bound);
    dlclose(math);
}

// A library missing from this machine is said, by name and with the loader's reason, at every
// open, and nothing in the table is touched.
TEST(LazyLoaderTest, SaysWhyALibraryCannotLoad) {
    const char* const names[] = {"tovin_absent_function"};
    void* table[] = {lazyLoaderUnbound()};
    tovin_lazy_library library{"libtovin-absent.so.7", names, table, 1, 0, {}};
    const char* failure = tovin_lazy_open(&library);
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(std::string(failure).find("libtovin-absent.so.7 could not be loaded: "),
              std::string::npos)
        << failure;
    EXPECT_GT(std::string(failure).size(),
              std::string("libtovin-absent.so.7 could not be loaded: ").size());
    EXPECT_STREQ(tovin_lazy_open(&library), failure);
    EXPECT_EQ(table[0], lazyLoaderUnbound());
}

}  // namespace
}  // namespace tovin
