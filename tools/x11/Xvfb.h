#pragma once

namespace nusk::x11
{

// Whether DISPLAY names an X server to open windows on.
bool hasDisplay();

// A window needs a desktop to live on; without a display the program runs itself again inside a
// private Xvfb. `marker` is an environment variable set for the second run, so that a run where
// xvfb-run failed to give a display does not start a third: when it is already set, or when
// xvfb-run cannot be started, this returns and the caller reports the missing display.
void rerunUnderXvfb(int argc, char** argv, const char* marker);

} // namespace nusk::x11
