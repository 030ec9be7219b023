/*
 * Keeps one process-wide copy of the host's texture callbacks, which spine_implement overwrites
 * and spine_finalize resets to null pointers.
 */
#include "SpineRuntime.h"

namespace kspine {

namespace {
RuntimeCallbacks g_callbacks;
}

void spine_implement(const RuntimeCallbacks& callbacks) { g_callbacks = callbacks; }

void spine_initialize() {}

void spine_finalize() { g_callbacks = RuntimeCallbacks{}; }

const char* spine_getVersion() { return "kspine 1.0 (reads Spine 3.7 and 3.8 exports)"; }

const RuntimeCallbacks& runtimeCallbacks() { return g_callbacks; }

}  // namespace kspine
