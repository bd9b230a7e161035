/* Preloaded into a program by the exit handler test: notes every exit handler
 * that OpenSSL's library registers, one line each, in the file named by
 * VNH_EXIT_HANDLER_LOG. A library's atexit() comes here: it is the C
 * library's __cxa_atexit with the library's own handle. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*CxaAtexit)(void (*)(void*), void*, void*);

int __cxa_atexit(void (*handler)(void*), void* argument, void* library) {
    static CxaAtexit next;
    if (!next) next = (CxaAtexit)dlsym(RTLD_NEXT, "__cxa_atexit");
    const char* log = getenv("VNH_EXIT_HANDLER_LOG");
    Dl_info info;
    if (log && dladdr((void*)handler, &info) && info.dli_fname && strstr(info.dli_fname, "libcrypto")) {
        FILE* file = fopen(log, "a");
        if (file) {
            fprintf(file, "%s\n", info.dli_fname);
            fclose(file);
        }
    }
    return next ? next(handler, argument, library) : -1;
}
