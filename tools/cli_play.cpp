// kinetra-cli rig play: plays a rig headless from a script of commands, with a
// recording renderer bound to every object.
#include "cli.h"

#include "Kinetra.h"
#include "KinetraStateScript.h"
#include "uUtf.h"

#include <iostream>
#include <sstream>

namespace {

// The rig is loaded before the script is opened, so a bad rig is reported without waiting on
// standard input. The script runner's result becomes the exit code.
int RunPlay(const std::string& rigfile, const std::string& scriptfile) {
  TMemoryStream ms;
  std::string reason;
  if (!ms.LoadFromFile(rigfile, reason, {.magic = TKinetra::kFileMagic})) {
    std::cerr << rigfile << ": " << reason << '\n';
    return kcli::kInputFailure;
  }
  TKinetra rig;
  if (!rig.LoadFromBinary(ms, false)) {
    const std::string why = ToUtf8(rig.LastError());
    // A loader that fails without leaving a text still gets a reason on the line.
    std::cerr << rigfile << ": " << (why.empty() ? "not a rig file" : why) << '\n';
    return kcli::kInputFailure;
  }
  // Owns the text of a script file; the pointer below may point into it, so it must live until the
  // run ends.
  std::istringstream holder;
  std::istream* script = kcli::OpenScript(scriptfile, holder);
  if (!script) return kcli::kInputFailure;
  // Comparing the address covers both ways of asking for standard input, no name and "-".
  return RunKinetraStateScript(rig, *script, script == &std::cin ? "<stdin>" : scriptfile, std::cout,
                               std::cerr);
}

// Number 30 sorts after the 10 of the check, resave and dump setup, so Group finds "rig" already
// there and returns it; the description given here is then not used.
kcli::Registrar reg(30, [](CLI::App& root) {
  CLI::App* rig = kcli::Group(root, "rig", "Rig files");
  CLI::App* cmd = rig->add_subcommand("play", "Play a rig headless from a script (file or standard input)");
  static std::string rigfile, scriptfile;
  cmd->add_option("RIGFILE", rigfile, "the rig file")->required();
  cmd->add_option("SCRIPT", scriptfile, "the script; standard input when absent or -");
  cmd->callback([] { kcli::SetExit(RunPlay(rigfile, scriptfile)); });
});

}  // namespace
