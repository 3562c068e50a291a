/* orvsendkey KEYSYM WINDOW...: presses and releases a key over each X
 * window by sending both events to the window itself. A key typed through
 * the server (xdotool does that when the window has the focus) goes to
 * whichever window has the focus when each event arrives: on a server
 * shared by tests that start windows of their own, a press can reach one
 * window and its release another, and the key is lost to both.
 * Exit status 0 when a window took both events (a window that closes on
 * the key takes the others of its process with it), 1 when none did, 2 on
 * bad arguments or no display. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

static int failed;

static int NoteError(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    failed = 1;
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        fputs("usage: orvsendkey KEYSYM WINDOW...\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display)
    {
        fputs("orvsendkey: no display\n", stderr);
        return 2;
    }
    XSetErrorHandler(NoteError);
    const KeySym symbol = XStringToKeysym(argv[1]);
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0)
    {
        fprintf(stderr, "orvsendkey: no key for %s\n", argv[1]);
        return 2;
    }
    int taken = 0;
    for (int i = 2; i < argc; ++i)
    {
        failed = 0;
        char* end = NULL;
        const Window window = (Window)strtoul(argv[i], &end, 0);
        if (end == argv[i] || *end != '\0')
        {
            fprintf(stderr, "orvsendkey: %s is not a window id\n", argv[i]);
            return 2;
        }
        XKeyEvent key = {0};
        key.display = display;
        key.window = window;
        key.root = DefaultRootWindow(display);
        key.time = CurrentTime;
        key.same_screen = True;
        key.keycode = code;
        key.type = KeyPress;
        if (!XSendEvent(display, window, True, KeyPressMask, (XEvent*)&key))
            failed = 1;
        key.type = KeyRelease;
        if (!XSendEvent(display, window, True, KeyReleaseMask, (XEvent*)&key))
            failed = 1;
        XSync(display, False);
        taken += !failed;
    }
    XCloseDisplay(display);
    if (taken == 0)
        fputs("orvsendkey: no window took the key\n", stderr);
    return taken > 0 ? 0 : 1;
}
