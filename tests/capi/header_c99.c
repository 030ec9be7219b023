/* Built with -std=c99 -pedantic -Werror: the header is plain C99. */
#include "kinetra/kinetra.h"

int kinetra_header_is_c99(void) { return (int)sizeof(kinetra_vertex) + KINETRA_OK; }
