// `kinetra-cli project script`: runs document operations one a line, each the
// call the editor's window makes (with the undo snapshot the window takes).
#pragma once

#include <iosfwd>
#include <string>

class TProject;

// 0 when the script ran to its end, 1 when a save failed on the way, 2 at
// the first bad line ("NAME:LINE: reason" on err).
int RunProjectScript(TProject& project, std::istream& script, const std::string& name, std::ostream& out,
                     std::ostream& err);

// The line `print` writes.
std::string ProjectSummary(const TProject& project);
