// Binds the functions of a library that is loaded at its first use (see LazyLibraries.cmake).
// Each library's generated stubs jump through a table that first points at a resolver; the
// resolver loads the library once, fills the table from it, and the call goes on as if the
// library had been linked.
#include "LazyLoader.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static pthread_mutex_t tovin_lazy_mutex = PTHREAD_MUTEX_INITIALIZER;

// Where a function the loaded library no longer has was called: the library on disk is not the
// one the program was built with.
__attribute__((visibility("hidden"), noreturn)) void tovin_lazy_missing(void) {
    fputs("Tovin: a function of a library loaded at first use is missing from the installed "
          "library; reinstall Tovin's dependencies\n",
          stderr);
    abort();
}

__attribute__((visibility("hidden"))) const char* tovin_lazy_open(struct tovin_lazy_library* library) {
    pthread_mutex_lock(&tovin_lazy_mutex);
    if (library->state == 0) {
        void* handle = dlopen(library->soname, RTLD_NOW | RTLD_GLOBAL);
        if (handle == NULL) {
            const char* why = dlerror();
            snprintf(library->error, sizeof library->error, "%s could not be loaded: %s",
                     library->soname, why != NULL ? why : "unknown error");
            library->state = 2;
        } else {
            for (size_t index = 0; index < library->count; ++index) {
                void* found = dlsym(handle, library->names[index]);
                library->table[index] = found != NULL ? found : (void*)&tovin_lazy_missing;
            }
            library->state = 1;
        }
    }
    const char* failure = library->state == 1 ? NULL : library->error;
    pthread_mutex_unlock(&tovin_lazy_mutex);
    return failure;
}

// Called by a stub's first call, which has no way to return an error: the code that uses the
// library asks tovin_lazy_open first where a missing library must be said to the person.
__attribute__((visibility("hidden"))) void tovin_lazy_bind(struct tovin_lazy_library* library) {
    const char* failure = tovin_lazy_open(library);
    if (failure != NULL) {
        fprintf(stderr, "Tovin: %s\n", failure);
        abort();
    }
}
