// The header from C++: extern "C" names and structs the same size as in C.
#include "kinetra/kinetra.h"

static_assert(sizeof(kinetra_vertex) == 20, "laid out as SDL_Vertex");
int kinetra_header_is_cxx() { return kinetra_version() != 0; }
