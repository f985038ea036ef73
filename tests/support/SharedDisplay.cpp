/*
 * Replaces Xlib's error handler with one that ignores every X error.
 */
#include "support/SharedDisplay.h"

#include <X11/Xlib.h>

namespace testsupport
{
namespace
{
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void tolerateErrorsFromSharedDisplay()
{
    XSetErrorHandler (ignoreError);
}
} // namespace testsupport
