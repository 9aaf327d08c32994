/* The floor of the session measurements: the least a tracker must do, once a second, to follow
 * the front window on X11: read _NET_ACTIVE_WINDOW of the root window and the window's class
 * and process id, in one round trip of three requests. Runs until killed.
 *
 *   floor_sampler [seconds]          (0 or none: for ever) */
#include <xcb/xcb.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return result;
}

int main(int argc, char** argv)
{
    const long seconds = argc > 1 ? strtol(argv[1], NULL, 10) : 0;
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "floor_sampler: no display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t pid = atom(c, "_NET_WM_PID");

    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long i = 0; seconds == 0 || i < seconds; ++i) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), NULL);
        xcb_window_t window = XCB_WINDOW_NONE;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            window = *(xcb_window_t*)xcb_get_property_value(reply);
        free(reply);
        if (window != XCB_WINDOW_NONE) {
            xcb_get_property_cookie_t classCookie =
                xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64);
            xcb_get_property_cookie_t pidCookie = xcb_get_property(c, 0, window, pid, XCB_ATOM_CARDINAL, 0, 1);
            free(xcb_get_property_reply(c, classCookie, NULL));
            free(xcb_get_property_reply(c, pidCookie, NULL));
        }
        if (xcb_connection_has_error(c))
            return 1;
        next.tv_sec += 1;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
    }
    xcb_disconnect(c);
    return 0;
}
