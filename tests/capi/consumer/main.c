/* A game's first program on an installed libkinetra: open a rig, play an
   animation for a second, draw it. */
#include <kinetra/kinetra.h>
#include <stdio.h>

int main(int argc, char** argv) {
  kinetra_rig* rig = NULL;
  kinetra_draw_list list;
  if (argc < 2 || kinetra_open_file(argv[1], NULL, &rig) != KINETRA_OK) {
    fprintf(stderr, "open: %s\n", kinetra_last_error(NULL));
    return 1;
  }
  if (kinetra_track_enter(rig, 0, "play", 0) != KINETRA_OK) return 1;
  for (int i = 0; i <= 30; ++i)
    if (kinetra_update(rig, i ? 1.0 / 30 : 0) != KINETRA_OK) return 1;
  if (kinetra_draw(rig, 640, 640, &list) != KINETRA_OK || list.index_count == 0) return 1;
  printf("libkinetra %s: %d triangles\n", kinetra_version_string(), (int)(list.index_count / 3));
  return kinetra_close(rig) == KINETRA_OK ? 0 : 1;
}
