// Arbitrary bytes as what an export takes from the user: the first line a
// preset name, the second a port or margin text, the rest a command template.
// No value may add or split an argument, lead a name out of its folder, or
// give a port or margin outside what the run accepts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "uExportRun.h"
#include "uFFMpegModule.h"

namespace {
void Require(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const size_t a = in.find('\n');
  const size_t b = a == std::string::npos ? a : in.find('\n', a + 1);
  const std::string preset = in.substr(0, a);
  const std::string number = a == std::string::npos ? "" : in.substr(a + 1, b == std::string::npos ? b : b - a - 1);
  const std::string command = b == std::string::npos ? "" : in.substr(b + 1);

  const int port = FFMpegPortFromText(number);
  Require(port >= 1 && port <= 65535);
  const int margin = FFMpegMarginFromText(number);
  Require(margin >= 0 && margin <= TFFMpegSettings::kMaxMargin);

  const std::string name = ExportNameInFolder(preset);
  Require(name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." &&
          name != "..");

  TFFMpegPlaceholders v;
  v.Dir = "/out/";
  v.PresetName = preset;
  v.Port = port;
  Require(BuildFFMpegArguments(command, v).size() == SplitCommandTemplate(command).size());
  const auto file = BuildFFMpegArguments("{dir}{preset}", v);
  Require(file.size() == 1 && file[0] == "/out/" + name);

  TExportSettings s;
  s.OutputPath = "/out/";
  s.FileTemplate = command.substr(0, 200);
  const std::string frame = TExportRun::FrameFileName(s, 0, 0, 0, preset);
  Require(frame.rfind("/out/", 0) == 0);
  return 0;
}
