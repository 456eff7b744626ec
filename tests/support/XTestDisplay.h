#pragma once

// Xlib's own name for a display connection, declared here so that callers need not include Xlib.
struct _XDisplay;

namespace hollowtap::test
{
/** A new connection to the default X display that offers the test extension (synthetic input), or
    nullptr when there is no display or it lacks the extension. */
_XDisplay* openTestDisplay();

/** Closes a connection openTestDisplay gave; nullptr is ignored. */
void closeTestDisplay (_XDisplay* display);
} // namespace hollowtap::test
