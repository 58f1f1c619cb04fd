// Loaded into the real program (LD_PRELOAD) to tell when it gives a window its icon: each window icon
// property it sends (a CARDINAL list that starts with a picture's width and height and holds that
// picture) appends "window-icon" to the file named by QUILLNEST_TEST_ICON_LOG before the request goes
// to the display, in the order of the program's own writes to the same file opened for appending.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>
#include <xcb/xcb.h>

static void note(void)
{
    const char *log = getenv("QUILLNEST_TEST_ICON_LOG");
    if (!log)
        return;
    const int file = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0)
        return;
    static const char line[] = "window-icon\n";
    (void)!write(file, line, sizeof line - 1);
    close(file);
}

typedef xcb_void_cookie_t (*ChangeProperty)(xcb_connection_t *, uint8_t, xcb_window_t, xcb_atom_t, xcb_atom_t, uint8_t, uint32_t,
                                            const void *);

xcb_void_cookie_t xcb_change_property(xcb_connection_t *connection, uint8_t mode, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, uint8_t format, uint32_t length, const void *data)
{
    const uint32_t *values = (const uint32_t *)data;
    if (type == XCB_ATOM_CARDINAL && format == 32 && length > 2 && values && values[0] > 0 && values[1] > 0 &&
        (uint64_t)length >= 2 + (uint64_t)values[0] * values[1])
        note();
    return ((ChangeProperty)dlsym(RTLD_NEXT, "xcb_change_property"))(connection, mode, window, property, type, format, length, data);
}
