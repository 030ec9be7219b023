// Opening a rig through the C interface over arbitrary bytes, with the
// start-up character served from memory as its skeleton, atlas and images.
// The first byte picks what the rest is: a rig (most inputs), or a damaged
// skeleton or atlas behind the start-up rig. A rig that opens is played,
// drawn, snapshot and restored; no call may crash, and every failure must
// come with a message.
#include "kinetra/kinetra.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Files {
  std::map<std::string, std::vector<uint8_t>> byName;
  std::vector<uint8_t> rig;
  Files() {
    const std::string dir = KINETRA_SOURCE_DIR "/data/startup/";
    for (const char* name : {"character/kit.json", "character/kit.atlas", "character/kit.png", "wisp.png"})
      byName[name] = ReadFile(dir + name);
    rig = ReadFile(dir + "startup.kinetra");
  }
};

Files& Startup() {
  static Files f;
  return f;
}

struct Served {
  const std::map<std::string, std::vector<uint8_t>>* files;
};

int Read(void* user, const char* name, const void** data, size_t* size) {
  auto* s = static_cast<Served*>(user);
  auto it = s->files->find(name);
  if (it == s->files->end()) return 1;
  *data = it->second.data();
  *size = it->second.size();
  return 0;
}

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Files& startup = Startup();
  std::map<std::string, std::vector<uint8_t>> files = startup.byName;
  std::vector<uint8_t> rig(data + 1, data + size);
  const uint8_t mode = data[0] % 8;
  if (mode == 6 || mode == 7) {
    files[mode == 6 ? "character/kit.json" : "character/kit.atlas"] = rig;
    rig = startup.rig;
  }
  Served served{&files};
  kinetra_open_options options{};
  options.struct_size = sizeof options;
  options.read = Read;
  options.user = &served;
  kinetra_rig* handle = nullptr;
  if (kinetra_open_memory(rig.data(), rig.size(), "a=0:1,1:-1,40:9", &options, &handle) != KINETRA_OK) {
    Require(handle == nullptr && kinetra_last_error(nullptr)[0] != 0);
    return 0;
  }
  int32_t animations = 0, objects = 0;
  Require(kinetra_animation_count(handle, &animations) == KINETRA_OK);
  Require(kinetra_object_count(handle, &objects) == KINETRA_OK);
  for (int32_t i = 0; i < animations && i < 4; ++i) {
    const char* name = nullptr;
    Require(kinetra_animation_name(handle, i, &name) == KINETRA_OK);
    Require(kinetra_track_enter(handle, i, name, i ? 0.2f : 0) == KINETRA_OK);
  }
  for (int32_t o = 0; o < objects && o < 8; ++o) {
    kinetra_set_input(handle, o, 0, 1, -1, 0.1f);
    kinetra_apply_preset(handle, 0, o, 0);
  }
  kinetra_draw_list list;
  for (int step = 0; step < 6; ++step) {
    Require(kinetra_update(handle, step ? 0.05 : 0) == KINETRA_OK);
    Require(kinetra_draw(handle, 64, 64, &list) == KINETRA_OK);
    for (int32_t k = 0; k < list.index_count; ++k) Require(list.indices[k] >= 0 && list.indices[k] < list.vertex_count);
  }
  const void* snapshot = nullptr;
  size_t snapshotSize = 0;
  Require(kinetra_save_state(handle, &snapshot, &snapshotSize) == KINETRA_OK);
  const std::vector<uint8_t> copy(static_cast<const uint8_t*>(snapshot),
                                  static_cast<const uint8_t*>(snapshot) + snapshotSize);
  Require(kinetra_load_state(handle, copy.data(), copy.size()) == KINETRA_OK);
  if (animations > 0) kinetra_seek(handle, 0, 0.5);
  Require(kinetra_close(handle) == KINETRA_OK);
  return 0;
}
