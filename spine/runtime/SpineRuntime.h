// Start-up interface of the Spine runtime: the host hands in its texture callbacks
// once, before any atlas is loaded, and finalises at shutdown.
#pragma once

namespace kspine {

struct AtlasPage;

struct RuntimeCallbacks {
  // Called once per atlas page right after its header is read, with the page's image
  // path (atlas directory + page name). The host stores its texture in
  // page->rendererObject and may set page->width/height to the image size; the
  // UVs use that size only where the atlas gives no page size.
  void (*createTexture)(AtlasPage* page, const char* path) = nullptr;
  // Called for every page when its atlas is destroyed.
  void (*disposeTexture)(AtlasPage* page) = nullptr;
};

void SpineImplement(const RuntimeCallbacks& callbacks);
void SpineInitialize();
void SpineFinalize();  // forgets the callbacks
const char* SpineGetVersion();

const RuntimeCallbacks& InstalledCallbacks();

}  // namespace kspine
