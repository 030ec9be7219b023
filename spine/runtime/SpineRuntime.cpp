/*
 * Keeps one process-wide copy of the host's texture callbacks; finalising resets both pointers to
 * null, so code that reads them must expect that.
 */
#include "SpineRuntime.h"

namespace kspine {

namespace {
RuntimeCallbacks g_callbacks;
}

void SpineImplement(const RuntimeCallbacks& callbacks) { g_callbacks = callbacks; }

void SpineInitialize() {}

void SpineFinalize() { g_callbacks = RuntimeCallbacks{}; }

const char* SpineGetVersion() { return "kspine 1.1 (reads Spine 3.7, 3.8, 4.0, 4.1 and 4.2 exports)"; }

const RuntimeCallbacks& InstalledCallbacks() { return g_callbacks; }

}  // namespace kspine
