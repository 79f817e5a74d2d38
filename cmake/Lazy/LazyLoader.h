#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// One library loaded at its first use: its file's name, its functions' names and the table its
// stubs jump through, and whether it was loaded (0 not yet, 1 loaded, 2 failed, with the reason).
struct tovin_lazy_library {
    const char* soname;
    const char* const* names;
    void** table;
    size_t count;
    int state;
    char error[512];
};

// Loads the library once and binds its functions: NULL, or what stopped it (the same at every
// call).
__attribute__((visibility("hidden"))) const char* tovin_lazy_open(struct tovin_lazy_library* library);
__attribute__((visibility("hidden"))) void tovin_lazy_bind(struct tovin_lazy_library* library);

#ifdef __cplusplus
}
#endif
