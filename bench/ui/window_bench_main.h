// The main of a benchmark of the editor's windows: Qt on the offscreen
// platform, the editor's host, two workers; `install` (when given) sets up
// what the measured windows need besides.
#pragma once

#include <benchmark/benchmark.h>

#include "uEditorHost.h"
#include "uMultiCore.h"

#include <QApplication>

inline int RunWindowBenchmarks(int argc, char** argv, void (*install)() = nullptr) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TEditorHost host;
  if (install) install();
  MultiCoreSetup(2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  MultiCoreFree();
  return 0;
}
