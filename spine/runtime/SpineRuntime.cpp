#include "SpineRuntime.h"

namespace kspine {

namespace {
RuntimeCallbacks g_callbacks;
}

void SpineImplement(const RuntimeCallbacks& callbacks) { g_callbacks = callbacks; }

void SpineInitialize() {}

void SpineFinalize() { g_callbacks = RuntimeCallbacks{}; }

const char* SpineGetVersion() { return "kspine 1.0 (reads Spine 3.7 and 3.8 exports)"; }

const RuntimeCallbacks& InstalledCallbacks() { return g_callbacks; }

}  // namespace kspine
