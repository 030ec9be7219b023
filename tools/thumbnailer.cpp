// kinetra-thumbnailer -s SIZE RIG OUT: the first frame of the rig's first
// animation, as the export writes it, scaled to fit SIZE x SIZE, as a PNG for
// file managers. It runs the same export the editor and kinetra-cli run, into a
// private temporary folder, so a thumbnail is never a second renderer's guess.
#include "ARGB8888Lib.h"
#include "rig_open.h"
#include "uExportRun.h"
#include "uFileIO.h"
#include "uMultiCore.h"
#include "uPreviewEngine.h"
#include "uPreviewExportSource.h"
#include "uProjectCommon.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "error: %s: %s\n", file.c_str(), reason.c_str());
  return 1;
}

// Averages each box of source pixels, weighting colour by alpha so that
// transparent pixels do not darken the edges.
std::vector<uint32_t> Shrink(const std::vector<uint32_t>& src, int w, int h, int tw, int th) {
  std::vector<uint32_t> out(size_t(tw) * size_t(th));
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      // Each target column covers a half-open range of source columns, and neighbouring ranges
      // meet without gap or overlap: shrinking 5 columns to 2 gives 0 to 2 and 2 to 5. The max
      // keeps a box at least one pixel wide, so n below is never zero.
      const int x0 = int(long(x) * w / tw), x1 = std::max(x0 + 1, int(long(x + 1) * w / tw));
      const int y0 = int(long(y) * h / th), y1 = std::max(y0 + 1, int(long(y + 1) * h / th));
      double a = 0, r = 0, g = 0, b = 0;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const uint32_t p = src[size_t(sy) * size_t(w) + size_t(sx)];
          const double pa = double(p >> 24);
          a += pa;
          r += pa * double((p >> 16) & 255);
          g += pa * double((p >> 8) & 255);
          b += pa * double(p & 255);
        }
      const double n = double(x1 - x0) * double(y1 - y0);
      // Colour is divided by the summed alpha but alpha by the pixel count. One opaque red pixel
      // beside one transparent one gives red 255 at alpha 128, not a darker red. A box with no
      // alpha at all gives 0 instead of dividing by zero.
      const auto channel = [&](double v) { return a > 0 ? uint32_t(std::clamp(v / a + 0.5, 0.0, 255.0)) : 0u; };
      out[size_t(y) * size_t(tw) + size_t(x)] =
          uint32_t(std::clamp(a / n + 0.5, 0.0, 255.0)) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
    }
  return out;
}

bool RenderFirstFrame(const std::string& rig, const std::string& folder, std::string& reason) {
  TProject project(false);
  if (!OpenRigProject(project, rig, reason)) return false;
  TProjectFile& f = *project.CurrentFile();
  if (f.Anim().AnimationCount() == 0) {
    reason = rig + ": the rig has no animation";
    return false;
  }
  TPreviewEngine engine(project);
  // The preview engine plays what its test tracks name, so the first animation is put on track 0
  // before the export source is run.
  engine.SetTestTrackName(0, f.Anim().Animation(0).Name);
  TPreviewExportSource source(engine);
  TExportSettings s;
  s.Format = efPngARGB;
  s.Framerate = std::max(1, source.BaseFramerate());
  s.TotalFrame = 1;
  s.OutputPath = folder;
  s.Threads = 1;
  TExportRun run(source, s);
  const TExportResult r = run.Execute();
  // A run that reports success but lists no file counts as a failure too, because the caller goes
  // on to read the image.
  if (!r.Ok || r.Files.empty()) {
    reason = rig + ": " + (r.Error.empty() ? "no frame was written" : r.Error);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int size = 256;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) size = std::atoi(argv[++i]);
    else files.emplace_back(argv[i]);
  }
  // atoi gives 0 for text that is no number, so "-s abc" ends here with the usage line as well.
  if (files.size() != 2 || size < 1 || size > 4096) {
    std::fprintf(stderr, "usage: kinetra-thumbnailer [-s SIZE] RIG OUT.png\n");
    return 2;
  }
  const std::string& rig = files[0];
  const std::string& out = files[1];
  MultiCoreSetup(1);

  std::string tmpl = (std::filesystem::temp_directory_path() / "kinetra-thumb-XXXXXX").string();
  // mkdtemp writes the real name over the X characters in place, so from here on tmpl is the path
  // of the created folder.
  if (!::mkdtemp(tmpl.data())) return Fail(tmpl, std::strerror(errno));
  const std::string folder = tmpl + "/";
  std::string reason;
  const bool rendered = RenderFirstFrame(rig, folder, reason);
  TARGB8888 frame;
  const bool loaded = rendered && frame.LoadFromFile(folder + "images0000.png");
  std::error_code ec;
  // The frame is already in memory or has failed by now, so the folder goes before the error
  // returns below and none of them leaves it behind. The error_code form keeps a failed removal
  // from throwing.
  std::filesystem::remove_all(tmpl, ec);
  if (!rendered) {
    // The reason already starts with the rig's path, so Fail, which would put it there again, is
    // not used.
    std::fprintf(stderr, "error: %s\n", reason.c_str());
    return 1;
  }
  if (!loaded) return Fail(rig, frame.LastError);

  const int w = frame.Width(), h = frame.Height();
  // The longer side decides, and the cap at 1 means a small frame is never enlarged. A 640 x 320
  // frame at size 256 gets scale 0.4 and becomes 256 x 128; the max below keeps a very thin frame
  // at least one pixel high or wide.
  const double scale = std::min(1.0, double(size) / std::max(w, h));
  const int tw = std::max(1, int(w * scale + 0.5)), th = std::max(1, int(h * scale + 0.5));
  const std::vector<uint32_t> pixels = Shrink(frame.Image()->ExtractPixels(), w, h, tw, th);
  TARGB8888 thumb;
  thumb.SetSize(tw, th, 0);
  std::vector<uint8_t> bytes;
  if (!thumb.Image()->LoadFromPixels(pixels.data(), tw, th, std::ptrdiff_t(tw) * 4, false) ||
      !thumb.SavePngToStream(bytes, 6, awWrite))
    return Fail(out, "cannot encode the image");
  if (const TFileResult r = WriteFileAtomically(out, bytes); !r) {
    std::fprintf(stderr, "error: %s\n", r.Message().c_str());
    return 1;
  }
  return 0;
}
