/*
 * Opens the X connection at the first question, tries again later if that failed, and closes it on
 * destruction.
 */
#include "XWindowOfTheApp.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "support/XWindowOfProcess.h"

XWindowWatch::~XWindowWatch() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool XWindowWatch::hasWindowOf(pid_t pid) {
    if (!display_) display_ = XOpenDisplay(nullptr);
    return display_ && testsupport::windowOfProcess(static_cast<Display*>(display_), pid).has_value();
}
