/*
 * Drives TExportRun and the functions around it, from the texts of the dialog through the frame
 * names to the files on disk. A test sets up a source and a TExportSettings, calls Execute, and
 * then judges the result, the files in the scratch folder and the state the source is left in.
 * OnProgress is the way into a running export: tests record times, cancel or delete the output
 * folder from it. One test leaves the run out and drives TFrameTaker directly with a renderer and
 * three buffers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "export_fixtures.h"
#include "uExportFrameTaker.h"
#include "uExportRun.h"
#include "uMultiCore.h"

TEST(ExportSettings, DialogTextsGiveTheRunSettings) {
  // The words "base framerate" take the second argument, the source's own rate. Numbers are held
  // between 1 and 120.
  EXPECT_EQ(ExportFramerate("base framerate", 24), 24);
  EXPECT_EQ(ExportFramerate("30", 24), 30);
  EXPECT_EQ(ExportFramerate("500", 24), 120);
  EXPECT_EQ(ExportFramerate("0", 24), 1);
  // Times are in seconds; text that is no number and negative values give 0, and 1e9 is cut to
  // 65535.
  EXPECT_EQ(ExportTime("2.5"), 2.5);
  EXPECT_EQ(ExportTime("abc"), 0);
  EXPECT_EQ(ExportTime("-3"), 0);
  EXPECT_EQ(ExportTime("1e9"), 65535);
  // The count is the length times the framerate, 3 * 30 = 90. The largest time and rate give 65535
  // * 120 = 7864200, which still fits an int.
  EXPECT_EQ(ExportTotalFrame(0, 3, 30), 90);
  EXPECT_EQ(ExportTotalFrame(5, 3, 30), 1);  // end before start still renders one frame
  EXPECT_EQ(ExportTotalFrame(0, 65535, 120), 7864200);

  struct Case {
    const char *text, *rig, *want;
  };
  // Relative text is put under the rig folder, while a leading slash or a drive letter makes the
  // path stand alone. Backslashes turn into slashes, and the result ends in one slash whether or
  // not the inputs did.
  for (const Case& c : {Case{"", "/rigs/a/", "/rigs/a/"}, Case{"output\\", "/rigs/a/", "/rigs/a/output/"},
                        Case{"out", "/rigs/a", "/rigs/a/out/"}, Case{"/abs/x", "/rigs/a/", "/abs/x/"},
                        Case{"C:\\exports\\run", "/rigs/a/", "C:/exports/run/"}})
    EXPECT_EQ(ExportOutputPath(c.text, c.rig), c.want) << c.text;

  // The colour counts for the RGB formats; an ARGB format, or text that is no hex number, gives 0.
  EXPECT_EQ(ExportBGColor("0000FF", efPngRGB), 0x0000FFu);
  EXPECT_EQ(ExportBGColor("FF0000", efBitmapRGB), 0xFF0000u);
  EXPECT_EQ(ExportBGColor("FF0000", efPngARGB), 0u);
  EXPECT_EQ(ExportBGColor("FF0000", efBitmapARGB), 0u);
  EXPECT_EQ(ExportBGColor("red", efPngRGB), 0u);
  EXPECT_EQ(ExportFilenameTemplate(""), "images{frame}");
  EXPECT_EQ(ReplaceNoCase("a{FRAME}b{Frame}", "{frame}", "7"), "a7b7");
}

TEST(ExportSettings, FrameFileNames) {
  TExportSettings s = Settings("/out/", efJpegRGB);
  s.FileTemplate = "img_{frame}_{ms}_{PRESET}_{presetno}";
  // The values after the settings are frame, milliseconds, preset number and preset name. The
  // frame is padded to four digits but not cut to them, so 12345 keeps all five.
  EXPECT_EQ(TExportRun::FrameFileName(s, 7, 233, 2, "walk"), "/out/img_0007_233_walk_2.jpg");
  EXPECT_EQ(TExportRun::FrameFileName(s, 12345, 0, 0, "none"), "/out/img_12345_0_none_0.jpg");
  // A preset name cannot lead out of the folder.
  EXPECT_EQ(TExportRun::FrameFileName(s, 0, 0, 1, "../../etc"), "/out/img_0000_0_.._.._etc_1.jpg");
  // For an ffmpeg format the name gets no extension.
  s.Format = efFFMpegRGB;
  EXPECT_EQ(TExportRun::FrameFileName(s, 1, 0, 0, "none"), "/out/img_0001_0_none_0");
  s.FileTemplate = "{preset}/f{frame}";
  // A slash written in the template makes a sub folder, but the preset name ".." becomes "__",
  // because as a folder of its own it would lead upwards.
  EXPECT_EQ(TExportRun::FrameFileName(s, 3, 0, 1, ".."), "/out/__/f0003");
}

class ExportRunTest : public ExportFolder {
 protected:
  // Runs once, before the first test of the fixture. The split of 200 rows into two cells, which a
  // test below counts on, follows from the two workers.
  static void SetUpTestSuite() { MultiCoreSetup(2); }
};

TEST_F(ExportRunTest, NinetyFramesAtThirtyFramesPerSecondNamedFromZero) {
  TExportShapeSource src(24, 16);
  TExportSettings s = Settings(Dir(), efBitmapRGB, ExportTotalFrame(0, 3, 30));
  TExportRun run(src, s);
  std::vector<double> times;
  // Reports whose text does not mention a frame are left out, so that times[i] belongs to frame i.
  run.OnProgress = [&](const TExportProgress& p) {
    if (p.Info.find("frame") != std::string::npos) times.push_back(p.Time);
  };
  const TExportResult r = run.Execute();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.FramesWritten, 90);
  const auto names = FileNames(dir);
  ASSERT_EQ(names.size(), 90u);
  EXPECT_EQ(names.front(), "images0000.bmp");
  EXPECT_EQ(names.back(), "images0089.bmp");
  // Frame i at i / 30 s exactly as computed from i: no drift after 89 steps.
  ASSERT_EQ(times.size(), 90u);
  EXPECT_EQ(times[89], 89.0 / 30.0);
  // The source is moved on by time steps, and their sum may differ from 89 / 30 in the last
  // digits, hence the tolerance here and the exact comparison above.
  EXPECT_NEAR(src.Time, 89.0 / 30.0, 1e-12);
  EXPECT_FALSE(src.ExportMode);
  EXPECT_EQ(src.RestoreCount, 1);
}

TEST_F(ExportRunTest, MillisecondNamesBaseFramerateAndStartTime) {
  TExportShapeSource src(16, 16, 24);
  TExportSettings s = Settings(Dir(), efPngRGB);
  s.Framerate = ExportFramerate("base framerate", src.BaseFramerate());
  s.StartTime = 1.5;
  // Four frames at 24 fps lie 0, 41.67, 83.33 and 125 ms after the start. The names drop the
  // fraction and count from the start time, so the first is t0 and not t1500.
  s.TotalFrame = ExportTotalFrame(s.StartTime, s.StartTime + 4.0 / 24, s.Framerate);
  s.FileTemplate = "t{ms}";
  const TExportResult r = TExportRun(src, s).Execute();
  ASSERT_TRUE(r.Ok) << r.Error;
  // FileNames sorts as text, which puts t125 before t41.
  EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"t0.png", "t125.png", "t41.png", "t83.png"}));
  EXPECT_NEAR(src.Time, 1.5 + 3.0 / 24, 1e-12);

  // TotalFrame is still 4, now with steps of 33.33 ms: the third frame, at 66.67 ms, is named u66,
  // so the value is cut and not rounded.
  s.Framerate = 30;
  s.FileTemplate = "u{MS}";
  s.OutputPath = Dir() + "thirty";
  ASSERT_TRUE(TExportRun(src, s).Execute().Ok);
  EXPECT_EQ(FileNames(dir / "thirty"),
            (std::vector<std::string>{"u0.png", "u100.png", "u33.png", "u66.png"}));
}

TEST_F(ExportRunTest, EveryPresetIsOneRunAndInputsAreRestored) {
  TExportShapeSource src(16, 16);
  // Applying a preset changes the object's input, so it starts from a value the test can look for
  // afterwards.
  src.Input = 3;
  TExportSettings s = PresetSettings(Dir(), efPngRGB, 2);
  s.FileTemplate = "p{presetno}_{preset}_{frame}";
  const TExportResult r = TExportRun(src, s).Execute();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Runs, 3);
  EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"p0_red_0000.png", "p0_red_0001.png",
                                                      "p1_green_0000.png", "p1_green_0001.png",
                                                      "p2_blue_0000.png", "p2_blue_0001.png"}));
  // The presets tint the sprite, so the runs differ; the object's input is back.
  EXPECT_NE(DecodeFile(dir / "p0_red_0001.png").Pixels, DecodeFile(dir / "p2_blue_0001.png").Pixels);
  EXPECT_EQ(src.Input, 3);

  // A target that names no object renders once without presets.
  fs::remove_all(dir);
  s.PresetTarget = "nobody";
  // The name then falls back to "none" and the number to 0.
  const TExportResult once = TExportRun(src, s).Execute();
  EXPECT_EQ(once.Runs, 1);
  EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"p0_none_0000.png", "p0_none_0001.png"}));
}

TEST_F(ExportRunTest, ArgbIgnoresTheBackgroundAndRgbKeepsIt) {
  TExportShapeSource src(32, 32);
  for (TExportFormat f : {efPngARGB, efPngRGB, efBitmapARGB}) {
    // Each format gets a folder named after its number, since two of the three would write the
    // same images0000.png.
    TExportSettings s = Settings(Dir() + std::to_string(int(f)), f, 1);
    s.BGColor = ExportBGColor("FF0000", f);
    ASSERT_TRUE(TExportRun(src, s).Execute().Ok);
    const TPixelImage img = DecodeFile(dir / std::to_string(int(f)) / (std::string("images0000") + ExportFormatInfo(f).Extension));
    // The bottom right corner is outside every shape.
    EXPECT_EQ(img.At(31, 31), f == efPngRGB ? 0xFFFF0000u : 0x00000000u) << int(f);
  }
}

TEST_F(ExportRunTest, PixelsDoNotDependOnThreadsOrFileFormat) {
  TExportShapeSource src(96, 64);
  auto exportTo = [&](const std::string& sub, TExportFormat f, int threads) {
    TExportSettings s = Settings(Dir() + sub, f, 6);
    s.Threads = threads;
    const TExportResult r = TExportRun(src, s).Execute();
    EXPECT_TRUE(r.Ok) << r.Error;
    // The files are taken to be in frame order, so the loop below can compare the exports index by
    // index.
    return r.Files;
  };
  const auto one = exportTo("one", efPngARGB, 1);
  const auto two = exportTo("two", efPngARGB, 2);
  const auto bmp = exportTo("bmp", efBitmapARGB, 2);
  ASSERT_EQ(one.size(), 6u);
  ASSERT_EQ(two.size(), 6u);
  ASSERT_EQ(bmp.size(), 6u);
  bool translucent = false;
  for (size_t i = 0; i < one.size(); ++i) {
    // Between thread counts the PNG files must agree byte for byte. The BMP file holds the same
    // frame in other bytes, so it is compared after decoding.
    EXPECT_EQ(ReadBytes(one[i]), ReadBytes(two[i])) << i;
    const TPixelImage png = DecodeFile(one[i]);
    EXPECT_EQ(png.Pixels, DecodeFile(bmp[i]).Pixels) << i;
    for (uint32_t p : png.Pixels) translucent |= (p >> 24) > 0 && (p >> 24) < 255;
  }
  EXPECT_TRUE(translucent);  // the comparison covers partial alpha
}

// On the pool (200 rows on 2 workers: two cells, the square in one, the
// triangle in the other) and whole on the encoders, where each buffer's
// renderer keeps the cells of a frame several frames back.
TEST_F(ExportRunTest, FramesWithStillPartsMatchFramesRenderedOneByOne) {
  for (bool whole : {false, true})
    for (TExportARGBFormat argb : {argbPMA, argbBleed}) {
      StillAndMovingSource src(64, 200);
      // The expected frames are rendered before the run. SetupExport sets the frame counter back
      // to -1, so the run draws the same sequence from its start. In 14 frames the square moves
      // alone at 3, 6 and 9, the triangle changes alone at 4 and 8, and both change at 12.
      const auto want = src.Frames(14, argb == argbBleed);
      // The folder name carries the mode as well as the ARGB format, so the four exports do not
      // overwrite each other.
      TExportSettings s = Settings(Dir() + std::to_string(int(argb)) + (whole ? "w" : ""), efPngARGB, 14);
      s.ARGBFormat = argb;
      s.WholeFramesOnEncoders = whole;
      const TExportResult r = TExportRun(src, s).Execute();
      ASSERT_TRUE(r.Ok) << r.Error;
      ASSERT_EQ(r.Files.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(DecodeFile(r.Files[i]).Pixels, want[i]) << "frame " << i << " whole " << whole;
    }
}

TEST(ExportFrameTaker, BuffersOfOlderFramesGetEveryRowChangedSince) {
  MultiCoreSetup(2);  // 200 rows make two cells: the square's and the triangle's
  // Fresh buffers, and buffers one, two and three frames old, in an uneven order.
  const int order[] = {0, 1, 2, 2, 0, 1, 1, 1, 0, 2, 0, 0, 1, 2, 2, 1, 0, 0};
  for (bool bleed : {false, true})
    for (TARGB8888OutputFormat f : {aofRGB, aofARGB, aofAlphaOnly}) {
      StillAndMovingSource src(64, 200);
      TARGB8888CellDraw r(true, 1024);
      r.SetSize(64, 200);
      r.SetRenderingAlpha(true);
      r.SetRenderingAlphaBleedMode(bleed);
      TFrameTaker taker(r, f);
      TPooledFrame pool[3];
      // Take is handed buffers that already have the size of the frame, 64 x 200.
      for (TPooledFrame& b : pool) b.Image.Pixels.resize(64 * 200);
      src.SetupExport(0);
      int partial = 0;
      for (int i = 0; i < int(std::size(order)); ++i) {
        src.UpdateExport(i ? 1.0 / 30 : 0);
        src.DrawExport(r);
        r.Rendering(0);
        // Rendered follows each Rendering and comes before Take, also for frames that go to
        // another buffer: the taker has to know of those changes when an older buffer comes round
        // again.
        taker.Rendered();
        partial += r.CellRefreshCount() == 1;
        // Buffer 2, for instance, takes frame 3 and then frame 9, so rows changed in any of the
        // frames 4 to 9 must reach it in one Take.
        TPooledFrame& b = pool[order[i]];
        taker.Take(b);
        ASSERT_EQ(b.Image.Pixels, r.GetAlphaBitmap(f)->Bitmap()->ExtractPixels())
            << "frame " << i << " bleed " << bleed << " format " << f;
      }
      // Frames 3, 4, 6, 8, 9, 15 and 16 change one of the two parts. Without redraws of a single
      // cell the comparisons would say nothing about kept rows.
      EXPECT_GT(partial, 3);
    }
}

TEST_F(ExportRunTest, EveryImageFormatWritesWhatItNames) {
  TExportShapeSource src(40, 30);
  struct Case {
    TExportFormat f;
    bool grey;
  };
  // The formats that write alpha alone are expected to decode as grey, the RGB ones as colour.
  for (const Case& c : {Case{efBitmapRGB, false}, Case{efBitmapA, true}, Case{efPngA, true},
                        Case{efJpegRGB, false}, Case{efJpegA, true}}) {
    const std::string sub = std::to_string(int(c.f));
    TExportSettings s = Settings(Dir() + sub, c.f, 1);
    // The three channels 0x10, 0x20 and 0x30 differ, so a background pixel in an RGB file cannot
    // pass for grey.
    s.BGColor = 0x102030;
    ASSERT_TRUE(TExportRun(src, s).Execute().Ok);
    const TPixelImage img = DecodeFile(dir / sub / (std::string("images0000") + ExportFormatInfo(c.f).Extension));
    ASSERT_EQ(img.Width, 40);
    ASSERT_EQ(img.Height, 30);
    bool grey = true;
    for (uint32_t p : img.Pixels) {
      // None of these formats stores an alpha channel, so the decoder has to report opaque pixels.
      EXPECT_EQ(p >> 24, 0xFFu);
      grey &= ((p >> 16) & 255) == ((p >> 8) & 255) && (p & 255) == ((p >> 8) & 255);
    }
    EXPECT_EQ(grey, c.grey) << int(c.f);
  }
}

TEST_F(ExportRunTest, RefusedBeforeAnythingIsWritten) {
  // A width of 15 is refused, while 16 x 16 is used by runs that must succeed. The message has to
  // quote the size.
  TExportShapeSource small(15, 40);
  TExportResult r = TExportRun(small, Settings(Dir() + "a")).Execute();
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("15 x 40"), std::string::npos) << r.Error;

  TExportShapeSource silent(16, 16);
  silent.TestTrack = false;
  r = TExportRun(silent, Settings(Dir() + "a")).Execute();
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(r.Error.empty());

  TExportShapeSource src(16, 16);
  TExportSettings s = Settings(Dir() + "a");
  // Dots written in the template itself are refused, unlike a preset name of "..", which is
  // renamed and then accepted.
  s.FileTemplate = "../escape{frame}";
  r = TExportRun(src, s).Execute();
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("leaves the output folder"), std::string::npos) << r.Error;
  // FileNames lists files and not folders, so this proves that no frame was written, not that no
  // folder was made.
  EXPECT_TRUE(FileNames(dir).empty());

  // Every frame would go to one file.
  s.FileTemplate = "still_{preset}";
  r = TExportRun(src, s).Execute();
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("for every frame"), std::string::npos) << r.Error;
  EXPECT_TRUE(FileNames(dir).empty());

  // The output folder cannot be made: a file stands where it would go.
  std::ofstream(dir / "file") << "x";
  r = TExportRun(src, Settings(Dir() + "file/sub")).Execute();
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("file/sub"), std::string::npos) << r.Error;
  EXPECT_EQ(FileNames(dir), std::vector<std::string>{"file"});
  // The refusals, too, must leave the source outside export mode.
  EXPECT_FALSE(src.ExportMode);
}

TEST_F(ExportRunTest, OddCharactersStayInTheFileName) {
  TExportShapeSource src(16, 16);
  // Quotes, semicolons, backticks and $( ) mean something to a shell. Here they are plain
  // characters and must turn up unchanged in the folder and file names.
  TExportSettings s = Settings(Dir() + "we \"ird; $(touch PWNED)", efPngRGB, 1);
  s.FileTemplate = "a \"b\"; $(touch PWNED) `x` {frame}";
  const TExportResult r = TExportRun(src, s).Execute();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(FileNames(dir),
            std::vector<std::string>{"we \"ird; $(touch PWNED)/a \"b\"; $(touch PWNED) `x` 0000.png"});
}

// Both ways of rendering: on the run's thread, and whole on the encoders.
TEST_F(ExportRunTest, CancelStopsBetweenFramesAndLeavesWholeFiles) {
  for (bool whole : {false, true}) {
    TExportShapeSource src(32, 32);
    src.Input = 1;
    const fs::path out = dir / (whole ? "whole" : "pool");
    // Fifty frames for each of three presets: if Cancel ended just the current preset, the run
    // count below would be more than 1.
    TExportSettings s = PresetSettings(out.string(), efPngARGB, 50);
    s.WholeFramesOnEncoders = whole;
    TExportRun run(src, s);
    run.OnProgress = [&](const TExportProgress& p) {
      if (p.FrameIndex == 5) run.Cancel();
    };
    const TExportResult r = run.Execute();
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(r.Runs, 1);
    const auto names = FileNames(out);
    // The cancel comes with the report of frame 5, so frames 0 to 4 are on disk and nothing after
    // them, in both modes.
    EXPECT_EQ(names.size(), 5u) << "whole " << whole;
    // Decoding each file shows that none was cut short.
    for (const auto& n : names) EXPECT_EQ(DecodeFile(out / n).Width, 32) << n;
    EXPECT_FALSE(src.ExportMode);
    EXPECT_EQ(src.Input, 1);
  }
}

// A failing write ends the run whichever thread renders, and names the frame.
TEST_F(ExportRunTest, OutputFolderVanishingStopsWithTheFrameAndFile) {
  for (bool whole : {false, true}) {
    TExportShapeSource src(32, 32);
    const std::string sub = whole ? "whole" : "pool";
    // With 200 frames there are plenty left to write once the folder is gone at frame 4.
    TExportSettings s = Settings(Dir() + sub, efBitmapARGB, 200);
    s.WholeFramesOnEncoders = whole;
    TExportRun run(src, s);
    run.OnProgress = [&](const TExportProgress& p) {
      // The writer thread may add a file while the folder is emptied; retry
      // until the folder itself is gone.
      if (p.FrameIndex != 4) return;
      // With an error code remove_all reports a folder that filled up again instead of throwing,
      // and the loop tries once more.
      std::error_code ec;
      do fs::remove_all(dir / sub, ec);
      while (ec);
    };
    const TExportResult r = run.Execute();
    EXPECT_FALSE(r.Ok);
    // A failed write must not be reported as a cancel.
    EXPECT_FALSE(r.Cancelled);
    EXPECT_NE(r.Error.find("frame "), std::string::npos) << r.Error;
    // Which frame meets the error first depends on timing, so just the start of the name is
    // compared; images0000 to images0199 share it.
    EXPECT_NE(r.Error.find(Dir() + sub + "/images0"), std::string::npos) << r.Error;
    EXPECT_NE(r.Error.find("No such file"), std::string::npos) << r.Error;
    EXPECT_LT(r.FramesWritten, 200);
    // The run must not make the folder again to carry on.
    EXPECT_FALSE(fs::exists(dir / sub));
    EXPECT_EQ(src.RestoreCount, 1);
  }
}

TEST_F(ExportRunTest, PresetNamesAndSubFoldersStayInTheOutputFolder) {
  TExportShapeSource src(16, 16);
  // The slash in "sub/.." is replaced, which leaves the harmless name "sub_..", while ".." alone
  // becomes "__". The slash in the template still makes a folder for each preset.
  src.PresetNames = {"..", "sub/.."};
  TExportSettings s = PresetSettings(Dir() + "out", efBitmapRGB, 2);
  s.FileTemplate = "{preset}/f{frame}";
  const TExportResult r = TExportRun(src, s).Execute();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"out/__/f0000.bmp", "out/__/f0001.bmp",
                                                       "out/sub_../f0000.bmp", "out/sub_../f0001.bmp"}));
}

// The temporaries are this run's own: a link or another run's temporary under
// the name a frame would take is neither written through nor replaced.
TEST_F(ExportRunTest, TemporariesAreCreatedNewUnderAPrivateName) {
  std::ofstream(dir / "victim") << "precious";
  fs::create_directories(dir / "out");
  // The link is relative to the folder it lies in, so it leads to the victim file one level up.
  // Writing a frame through it would destroy that file's text.
  fs::create_symlink("../victim", dir / "out" / "images0000.png.part");
  std::ofstream(dir / "out" / "images0001.png.part") << "another run's frame";
  TExportShapeSource src(16, 16);
  const TExportResult r = TExportRun(src, Settings(Dir() + "out")).Execute();
  ASSERT_TRUE(r.Ok) << r.Error;
  // "precious" has 8 bytes and "another run's frame" has 19, so an overwritten file shows by its
  // size.
  EXPECT_EQ(ReadBytes(dir / "victim").size(), 8u);
  EXPECT_EQ(ReadBytes(dir / "out" / "images0001.png.part").size(), 19u);
  EXPECT_TRUE(fs::is_symlink(dir / "out" / "images0000.png.part"));
  // The link is counted because is_regular_file looks at the file it leads to.
  EXPECT_EQ(FileNames(dir / "out").size(), 6u);  // four frames beside the two strangers
  for (int i = 0; i < 4; ++i) EXPECT_EQ(DecodeFile(dir / "out" / ("images000" + std::to_string(i) + ".png")).Width, 16);
}
