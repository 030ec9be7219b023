// The options of kinetra-cli export, shared with kinetra-cli batch so that a
// job in a job file means exactly what the same options mean on the command line.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

struct TExportRequest {
  std::string Rig;
  std::string Out;
  std::string Format = "png-argb";
  std::string Argb = "pma";
  std::string Fps = "base";
  std::string Start = "0", End = "1";
  std::string Bg = "000000";
  std::string Name = "images{frame}";
  std::vector<std::string> Tracks;  // pairs: N ANIMATION
  std::vector<std::string> Inputs;  // quadruples: OBJECT I X Y
  std::string Presets;
  std::string FFMpegTemplate, FFMpegPreset;
  std::string Port, Margin;
  int Threads = 0;
  bool Quiet = false;
  std::string Manifest;  // written after a complete export when not empty
};

// Adds RIG and every option to `cmd`, storing into `q`.
void AddExportOptions(CLI::App& cmd, TExportRequest& q);

// What makes the request unusable before any file is opened, as
// "OPTION: reason" (OPTION without its dashes); empty when nothing does.
std::string ExportRequestProblem(const TExportRequest& req);

// The options that decide the output files, as one JSON object (no --threads,
// --quiet or --manifest: those change how, not what, is written).
std::string ExportRequestJson(const TExportRequest& req);

// The export itself; the exit code.
int RunExport(const TExportRequest& req);

// `s` as a JSON string, quotes included.
std::string JsonQuote(const std::string& s);
