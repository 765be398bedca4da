#pragma once
// What assistive technology learns of the program's own controls beyond their names
// (set in the window's layout): the main window is a frame and the picture control an
// image.

namespace app {

// Lets Qt ask the program for the accessible interfaces of its own controls; once per
// process, later calls do nothing.
void InstallAccessibleFactory();

} // namespace app
