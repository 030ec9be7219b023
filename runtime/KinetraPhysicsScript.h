// The spring physics alone, driven by a line-based script: groups, nodes and
// springs are built by hand, stepped, and their state printed. kinetra-cli's
// "physics script" and the tests run exactly this; docs/cli.md holds the
// command list and the output form.
#pragma once

#include <iosfwd>
#include <string>

// The shortest text that reads back as the same double.
std::string PhysicsNumberText(double v);

// Runs the script; output goes to `out`, a bad line ("NAME:LINE: reason") to
// `err`. Answers the exit code: 0 done, 2 a bad line (the lines before it have
// run and printed).
int RunPhysicsScript(std::istream& script, const std::string& scriptname, std::ostream& out, std::ostream& err);
