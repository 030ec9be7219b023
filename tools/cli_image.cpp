// kinetra-cli image info / convert: the image readers and writers from outside.
#include "cli.h"

#include "ARGB8888Lib.h"
#include "uFileIO.h"
#include "uHost.h"
#include "uUtf.h"

#include <cstdio>
#include <string>

namespace {

// The render layer's one message (a JPEG it cannot read) is an error box of the
// host; without a window it is an error line.
void ShowRenderMessage(const std::string& text) { ShowError(FromUtf8(text), true); }

// Prints the image's own LastError here, so the callers have nothing to report and just turn false
// into an exit code.
bool Load(const std::string& path, TARGB8888& image) {
  if (image.LoadFromFile(path)) return true;
  std::fprintf(stderr, "error: %s\n", image.LastError.c_str());
  return false;
}

int RunInfo(const std::string& path) {
  TARGB8888 image;
  if (!Load(path, image)) return kcli::kInputFailure;
  std::printf("size: %d x %d\n", image.Width(), image.Height());
  std::printf("transparent: %s\n", image.HasTransparentPixel() ? "yes" : "no");
  // The count is printed first, and the bracketed list is opened by the loop's first separator.
  // Two reductions give "mipmaps: 2 (64 x 64, 32 x 32)"; none gives "mipmaps: 0" with no brackets.
  std::printf("mipmaps: %d", image.MipMapCount());
  for (int i = 0; i < image.MipMapCount(); ++i)
    std::printf("%s%d x %d", i ? ", " : " (", image.MipMap(i)->Width(), image.MipMap(i)->Height());
  std::printf("%s\n", image.MipMapCount() ? ")" : "");
  return kcli::kOk;
}

// The output type is checked before the input is read, so a wrong extension ends as a usage error
// without decoding anything. Failures to read, encode or write all return kInputFailure.
int RunConvert(const std::string& in, const std::string& out, int quality, int level,
               const std::string& alpha) {
  const std::string ext = ARGB8888LowerExtension(out);
  if (ext != ".bmp" && ext != ".png" && ext != ".jpg") {
    std::fprintf(stderr, "error: %s: output type must be .bmp, .png or .jpg\n", out.c_str());
    return kcli::kUsage;
  }
  TARGB8888 image;
  if (!Load(in, image)) return kcli::kInputFailure;
  // Any text but "write" and "none" becomes awAuto; the option's IsMember check leaves just "auto"
  // for that case.
  const TALSGPNGAlphaWrite policy = alpha == "write" ? awWrite : alpha == "none" ? awNone : awAuto;
  std::vector<uint8_t> bytes;
  bool encoded;
  // PNG takes the level and the alpha policy, JPEG takes the quality alone. BMP has two choices:
  // "none" writes 24 bits, while "write" and "auto" both write 32 bits, whether or not a pixel is
  // transparent.
  if (ext == ".png")
    encoded = image.SavePngToStream(bytes, level, policy);
  else if (ext == ".jpg")
    encoded = image.SaveJpegToStream(bytes, quality);
  else
    encoded = image.SaveBmpToStream(bytes, policy == awNone ? pf24bit : pf32bit);
  // A failed encode is turned into a file result so that it shares the error path of a failed
  // write. In that case the output file is not touched.
  const TFileResult r =
      encoded ? WriteFileAtomically(out, bytes) : TFileResult{out, "cannot encode the image"};
  if (!r) {
    std::fprintf(stderr, "error: %s\n", r.Message().c_str());
    return kcli::kInputFailure;
  }
  return kcli::kOk;
}

// The setup runs when main calls it, before parsing, so the message hook is in place before an
// image is loaded.
kcli::Registrar reg(30, [](CLI::App& root) {
  SetRenderMessageHook(ShowRenderMessage);
  CLI::App* image = kcli::Group(root, "image", "Image files: inspect and convert");
  // Static, because the options store into these and the callbacks read them during the parse,
  // after this setup has returned.
  static std::string file, in, out, alpha = "auto";
  static int quality = 90, level = 6;

  auto* info = image->add_subcommand("info", "Print an image's size, transparency and reductions");
  info->add_option("FILE", file, "image file (.bmp .jpg .png .dpng .argb)")->required();
  info->callback([] { kcli::SetExit(RunInfo(file)); });

  auto* convert = image->add_subcommand("convert", "Read any image and write it as BMP, PNG or JPEG");
  convert->add_option("IN", in, "image file to read")->required();
  convert->add_option("OUT", out, "file to write; its extension (.bmp .png .jpg) chooses the format")
      ->required();
  convert->add_option("--quality", quality, "JPEG quality 0..100")
      ->check(CLI::Range(0, 100))
      ->capture_default_str();
  convert->add_option("--level", level, "PNG compression level 0..9")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  convert->add_option("--alpha", alpha, "alpha channel: write, none or auto (PNG: only when some pixel is transparent)")
      ->check(CLI::IsMember({"write", "none", "auto"}))
      ->capture_default_str();
  convert->callback([] { kcli::SetExit(RunConvert(in, out, quality, level, alpha)); });
});

}  // namespace
