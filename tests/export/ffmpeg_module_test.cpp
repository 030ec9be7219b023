/*
 * Covers the ffmpeg side of the export: building the command from a template, reading the texts of
 * the settings, and whole runs that send each frame as a BMP file over a local TCP port to a child
 * process. FFMpegExport uses the installed ffmpeg and checks its videos with ffprobe or by
 * decoding them to pixels. FakeFFMpeg puts a script in its place to bring about faults on demand.
 * VideoSettings gives each settings object a port from FreePort, and both fixtures check at the
 * end of a test that no child process remains.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <sstream>

#include "export_fixtures.h"
#include "free_port.h"
#include "uExportRun.h"
#include "uMultiCore.h"

namespace {

// The output of a shell-free helper run (ffprobe / ffmpeg for decoding).
std::string Capture(const std::string& command) {
  std::string out;
  // popen hands the command to a shell, which is why paths are passed through Quote first. If it
  // cannot start, the result is empty; the exit status is dropped, so callers judge by the text
  // alone.
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  // Within single quotes a shell takes everything literally except the quote itself. That one
  // closes the string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Every frame of a video as 0xAARRGGBB pixels.
std::vector<uint32_t> DecodeVideo(const fs::path& file) {
  // The bytes arrive as blue, green, red, alpha, which a little-endian machine reads as
  // 0xAARRGGBB.
  const std::string raw = Capture("ffmpeg -v error -i " + Quote(file.string()) +
                                  " -f rawvideo -pix_fmt bgra - 2>/dev/null");
  // Four bytes make a pixel; a shorter rest at the end is left out.
  std::vector<uint32_t> px(raw.size() / 4);
  std::memcpy(px.data(), raw.data(), px.size() * 4);
  return px;
}

// Child processes of this process that are still around (zombies included).
std::vector<int> Children() {
  std::vector<int> kids;
  // Linux lists children under the thread that started them, so the lists of all threads are read:
  // the thread that started ffmpeg need not be this one.
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
      int pid;
      while (in >> pid) kids.push_back(pid);
    }
    ::closedir(d);
  }
  return kids;
}

bool HasFFMpeg() { return !FindFFMpeg().empty(); }

TExportSettings VideoSettings(const std::string& out, const std::string& tmpl, int frames,
                              TExportFormat f = efFFMpegRGB) {
  TExportSettings s = Settings(out, f, frames);
  s.FFMpeg.Template = tmpl;
  s.FFMpeg.Port = FreePort();
  return s;
}

std::string Preset(const std::string& name) {
  std::vector<TFFMpegFormat> list;
  std::string reason;
  EXPECT_TRUE(LoadFFMpegFormatList(KINETRA_SOURCE_DIR "/data/ffmpeg_formatlist.txt", list, reason))
      << reason;
  // The first preset whose name contains the text is taken. If there is none, the test fails and
  // gets an empty template.
  for (const auto& f : list)
    if (f.Name.find(name) != std::string::npos) return f.Template;
  ADD_FAILURE() << "no preset " << name;
  return {};
}

}  // namespace

TEST(FFMpegCommand, TemplateSplitsFirstAndValuesStayInsideTheirArgument) {
  // Quotes hold words together and can stand inside one: e"f g"h is the single argument "ef gh",
  // and "" is an empty argument, not nothing.
  EXPECT_EQ(SplitCommandTemplate("  -a  b\t\"c d\" e\"f g\"h \"\" "),
            (std::vector<std::string>{"-a", "b", "c d", "ef gh", ""}));

  TFFMpegPlaceholders v;
  v.Framerate = 30;
  v.TotalFrame = 90;
  v.Port = 16826;
  v.Dir = "/x/we \"ird; $(rm -rf ~) `y`/";
  v.PresetIndex = 2;
  // This name would close the quotes and add a -y of its own if it were put in before the split.
  // Since the split comes first, it stays within its argument.
  v.PresetName = "a b\" -y \"c";
  const auto args = BuildFFMpegArguments(TFFMpegSettings::kDefaultTemplate, v);
  EXPECT_EQ(args, (std::vector<std::string>{
                      "-framerate", "30", "-i", "tcp://127.0.0.1:16826?listen=1", "-vframes", "90",
                      "-threads", "2", "-vcodec", "libx264", "-crf", "20", "-pix_fmt", "yuv420p",
                      "-r", "30", "/x/we \"ird; $(rm -rf ~) `y`/output.mp4", "-y"}));
  // Placeholders are found in upper or lower case. In a command {frame} is the framerate, 30 here,
  // whereas in an image name it is the frame number.
  const auto named = BuildFFMpegArguments("\"{DIR}{Preset}_{PRESETNO}.mov\" -r {FRAME}", v);
  EXPECT_EQ(named, (std::vector<std::string>{v.Dir + "a b\" -y \"c_2.mov", "-r", "30"}));
  // A preset name cannot lead the video out of the folder.
  for (const auto& [preset, file] : std::vector<std::pair<std::string, std::string>>{
           {"../../escaped", ".._.._escaped.mp4"}, {"..", "__.mp4"}, {"a\\b", "a_b.mp4"}}) {
    // Slashes and backslashes become underscores, and a name that is just ".." becomes "__".
    v.PresetName = preset;
    EXPECT_EQ(BuildFFMpegArguments("{dir}{preset}.mp4", v), std::vector<std::string>{v.Dir + file}) << preset;
  }
}

TEST(FFMpegCommand, SettingTexts) {
  // Text that is no number, 0 and values above the range of ports give the default 16826.
  EXPECT_EQ(FFMpegPortFromText("abc"), 16826);
  EXPECT_EQ(FFMpegPortFromText("16825"), 16825);
  EXPECT_EQ(FFMpegPortFromText("70000"), 16826);  // would wrap to another port
  EXPECT_EQ(FFMpegPortFromText("0"), 16826);
  // Text that is no number gives the default margin of 2; numbers are brought into the range 0 to
  // 5.
  EXPECT_EQ(FFMpegMarginFromText("x"), 2);
  EXPECT_EQ(FFMpegMarginFromText("5"), 5);
  EXPECT_EQ(FFMpegMarginFromText("2147483647"), 5);  // the dialog offers 0 to 5
  EXPECT_EQ(FFMpegMarginFromText("-1"), 0);
  // Line breaks are dropped and not turned into spaces, so "a" and "-y" on two lines run together
  // as "a-y".
  EXPECT_EQ(FFMpegTemplateFromText("-i a\r\n-y\n"), "-i a-y");

  std::vector<TFFMpegFormat> list;
  std::string reason;
  EXPECT_FALSE(LoadFFMpegFormatList("/nonexistent/ffmpeg_formatlist.txt", list, reason));
  EXPECT_NE(reason.find("ffmpeg_formatlist.txt"), std::string::npos);
  ASSERT_TRUE(LoadFFMpegFormatList(KINETRA_SOURCE_DIR "/data/ffmpeg_formatlist.txt", list, reason));
  EXPECT_GE(list.size(), 7u);
  // The first entry of the list and the default in the code have to be changed together.
  EXPECT_EQ(list[0].Template, TFFMpegSettings::kDefaultTemplate);
}

class FFMpegExport : public ExportFolder {
 protected:
  static void SetUpTestSuite() { MultiCoreSetup(2); }
  void SetUp() override {
    // The skip returns from SetUp before the scratch folder is made. TearDown still runs then, on
    // an empty path.
    if (!HasFFMpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
    ExportFolder::SetUp();
  }
  void TearDown() override {
    // Zombies count too, so a process that was killed but not waited for also fails the test.
    EXPECT_TRUE(Children().empty()) << "a child process was left behind";
    ExportFolder::TearDown();
  }
};

TEST_F(FFMpegExport, H264FramesSizeAndDurationAsFfprobeSees) {
  TExportShapeSource src(64, 48);
  TExportSettings s = VideoSettings(Dir(), TFFMpegSettings::kDefaultTemplate, 30);
  const TExportResult r = TExportRun(src, s).Execute();
  ASSERT_TRUE(r.Ok) << r.Error;
  // The count is of frames sent, 30 and a margin of 2. The video still has 30, because -vframes in
  // the template stops ffmpeg there.
  EXPECT_EQ(r.FramesWritten, 32);  // two margin frames
  const std::string probe = Capture(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames,width,height:format=duration -of default=nw=1 " +
      Quote(Dir() + "output.mp4"));
  EXPECT_NE(probe.find("width=64"), std::string::npos) << probe;
  EXPECT_NE(probe.find("height=48"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=30"), std::string::npos) << probe;
  // Thirty frames at 30 fps last one second.
  EXPECT_NE(probe.find("duration=1.0"), std::string::npos) << probe;
  EXPECT_EQ(FileNames(dir), std::vector<std::string>{"output.mp4"});
}

TEST_F(FFMpegExport, LosslessVideoDecodesToTheImageFramesBitForBit) {
  TExportShapeSource src(48, 32);
  // The image export needs no command, so its template is empty. Its files are the reference for
  // the video made from the same source afterwards.
  TExportSettings png = VideoSettings(Dir() + "png", "", 5, efPngARGB);
  const TExportResult images = TExportRun(src, png).Execute();
  ASSERT_TRUE(images.Ok) << images.Error;
  TExportSettings s = VideoSettings(Dir() + "video", Preset("Lossless"), 5, efFFMpegARGB);
  const TExportResult r = TExportRun(src, s).Execute();
  ASSERT_TRUE(r.Ok) << r.Error;
  const std::vector<uint32_t> video = DecodeVideo(dir / "video" / "output_lossless.mov");
  // The margin frames must not show up in the video: 5 frames of 48 x 32 are 7680 pixels, one
  // frame after the other, 1536 each.
  ASSERT_EQ(video.size(), 5u * 48 * 32);
  for (int i = 0; i < 5; ++i) {
    const TPixelImage frame = DecodeFile(images.Files[size_t(i)]);
    EXPECT_TRUE(std::equal(frame.Pixels.begin(), frame.Pixels.end(), video.begin() + i * 48 * 32))
        << "frame " << i;
  }
}

TEST_F(FFMpegExport, TheFeedIsOneBmpFilePerFrame) {
  // ffmpeg copies what it receives byte for byte into a file.
  StillAndMovingSource src(64, 200);
  TExportSettings s = VideoSettings(Dir(), "-f data -i tcp://127.0.0.1:{port}?listen=1 -map 0 -c copy -f data \"{dir}feed.bin\" -y", 9, efFFMpegARGB);
  const TExportResult r = TExportRun(src, s).Execute();
  ASSERT_TRUE(r.Ok) << r.Error;
  std::vector<uint8_t> want;
  // This template has no -vframes, so the margin reaches the file as well: 9 + 2 = 11 frames.
  for (const std::vector<uint32_t>& frame : src.Frames(11, false)) {  // two margin frames
    TPixelImage img;
    img.Width = 64;
    img.Height = 200;
    img.Pixels = frame;
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(EncodeBmp(img, 32, bmp));
    want.insert(want.end(), bmp.begin(), bmp.end());
  }
  const std::vector<uint8_t> got = ReadBytes(dir / "feed.bin");
  // Sizes are compared first, so a missing or doubled frame is told apart from wrong content.
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST_F(FFMpegExport, AlphaPresetsKeepTheAlphaWithinCodecLoss) {
  TExportShapeSource src(64, 64);
  TExportSettings png = VideoSettings(Dir() + "png", "", 1, efPngARGB);
  const TExportResult images = TExportRun(src, png).Execute();
  ASSERT_TRUE(images.Ok) << images.Error;
  const TPixelImage want = DecodeFile(images.Files[0]);
  struct Case {
    const char *preset, *file, *pixfmt;
  };
  // The ProRes file shows its alpha in the pixel format. For VP9 the sign is the alpha_mode tag of
  // the stream, so that is the text looked for.
  for (const Case& c : {Case{"ProRes", "output_prores.mov", "yuva444p"},
                        Case{"VP9", "output_vp9.webm", "alpha_mode=1"}}) {
    TExportSettings s = VideoSettings(Dir() + c.preset, Preset(c.preset), 3, efFFMpegARGB);
    const TExportResult r = TExportRun(src, s).Execute();
    ASSERT_TRUE(r.Ok) << c.preset << ": " << r.Error;
    const fs::path file = dir / c.preset / c.file;
    const std::string probe = Capture("ffprobe -v error -show_entries stream=pix_fmt:stream_tags=alpha_mode -of default=nw=1 " + Quote(file.string()));
    EXPECT_NE(probe.find(c.pixfmt), std::string::npos) << probe;
    // VP9 keeps its alpha in a side stream that only the libvpx decoder reads.
    const std::string decoder = std::string(c.preset) == "VP9" ? "-c:v libvpx-vp9 " : "";
    const std::string raw = Capture("ffmpeg -v error " + decoder + "-i " + Quote(file.string()) +
                                    " -frames:v 1 -f rawvideo -pix_fmt bgra - 2>/dev/null");
    ASSERT_EQ(raw.size(), want.Pixels.size() * 4) << c.preset;
    double alphaErr = 0, colourErr = 0;
    for (size_t i = 0; i < want.Pixels.size(); ++i) {
      const uint8_t* got = reinterpret_cast<const uint8_t*>(raw.data()) + 4 * i;
      const uint32_t w = want.Pixels[i];
      // Byte 3 of a bgra pixel is alpha. Both codecs lose a little, so the differences are added
      // up and judged as an average.
      alphaErr += std::abs(int(got[3]) - int(w >> 24));
      // Colour is compared where the source is opaque. Bytes 0 to 2 are blue, green and red, the
      // same order as the shifts by 0, 8 and 16.
      if ((w >> 24) == 255)
        for (int k = 0; k < 3; ++k) colourErr += std::abs(int(got[k]) - int((w >> (8 * k)) & 255));
    }
    EXPECT_LT(alphaErr / double(want.Pixels.size()), 3.0) << c.preset;
    // The limit is for three channels together, about 2 for each one in an image that is opaque
    // throughout.
    EXPECT_LT(colourErr / double(want.Pixels.size()), 6.0) << c.preset;
  }
}

TEST_F(FFMpegExport, EveryListedPresetEncodes) {
  std::vector<TFFMpegFormat> list;
  std::string reason;
  ASSERT_TRUE(LoadFFMpegFormatList(KINETRA_SOURCE_DIR "/data/ffmpeg_formatlist.txt", list, reason));
  TExportShapeSource src(32, 32);
  for (size_t i = 0; i < list.size(); ++i) {
    // A folder for each preset lets the check below ask for exactly one file, whatever name the
    // template gives it.
    const std::string sub = "p" + std::to_string(i);
    TExportSettings s = VideoSettings(Dir() + sub, list[i].Template, 4, efFFMpegARGB);
    const TExportResult r = TExportRun(src, s).Execute();
    EXPECT_TRUE(r.Ok) << list[i].Name << ": " << r.Error;
    const auto files = FileNames(dir / sub);
    ASSERT_EQ(files.size(), 1u) << list[i].Name;
    // A file with hardly more than a header would fail here even if the run reported success.
    EXPECT_GT(fs::file_size(dir / sub / files[0]), 100u) << list[i].Name;
  }
}

TEST_F(FFMpegExport, PresetRunsGetTheirOwnVideoAndOddFoldersStayOneArgument) {
  TExportShapeSource src(32, 32);
  const std::string odd = Dir() + "we \"ird; $(touch PWNED) dir";
  TExportSettings s = VideoSettings(odd, "-framerate {frame} -i tcp://127.0.0.1:{port}?listen=1 "
                                         "-vframes {totalframe} -vcodec png \"{dir}v_{presetno}_{preset}.mov\" -y",
                                    3);
  s.PresetEnable = true;
  s.PresetTarget = "shape";
  // None of these names holds a slash, so they must appear unchanged in the file names, with one
  // video for each preset.
  src.PresetNames = {"a b", "c;d", "$(touch PWNED)"};
  const TExportResult r = TExportRun(src, s).Execute();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Runs, 3);
  EXPECT_EQ(FileNames(dir), (std::vector<std::string>{
                                "we \"ird; $(touch PWNED) dir/v_0_a b.mov",
                                "we \"ird; $(touch PWNED) dir/v_1_c;d.mov",
                                "we \"ird; $(touch PWNED) dir/v_2_$(touch PWNED).mov"}));
  // Had a shell read the folder or the preset name, touch would have left this file behind. The
  // list above covers the scratch folder, this line the program's folder.
  EXPECT_FALSE(fs::exists(ProgramFolder() + "PWNED"));
}

TEST_F(FFMpegExport, FailuresAreClearLeaveNothingAndRestoreInputs) {
  TExportShapeSource src(128, 128);
  src.Input = 2;
  // Runs the settings and checks what each failure has in common: the expected words in the error,
  // no file left, the input back at 2, export mode off and no child. The hook gets the run before
  // Execute, in time to set OnProgress.
  auto expectFailure = [&](TExportSettings s, const char* words, const std::function<void(TExportRun&)>& hook = {}) {
    TExportRun run(src, s);
    if (hook) hook(run);
    const TExportResult r = run.Execute();
    EXPECT_FALSE(r.Ok) << words;
    EXPECT_NE(r.Error.find(words), std::string::npos) << r.Error;
    EXPECT_TRUE(FileNames(dir).empty()) << words;
    EXPECT_EQ(src.Input, 2);
    EXPECT_FALSE(src.ExportMode);
    EXPECT_TRUE(Children().empty()) << words;
  };
  TExportSettings s = VideoSettings(Dir(), TFFMpegSettings::kDefaultTemplate, 60);
  // Presets change the object's input, so with them on the check for input 2 has something to
  // prove.
  s.PresetEnable = true;
  s.PresetTarget = "shape";

  TExportSettings missing = s;
  missing.FFMpeg.Program = Dir() + "no-ffmpeg-here";
  expectFailure(missing, "ffmpeg not found");

  TExportSettings atOnce = s;
  // This program starts and ends at once, so nothing ever listens on the port.
  atOnce.FFMpeg.Program = "/bin/false";
  expectFailure(atOnce, "exited before it listened");

  TExportSettings empty = s;
  // Two spaces split into no argument at all.
  empty.FFMpeg.Template = "  ";
  expectFailure(empty, "bad command");

  TExportSettings bad = s;
  // The words expected are ffmpeg's own complaint about the codec, so its error output has to
  // reach the result.
  bad.FFMpeg.Template = "-framerate {frame} -i tcp://127.0.0.1:{port}?listen=1 -vcodec no-such-codec \"{dir}x.mp4\"";
  expectFailure(bad, "no-such-codec");

  // Something else listens on the port: refused before ffmpeg starts.
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(s.FFMpeg.Port));
  // The runs before this one are over, so the port in s can be bound here and is then taken for
  // the next run.
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(taken, 1);
  expectFailure(s, "already in use");
  ::close(taken);

  // ffmpeg dies in the middle: the send fails, the partial video goes.
  TExportSettings dies = s;
  // A fresh port, as the one in s was held by the test's own socket until just now.
  dies.FFMpeg.Port = FreePort();
  expectFailure(dies, "send failed", [&](TExportRun& run) {
    run.OnProgress = [](const TExportProgress& p) {
      // At frame 10 of 60 about fifty are still to come, so the run meets the broken connection
      // while sending and not while finishing.
      if (p.FrameIndex == 10)
        for (int pid : Children()) ::kill(pid, SIGKILL);
    };
  });

  // Cancel: ffmpeg is killed and reaped, the half-written video removed.
  TExportSettings cancel = s;
  cancel.FFMpeg.Port = FreePort();
  // This run does not go through expectFailure, which looks for words in the error; a cancel is
  // told by its own flag.
  TExportRun run(src, cancel);
  run.OnProgress = [&](const TExportProgress& p) {
    if (p.FrameIndex == 20) run.Cancel();
  };
  const TExportResult r = run.Execute();
  EXPECT_TRUE(r.Cancelled);
  EXPECT_TRUE(FileNames(dir).empty());
  EXPECT_TRUE(Children().empty());
}

// ffmpeg's faults that the real one shows only now and then, played by a script.
class FakeFFMpeg : public ExportFolder {
 protected:
  static void SetUpTestSuite() { MultiCoreSetup(2); }
  void TearDown() override {
    EXPECT_TRUE(Children().empty()) << "a child process was left behind";
    ExportFolder::TearDown();
  }
  TExportSettings Fake(const std::string& mode, int frames, const std::string& more = "") {
    // The template starts with the mode, the port and the output file, so the script is called
    // with, for example, stall, 5000 and the path of out.bin. Further arguments come from more.
    TExportSettings s = VideoSettings(Dir(), mode + " {port} \"{dir}out.bin\"" + more, frames, efFFMpegARGB);
    s.FFMpeg.Program = KINETRA_SOURCE_DIR "/tests/export/fake_ffmpeg.py";
    return s;
  }
};

TEST_F(FakeFFMpeg, AFailedRunRemovesOnlyWhatItCreated) {
  // Both files exist before the run and both are named in its command, one as input and one as
  // output. Cleaning up by the names in the command would therefore delete them.
  std::ofstream(dir / "music.wav") << "the sound track";
  std::ofstream(dir / "output.mp4") << "yesterday's video";
  TExportShapeSource src(32, 32);
  const TExportResult r =
      TExportRun(src, Fake("fail", 3, " -i \"{dir}music.wav\" \"{dir}output.mp4\" -y")).Execute();
  EXPECT_FALSE(r.Ok);
  // The script's error text has to reach the result.
  EXPECT_NE(r.Error.find("bogusoption"), std::string::npos) << r.Error;
  EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"music.wav", "output.mp4"}));
  // "the sound track" has 15 bytes, so the file was not emptied either.
  EXPECT_EQ(ReadBytes(dir / "music.wav").size(), 15u);
}

TEST_F(FakeFFMpeg, MarginIsBoundedAndTheFeedHasEveryFrame) {
  TExportShapeSource src(16, 16);
  TExportSettings s = Fake("copy", 3);
  // The largest int: adding it to the 3 frames unchecked would overflow. The run has to bring it
  // down to kMaxMargin.
  s.FFMpeg.MarginFrame = 2147483647;
  const TExportResult r = TExportRun(src, s).Execute();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.FramesWritten, 3 + TFFMpegSettings::kMaxMargin);
  // The size of a BMP file here depends on width, height and depth and not on content, so a blank
  // image gives the bytes for each frame of the feed.
  TPixelImage one;
  one.Width = one.Height = 16;
  one.Pixels.resize(256);
  std::vector<uint8_t> bmp;
  ASSERT_TRUE(EncodeBmp(one, 32, bmp));
  EXPECT_EQ(ReadBytes(dir / "out.bin").size(), bmp.size() * (3 + TFFMpegSettings::kMaxMargin));
}

// Each hang ends within its bound, with ffmpeg's whole process group gone
// and nothing of the video left.
TEST_F(FakeFFMpeg, HangsAreBoundedAndTheGroupIsKilled) {
  struct Case {
    const char *mode, *words;
    int size;
  };
  // A frame of 512 x 512 has 1 MiB of pixels, so eight of them fill the socket buffers and a send
  // has to wait. At 16 x 16 the whole feed fits, and the run waits for ffmpeg to finish instead.
  for (const Case& c : {Case{"stall", "stopped reading", 512}, Case{"trickle", "stopped reading", 512},
                        Case{"linger", "shows no progress", 16}}) {
    TExportShapeSource src(c.size, c.size);
    TExportSettings s = Fake(c.mode, 8);
    // Short limits for both waits, while sending and while finishing, keep the test quick.
    s.FFMpeg.SendTimeoutMs = 300;
    s.FFMpeg.FinishIdleMs = 300;
    const TExportResult r = TExportRun(src, s).Execute();
    EXPECT_FALSE(r.Ok) << c.mode;
    EXPECT_NE(r.Error.find(c.words), std::string::npos) << c.mode << ": " << r.Error;
    EXPECT_TRUE(FileNames(dir).empty()) << c.mode;
  }

  // A child of ffmpeg that keeps the error output open does not hold the run.
  TExportShapeSource src(16, 16);
  const TExportResult r = TExportRun(src, Fake("child", 3)).Execute();
  EXPECT_TRUE(r.Ok) << r.Error;
  // The script leaves the process number of its own child beside the output file.
  std::ifstream pidFile(dir / "out.bin.pid");
  int pid = 0;
  ASSERT_TRUE(pidFile >> pid);
  // Signal 0 sends nothing and only tells whether the process exists. A killed one exists until it
  // is reaped, so its state is read as well. The wait lasts about two seconds at most, 200 times
  // 10 ms.
  for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (stat >> pidText >> name >> state && state == "Z") break;  // killed, waiting for its reaper
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  // Passes when the process is gone, so that its stat cannot be read, or when it is a zombie.
  EXPECT_TRUE(!(stat >> pidText >> name >> state) || state == "Z") << "the child of ffmpeg still runs";
}

TEST_F(FakeFFMpeg, CancelFromAnotherThreadKillsAWaitingFFMpeg) {
  // A signal handler cancels while the run waits in a send that would take
  // the whole send timeout.
  TExportShapeSource src(512, 512);
  TExportSettings s = Fake("stall", 50);
  // Ten minutes: if Cancel did not break the wait, the test would visibly hang instead of passing
  // by way of the timeout.
  s.FFMpeg.SendTimeoutMs = 600000;
  TExportRun run(src, s);
  std::thread canceller;
  run.OnProgress = [&](const TExportProgress& p) {
    if (p.FrameIndex == 1)
      canceller = std::thread([&] {
        // The pause gives the run time to get into a send that the stalled script does not read.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run.Cancel();
      });
  };
  const TExportResult r = run.Execute();
  // The thread uses run, so it has to end before run goes out of scope. Joining also relies on
  // frame 1 having been reported, as a thread that was never started cannot be joined.
  canceller.join();
  EXPECT_TRUE(r.Cancelled);
  EXPECT_TRUE(FileNames(dir).empty());
}
