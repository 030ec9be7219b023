// kinetra-cli physics script: the spring physics alone, built and stepped from
// a script, so that the physics can be checked against another model of it.
#include "cli.h"

#include "KinetraPhysicsScript.h"

#include <cstring>
#include <fstream>
#include <iostream>

namespace {

int RunScript(const std::string& scriptfile) {
  if (scriptfile.empty() || scriptfile == "-") return RunPhysicsScript(std::cin, "<stdin>", std::cout, std::cerr);
  std::ifstream script(scriptfile);
  if (!script) {
    std::cerr << scriptfile << ": " << std::strerror(errno) << '\n';
    return kcli::kInputFailure;
  }
  return RunPhysicsScript(script, scriptfile, std::cout, std::cerr);
}

kcli::Registrar reg(35, [](CLI::App& root) {
  CLI::App* physics = kcli::Group(root, "physics", "Spring physics");
  CLI::App* cmd = physics->add_subcommand("script", "Run the spring physics from a script (file or standard input)");
  static std::string scriptfile;
  cmd->add_option("SCRIPT", scriptfile, "the script; standard input when absent or -");
  cmd->callback([] { kcli::SetExit(RunScript(scriptfile)); });
});

}  // namespace
