/*
 * Keeps one decoded texture per image file and counts its holders. Acquire finds or decodes a
 * texture, Adopt enters one made elsewhere, and Release counts down and frees it at zero. fEntries
 * owns the textures, while fByKey only points into it, so both must change together under fLock.
 */
#include "uTextureCache.h"

#include <filesystem>

#include "ARGB8888Lib.h"

TTextureCache& TTextureCache::Shared() {
  // Never destroyed: instances held by other static objects may give their
  // textures back during exit, after a static cache would be gone.
  static TTextureCache* cache = new TTextureCache;
  return *cache;
}

TARGB8888* TTextureCache::Acquire(const std::string& path, std::string& reason) {
  std::error_code ec;
  const std::filesystem::path p(path);
  const uintmax_t size = std::filesystem::file_size(p, ec);
  if (ec) {
    reason = "not found";
    return nullptr;
  }
  const auto time = std::filesystem::last_write_time(p, ec);
  // The canonical path lets different spellings of one file share a texture.
  const Key key{std::filesystem::weakly_canonical(p, ec).string(), size,
                ec ? 0 : int64_t(time.time_since_epoch().count())};
  // Held through the decode, so a second request for the same file waits and then finds the entry.
  std::lock_guard<std::mutex> lock(fLock);
  if (auto it = fByKey.find(key); it != fByKey.end()) {
    ++fEntries.at(it->second).holders;
    return it->second;
  }
  auto tex = std::make_unique<TARGB8888>(true);
  ++fDecodes;
  if (!tex->LoadFromFile(path)) {
    reason = tex->OutOfMemory ? std::string(kNotEnoughMemory)
                              : tex->LastError.empty() ? "file format error" : tex->LastError;
    return nullptr;
  }
  TARGB8888* raw = tex.get();
  fEntries[raw] = Entry{std::move(tex), 1, key, true};
  fByKey[key] = raw;
  return raw;
}

TARGB8888* TTextureCache::Adopt(std::unique_ptr<TARGB8888> texture) {
  std::lock_guard<std::mutex> lock(fLock);
  TARGB8888* raw = texture.get();
  // Not entered in fByKey, so Acquire cannot return it.
  fEntries[raw] = Entry{std::move(texture), 1, {}, false};
  return raw;
}

void TTextureCache::Release(TARGB8888* texture) {
  std::unique_ptr<TARGB8888> last;  // freed outside the lock
  {
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fEntries.find(texture);
    // A pointer that is not held here, null included, is ignored.
    if (it == fEntries.end()) return;
    if (--it->second.holders > 0) return;
    if (it->second.cached) fByKey.erase(it->second.key);
    last = std::move(it->second.texture);
    fEntries.erase(it);
  }
}

int TTextureCache::Textures() const {
  std::lock_guard<std::mutex> lock(fLock);
  return int(fEntries.size());
}
