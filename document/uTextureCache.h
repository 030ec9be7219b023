// Page textures shared between the instances that draw from the same image
// file: one decode and one set of mipmaps however many instances of a
// skeleton a rig holds. A texture lives while an instance holds it; the file
// is known by its path and content stamp (size and modification time), so a
// page changed on disk is read afresh by the next load.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

class TARGB8888;

class TTextureCache {
 public:
  // The process-wide cache the instances use.
  static TTextureCache& Shared();

  // The decoded image of `path` (shared, counted once more), or null when the
  // file is missing or cannot be decoded; `reason` then says why.
  TARGB8888* Acquire(const std::string& path, std::string& reason);
  // Gives back what Acquire or Adopt handed out; the last holder frees it.
  void Release(TARGB8888* texture);
  // Counts a texture made elsewhere (the error stand-in) so that Release frees it.
  TARGB8888* Adopt(std::unique_ptr<TARGB8888> texture);

  int Textures() const;  // distinct textures alive
  int Decodes() const { return fDecodes; }

 private:
  using Key = std::tuple<std::string, uintmax_t, int64_t>;  // path, size, modification time
  struct Entry {
    std::unique_ptr<TARGB8888> texture;
    int holders = 0;
    Key key;
    bool cached = false;  // in fByKey
  };
  mutable std::mutex fLock;
  std::map<Key, TARGB8888*> fByKey;
  std::map<const TARGB8888*, Entry> fEntries;
  int fDecodes = 0;
};
