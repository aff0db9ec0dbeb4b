#pragma once

// Makes the names a desktop's window manager would have made (see DesktopAtoms.c). Call it before
// the app starts or the plug-in loads; false without a display.
extern "C" int nuskMakeDesktopAtoms(void);
