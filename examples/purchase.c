/* The smallest cash-register integration in C: load libdorvix.so, make a
 * handle, set the amount and currency, run a purchase (operation 1), print
 * what the terminal answered and free the handle.
 *
 *   purchase_c [AMOUNT_IN_MINOR_UNITS [CURRENCY [LIBRARY]]]
 *
 * LIBRARY is the path of libdorvix.so. Without it the library is looked up
 * beside this program (../lib/libdorvix.so.2, the layout of the build folder)
 * and then on the system's library path. libdorvix.so itself loads
 * libzelvan.so from its own folder. The installation (folders,
 * "zudorur.ini") comes from the registry store named by ORVAN_REGISTRY
 * (default /etc/orvan/registry.ini).
 *
 * Exit status: 0 when the purchase was approved, 1 when it was not, 2 for a
 * usage error or when the library cannot be used.
 */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <libgen.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "orvan/Dorvix.h"
#include "orvan/Version.h"

/* The entry points this program uses, bound by name as a cash register
 * binds them. */
typedef ZelvanHandle (*CreateZelvanFn)(void);
typedef void (*DeleteZelvanFn)(ZelvanHandle);
typedef int (*ZelvanSetFn)(ZelvanHandle, const char*, const char*, int);
typedef int (*ZelvanGetFn)(ZelvanHandle, const char*, char*, int);
typedef int (*ZelvanRunFn)(ZelvanHandle, int);

struct Dorvix {
    CreateZelvanFn create;
    DeleteZelvanFn destroy;
    ZelvanSetFn set;
    ZelvanGetFn get;
    ZelvanRunFn run;
};

static void Usage(FILE* out) {
    fputs("usage: purchase_c [AMOUNT [CURRENCY [LIBRARY]]]\n"
          "Runs one card purchase through libdorvix.so and prints the result.\n"
          "  AMOUNT    in minor units, 1 to 12 digits (default 1000, that is 10.00)\n"
          "  CURRENCY  three-digit numeric currency code (default 643)\n"
          "  LIBRARY   path of libdorvix.so.N (default: ../lib/libdorvix.so.N beside\n"
          "            this program, else the system's library path)\n",
          out);
}

/* Decimal digits only, at least one and at most longest. */
static int IsDigits(const char* text, size_t shortest, size_t longest) {
    const size_t n = strlen(text);
    return n >= shortest && n <= longest && strspn(text, "0123456789") == n;
}

/* The library's SONAME file, which its run-time package installs (the plain
 * libdorvix.so is only for linking). */
#define TEXT_OF_(x) #x
#define TEXT_OF(x) TEXT_OF_(x)
#define DORVIX_FILE "libdorvix.so." TEXT_OF(ORVAN_VERSION_MAJOR)

/* ../lib/libdorvix.so.N beside this program when it is there; else the bare
 * name, which dlopen looks up on the system's library path. */
static const char* DefaultLibrary(char* path, size_t size) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        if (snprintf(path, size, "%s/../lib/" DORVIX_FILE, dirname(self)) < (int)size && access(path, F_OK) == 0)
            return path;
    }
    return DORVIX_FILE;
}

/* 0 when every entry point was found. POSIX guarantees that what dlsym
 * returns for a function converts to a pointer to that function. */
static int Bind(void* library, struct Dorvix* lib) {
    lib->create = (CreateZelvanFn)dlsym(library, "CreateZelvan");
    lib->destroy = (DeleteZelvanFn)dlsym(library, "DeleteZelvan");
    lib->set = (ZelvanSetFn)dlsym(library, "ZelvanSet");
    lib->get = (ZelvanGetFn)dlsym(library, "ZelvanGet");
    lib->run = (ZelvanRunFn)dlsym(library, "ZelvanRun");
    return lib->create && lib->destroy && lib->set && lib->get && lib->run ? 0 : -1;
}

/* A tag as a zero-terminated text, empty when it is not set; the caller
 * frees it. ZelvanGet copies no terminating zero: asked without a buffer it
 * tells the size a buffer needs (the length and one byte more). */
static char* Tag(const struct Dorvix* lib, ZelvanHandle handle, const char* name) {
    const int size = lib->get(handle, name, NULL, 0);
    char* value = malloc(size > 1 ? (size_t)size : 1);
    int n = 0;
    if (!value)
        return NULL;
    if (size > 1)
        n = lib->get(handle, name, value, size);
    value[n > 0 ? n : 0] = '\0';
    return value;
}

static void PrintTag(const struct Dorvix* lib, ZelvanHandle handle, const char* label, const char* name) {
    char* value = Tag(lib, handle, name);
    printf("%-15s%s\n", label, value ? value : "");
    free(value);
}

int main(int argc, char** argv) {
    const char* amount = argc > 1 ? argv[1] : "1000";
    const char* currency = argc > 2 ? argv[2] : "643";
    char buffer[PATH_MAX + 32];
    const char* path;
    void* library;
    struct Dorvix lib;
    ZelvanHandle handle;
    int result;
    char* slip;

    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc > 4 || !IsDigits(amount, 1, 12) || !IsDigits(currency, 3, 3)) {
        Usage(stderr);
        return 2;
    }
    path = argc > 3 ? argv[3] : DefaultLibrary(buffer, sizeof buffer);

    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 2;
    }
    if (Bind(library, &lib) != 0) {
        fprintf(stderr, "%s lacks the entry points of libdorvix.so\n", path);
        return 2;
    }
    handle = lib.create();
    if (!handle) {
        fprintf(stderr, "%s could not load libzelvan.so from its own folder\n", path);
        return 2;
    }

    lib.set(handle, "amount", amount, -1);
    lib.set(handle, "currency", currency, -1);

    result = lib.run(handle, 1);

    printf("%-15s%d\n", "result:", result);
    PrintTag(&lib, handle, "response code:", "response_code");
    PrintTag(&lib, handle, "message:", "text_message");
    PrintTag(&lib, handle, "RRN:", "rrn");
    PrintTag(&lib, handle, "auth code:", "auth_code");
    PrintTag(&lib, handle, "card:", "pan");
    slip = Tag(&lib, handle, "slip");
    printf("receipt:\n%s\n", slip && *slip ? slip : "(none)");
    free(slip);

    lib.destroy(handle);
    /* The library stays loaded until the process ends, as callers keep it. */
    return result == 0 ? 0 : 1;
}
