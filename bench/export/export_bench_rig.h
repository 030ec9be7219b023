// What the export benchmarks share: a scratch folder per process, the
// settings of a run and the start-up rig framed for the export's canvas.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Kinetra.h"
#include "uExportRun.h"
#include "uProjectCommon.h"
#include "uUtf.h"

// An empty folder below the temporary one, named after the benchmark and this
// process so that parallel runs never share files; ends with a slash.
inline std::string ExportScratch(const std::string& bench, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path p = fs::temp_directory_path() / (bench + std::to_string(::getpid())) / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string() + "/";
}

// `frames` frames at 30 fps into `out` on `threads` workers.
inline TExportSettings ExportSettings(TExportFormat f, int frames, const std::string& out, int threads = 2) {
  TExportSettings s;
  s.Format = f;
  s.Framerate = 30;
  s.TotalFrame = frames;
  s.OutputPath = out;
  s.Threads = threads;
  return s;
}

// Loads the start-up rig into `f` and sets its canvas to w x h around the
// rig's own centre; a benchmark without it measures nothing, so a failed load
// ends the run.
inline TKinetra& LoadStartupRig(TProjectFile& f, int w, int h) {
  f.SetFilename(FromUtf8(std::string(KINETRA_SOURCE_DIR) + "/data/startup/startup.kinetra"));
  if (!f.LoadFromBinary()) {
    std::fprintf(stderr, "the start-up rig cannot be loaded\n");
    std::exit(1);
  }
  TKinetra& rig = f.Anim();
  const float cx = std::floor(rig.Offset.x + rig.Size.x / 2), cy = std::floor(rig.Offset.y + rig.Size.y / 2);
  rig.Size = {float(w), float(h), 0};
  rig.Offset = {cx - w / 2.0f, cy - h / 2.0f, 0};
  return rig;
}
