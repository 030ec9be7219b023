// Load time of the example projects: atlas, JSON and binary skeleton, 3.8 and 3.7, and
// the 4.x exports (KINETRA_SPINE_EXAMPLES4) where the build found them.
// Peers measured in the same run: a bare simdjson parse of the same JSON text (the
// floor for any JSON loader built on it) and a copy of the binary file's bytes.
// Each benchmark also reports the heap allocations one load makes.
#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Atlas.h"
#include "SkeletonBinary.h"
#include "SkeletonJson.h"

#include "alloc_count.h"
#include "read_file.h"

namespace {

// The texts and bytes of one project, read before measuring so that disk time stays out of the
// results.
struct Project {
  std::string name, dir, atlasText, json, skel;
};

Project LoadProject(const std::string& folder, const std::string& root = KINETRA_SPINE_EXAMPLES,
                    const std::string& suffix = "") {
  Project p;
  // The suffix keeps benchmark names apart where both example trees have a folder of the same
  // name: "raptor" and "raptor-42".
  p.name = folder + suffix;
  p.dir = root + "/" + folder + "/";
  // Cuts a version from the folder name, "spineboy-37" to "spineboy". The hyphen in
  // "celestial-circus" belongs to the name, so that one is kept whole.
  const std::string base = folder.starts_with("celestial") ? folder : folder.substr(0, folder.find('-'));
  p.atlasText = ReadFile(p.dir + base + ".atlas");
  p.json = ReadFile(p.dir + base + "-pro.json");
  p.skel = ReadFile(p.dir + base + "-pro.skel");
  return p;
}

std::unique_ptr<kspine::Atlas> Atlas(const Project& p) {
  std::string error;
  auto atlas = kspine::ReadAtlas(p.atlasText, p.dir, nullptr, "bench.atlas", &error);
  // A failed load stops the program; otherwise an early return would be timed as a fast load.
  if (!atlas) std::abort();
  return atlas;
}

// Times `load` and counts its heap allocations. The counter holds the last iteration's count, not
// a sum or a mean.
template <class F>
void Measure(benchmark::State& state, F&& load) {
  long long allocations = 0;
  for (auto _ : state) {
    const long long before = HeapAllocations();
    load();
    allocations = HeapAllocations() - before;
  }
  state.counters["allocs"] = double(allocations);
}

// The lambdas copy the project, because main passes a temporary that is gone before the benchmarks
// run.
void Register(const Project& p) {
  benchmark::RegisterBenchmark(("atlas/" + p.name).c_str(), [p](benchmark::State& s) {
    Measure(s, [&] { benchmark::DoNotOptimize(Atlas(p)); });
  });
  benchmark::RegisterBenchmark(("json/" + p.name).c_str(), [p](benchmark::State& s) {
    // The atlas and the reader are made outside the measured loop, so the figure is the skeleton's
    // alone.
    auto atlas = Atlas(p);
    kspine::SkeletonJson reader(*atlas);
    Measure(s, [&] {
      auto d = reader.ReadSkeletonData(p.json);
      if (!d) std::abort();
      benchmark::DoNotOptimize(d);
    });
  });
  benchmark::RegisterBenchmark(("json_parse_peer/" + p.name).c_str(), [p](benchmark::State& s) {
    Measure(s, [&] {
      // simdjson needs spare bytes after the text, so this copy is part of the peer's time, as is
      // a new parser each round.
      const simdjson::padded_string padded(p.json);
      simdjson::dom::parser parser;
      simdjson::dom::element root;
      if (parser.parse(padded).get(root)) std::abort();
      benchmark::DoNotOptimize(root);
    });
  });
  benchmark::RegisterBenchmark(("binary/" + p.name).c_str(), [p](benchmark::State& s) {
    auto atlas = Atlas(p);
    kspine::SkeletonBinary reader(*atlas);
    Measure(s, [&] {
      auto d = reader.ReadSkeletonData(reinterpret_cast<const uint8_t*>(p.skel.data()), p.skel.size());
      if (!d) std::abort();
      benchmark::DoNotOptimize(d);
    });
  });
  benchmark::RegisterBenchmark(("binary_copy_peer/" + p.name).c_str(), [p](benchmark::State& s) {
    Measure(s, [&] {
      std::vector<uint8_t> copy(p.skel.begin(), p.skel.end());
      benchmark::DoNotOptimize(copy.data());
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* folder : {"spineboy", "raptor", "spineboy-37", "raptor-37"}) Register(LoadProject(folder));
  // An empty root skips the 4.x rows. Folders without a hyphen get "-42"; "spineboy-41" already
  // carries its version.
  if (const std::string root4 = KINETRA_SPINE_EXAMPLES4; !root4.empty())
    for (const char* folder : {"spineboy", "raptor", "spineboy-41", "spineboy-40", "celestial-circus"})
      Register(LoadProject(folder, root4, std::string(folder).find('-') == std::string::npos ? "-42" : ""));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
