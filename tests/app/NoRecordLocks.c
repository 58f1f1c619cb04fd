// Loaded into the real program (LD_PRELOAD) to stand in for a file system that keeps no record locks,
// such as a network home without its lock service: every record lock asked of a file named
// "library.lock" fails with the error number in QUILLNEST_TEST_RECORD_LOCK_ERROR. Every other call
// goes to the system's own fcntl.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*Fcntl)(int, int, ...);

static int isRecordLock(int command)
{
    return command == F_GETLK || command == F_SETLK || command == F_SETLKW || command == F_OFD_GETLK || command == F_OFD_SETLK
           || command == F_OFD_SETLKW;
}

// The error to fail with for `descriptor`, or 0.
static int refusedWith(int descriptor, int command)
{
    const char *error = getenv("QUILLNEST_TEST_RECORD_LOCK_ERROR");
    if (!error || !isRecordLock(command))
        return 0;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0)
        return 0;
    path[length] = '\0';
    const char *name = strrchr(path, '/');
    return name && strcmp(name, "/library.lock") == 0 ? atoi(error) : 0;
}

static int forward(const char *symbol, int descriptor, int command, void *argument)
{
    const int error = refusedWith(descriptor, command);
    if (error != 0) {
        errno = error;
        return -1;
    }
    const Fcntl system = (Fcntl)dlsym(RTLD_NEXT, symbol);
    return system(descriptor, command, argument);
}

int fcntl(int descriptor, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    return forward("fcntl", descriptor, command, argument);
}

int fcntl64(int descriptor, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    return forward("fcntl64", descriptor, command, argument);
}
