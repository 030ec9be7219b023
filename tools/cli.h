// Shared plumbing of kinetra-cli: subcommand registration, exit codes, and the
// host that reports on standard error.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <iosfwd>
#include <string>

namespace kcli {

enum Exit : int { kOk = 0, kInputFailure = 1, kUsage = 2 };

// Each cli_*.cpp declares one static Registrar that adds its subcommands to the
// root application. `order` keeps the help text stable.
using Setup = std::function<void(CLI::App& root)>;
struct Registrar {
  Registrar(int order, Setup setup);
};

// The command group NAME ("rig", "image", ...), created on first use, so that
// several files can add subcommands to one group.
CLI::App* Group(CLI::App& root, const std::string& name, const std::string& description);

// The subcommand callbacks store their result here; main returns it.
void SetExit(int code);
int ExitCode();

// A script argument: standard input for "" and "-", else the file read whole
// (a directory, device or unreadable file is refused with
// "SCRIPT: cannot read the script: REASON" on standard error). Null on failure.
std::istream* OpenScript(const std::string& path, std::istringstream& holder);

// Checks that everything printed reached standard output; when not, says so
// on standard error and answers false.
bool StandardOutputWritten();

}  // namespace kcli
