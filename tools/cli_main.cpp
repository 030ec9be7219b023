#include "cli.h"

#include "uHost.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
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

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = std::strerror(errno);
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    reason = "read error";
    return false;
  }
  return true;
}

}  // namespace kcli

int main(int argc, char** argv) {
  // Without a window, logs and boxes go to standard error and questions take
  // their default answers.
  TStderrHost host;
  SetHost(&host);

  CLI::App app{"kinetra-cli: the Kinetra engine without a window"};
  app.require_subcommand(1);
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
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kcli::kUsage;
  }
  SetHost(nullptr);
  return kcli::ExitCode();
}
