// File > Browse file directory: the desktop's file manager opens the rig's
// folder with the rig selected, through the freedesktop file-manager service
// on the session bus; without one (or when it fails) the folder just opens.
#pragma once

#include <QString>

// Asks without waiting: the fallback, when needed, runs once the bus has answered.
void ShowInFolder(const QString& file, const QString& folder);
