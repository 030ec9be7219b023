#include "cli.h"

#include "uFileIO.h"
#include "uHost.h"
#include "uProjectInstance.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

namespace kcli {
namespace {

std::vector<std::pair<int, Setup>>& Setups() {
  static std::vector<std::pair<int, Setup>> setups;
  return setups;
}

int g_exit = kOk;

}  // namespace

Registrar::Registrar(int order, Setup setup) { Setups().emplace_back(order, std::move(setup)); }

CLI::App* Group(CLI::App& root, const std::string& name, const std::string& description) {
  for (CLI::App* sub : root.get_subcommands({}))
    if (sub->get_name() == name) return sub;
  CLI::App* sub = root.add_subcommand(name, description);
  sub->require_subcommand(1);
  return sub;
}

void SetExit(int code) { g_exit = code; }
int ExitCode() { return g_exit; }

std::istream* OpenScript(const std::string& path, std::istringstream& holder) {
  if (path.empty() || path == "-") return &std::cin;
  std::string text;
  if (const TFileResult r = ReadWholeFile(path, text); !r) {
    std::cerr << path << ": cannot read the script: " << r.reason << '\n';
    return nullptr;
  }
  holder.str(std::move(text));
  return &holder;
}

bool StandardOutputWritten() {
  // std::cout shares the C stream (synchronised), so both end up here.
  std::cout.flush();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good()) return true;
  // The failed write may lie before this flush; errno still tells why.
  const int err = errno;
  std::cerr << "error: cannot write standard output: "
            << (err ? std::strerror(err) : "write error") << '\n';
  return false;
}

// The subcommand path ARGV names, up to the first word that is not a
// subcommand where one is required; empty when every word was one.
std::string UnknownCommand(CLI::App& root, int argc, char** argv) {
  CLI::App* app = &root;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-') return {};
    path += (path.empty() ? "" : " ") + word;
    CLI::App* next = nullptr;
    for (CLI::App* sub : app->get_subcommands({}))
      if (sub->check_name(word)) next = sub;
    if (!next) return app->get_require_subcommand_min() > 0 ? path : std::string();
    app = next;
  }
  return {};
}

}  // namespace kcli

int main(int argc, char** argv) {
  // Without a window, logs and boxes go to standard error and questions take
  // their default answers.
  TStderrHost host;
  SetHost(&host);
  // Rigs open with Spine objects played and posed as the editor plays them.
  InstallSpineRenderers();

  CLI::App app{"kinetra-cli: the Kinetra engine without a window"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "kinetra-cli " KINETRA_VERSION);
  auto& setups = kcli::Setups();
  std::stable_sort(setups.begin(), setups.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [order, setup] : setups) setup(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    if (const std::string unknown = kcli::UnknownCommand(app, argc, argv); !unknown.empty())
      std::cerr << "error: unknown command " << unknown << "\nRun with --help for more information.\n";
    else
      app.exit(e);
    return kcli::kUsage;
  }
  SetHost(nullptr);
  // Output that could not be written is a failure, whatever the command did.
  if (!kcli::StandardOutputWritten() && kcli::ExitCode() == kcli::kOk) return kcli::kInputFailure;
  return kcli::ExitCode();
}
