// Opening a rig file the way the editor opens it, for the programs without a
// window (kinetra-cli export, the thumbnailer).
#pragma once

#include <string>

class TProject;

// Loads the message texts of the data folder and the rig into the project's
// current file. The document's warnings go to standard error; a failure gives
// false and the reason "RIG: WHY", WHY being the document's first error.
bool OpenRigProject(TProject& project, const std::string& rig, std::string& reason);
