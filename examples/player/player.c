/* A small game on libkinetra: it plays a rig (the start-up rig by default),
   steers it from the keyboard, the mouse or a gamepad and draws the
   library's triangles with SDL_RenderGeometry. It uses nothing but the
   public header.

     kinetra-player [RIG] [--object NAME] [--track0 ANIM] [--frames N]
                    [--fps N] [--out DIR] [--input PAIR X Y]

   Arrows (or the left stick) walk, the mouse (or the right stick) looks,
   space (or button A) plays "wave" on track 1. Events the rig raises are
   printed and shown in the window title. With --frames the player stops
   after that many frames stepped at --fps (the rig's frame rate by default)
   and, with --out, writes each as DIR/frameNNNN.bmp: with
   SDL_VIDEODRIVER=dummy it runs without a display. */
#include <kinetra/kinetra.h>

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Filled once by parse, then read by main. The strings point into argv or at literals, so none is
   freed. Zero or null means not given, and main then picks the frame rate, object or animation
   itself; input_pair uses -1 for that, because 0 is a pair in use (walking). */
typedef struct {
  const char* rig_path;
  const char* object;
  const char* track0;
  const char* out;
  int frames;
  int fps;
  int input_pair;
  float input_x, input_y;
} options;

/* Returns 1 so that main can hand the result straight back as its exit status. A null rig serves
   when opening failed and there is no rig to ask. */
static int fail(const char* what, kinetra_rig* rig) {
  fprintf(stderr, "kinetra-player: %s: %s\n", what, kinetra_last_error(rig));
  return 1;
}

/* Returns 1 to go on and 0 once the usage is printed. An option short of its values matches no
   branch and, as it begins with a dash, ends in the usage; of several bare arguments the last is
   the rig. */
static int parse(int argc, char** argv, options* o) {
  memset(o, 0, sizeof *o);
  o->rig_path = "startup/startup.kinetra";
  o->input_pair = -1;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    /* Arguments left after this one: for "--input 1 0.5 0" as the whole command line, argc is 5
       and i is 1, so more is 3, just enough. */
    const int more = argc - i - 1;
    if (!strcmp(a, "--object") && more >= 1) o->object = argv[++i];
    else if (!strcmp(a, "--track0") && more >= 1) o->track0 = argv[++i];
    else if (!strcmp(a, "--frames") && more >= 1) o->frames = atoi(argv[++i]);
    else if (!strcmp(a, "--fps") && more >= 1) o->fps = atoi(argv[++i]);
    else if (!strcmp(a, "--out") && more >= 1) o->out = argv[++i];
    else if (!strcmp(a, "--input") && more >= 3) {
      o->input_pair = atoi(argv[++i]);
      o->input_x = (float)atof(argv[++i]);
      o->input_y = (float)atof(argv[++i]);
    } else if (a[0] != '-') o->rig_path = a;
    else {
      fprintf(stderr, "usage: kinetra-player [RIG] [--object NAME] [--track0 ANIM] [--frames N] [--fps N] "
                      "[--out DIR] [--input PAIR X Y]\n");
      return 0;
    }
  }
  return 1;
}

/* One texture per page of the rig, made once. */
static SDL_Texture** make_textures(SDL_Renderer* r, kinetra_rig* rig, int32_t* count) {
  /* A page that is skipped or fails keeps its null slot, so the array index stays equal to the
     batches' page number. */
  SDL_Texture** t;
  if (kinetra_page_count(rig, count) != KINETRA_OK) return NULL;
  /* The extra element keeps the size above zero for a rig without pages. */
  t = (SDL_Texture**)calloc((size_t)*count + 1, sizeof *t);
  for (int32_t i = 0; t && i < *count; ++i) {
    kinetra_page_info p;
    if (kinetra_page_info_get(rig, i, &p) != KINETRA_OK || !p.rgba) continue;
    t[i] = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, p.width, p.height);
    if (t[i]) {
      /* The pitch is in bytes, four per pixel with no padding between rows: 1024 for a page 256
         wide. */
      SDL_UpdateTexture(t[i], NULL, p.rgba, p.width * 4);
      SDL_SetTextureScaleMode(t[i], SDL_ScaleModeLinear);
    }
  }
  return t;
}

static SDL_BlendMode blend_of(const kinetra_draw_batch* b) {
  if (b->blend == KINETRA_BLEND_ADDITIVE) return SDL_BLENDMODE_ADD;
  if (b->blend == KINETRA_BLEND_MULTIPLY) return SDL_BLENDMODE_MOD;
  return SDL_BLENDMODE_BLEND;
}

/* Clears first, so a failed kinetra_draw leaves a black frame. Batches go out in list order, since
   later ones blend over earlier ones; they share one vertex array and differ in their index range. */
static void draw(SDL_Renderer* r, kinetra_rig* rig, SDL_Texture** textures, int32_t pages, int w, int h) {
  kinetra_draw_list list;
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  if (kinetra_draw(rig, w, h, &list) != KINETRA_OK) return;
  for (int32_t i = 0; i < list.batch_count; ++i) {
    const kinetra_draw_batch* b = &list.batches[i];
    SDL_Texture* tex = b->page >= 0 && b->page < pages ? textures[b->page] : NULL;
    /* SDL takes the blend mode from the texture when there is one and from the renderer otherwise,
       so it is set on whichever applies before each batch. */
    if (tex) SDL_SetTextureBlendMode(tex, blend_of(b));
    else SDL_SetRenderDrawBlendMode(r, blend_of(b));
    /* kinetra_vertex is laid out as SDL_Vertex. */
    SDL_RenderGeometry(r, tex, (const SDL_Vertex*)list.vertices, list.vertex_count, list.indices + b->first_index,
                       b->index_count);
  }
}

static int save_frame(SDL_Renderer* r, const char* dir, int frame, int w, int h) {
  char path[4096];
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_BGR24);
  int ok = s && SDL_RenderReadPixels(r, NULL, SDL_PIXELFORMAT_BGR24, s->pixels, s->pitch) == 0;
  /* Built even when reading the pixels failed, because the error message prints it. Frame 7 gives
     frame0007.bmp. */
  snprintf(path, sizeof path, "%s/frame%04d.bmp", dir, frame);
  ok = ok && SDL_SaveBMP(s, path) == 0;
  if (!ok) fprintf(stderr, "kinetra-player: %s: %s\n", path, SDL_GetError());
  SDL_FreeSurface(s);
  return ok;
}

/* Runs after each update. With several events in one frame the title keeps the last, while the
   output lists them all. */
static void show_events(SDL_Window* win, kinetra_rig* rig) {
  const kinetra_event* e;
  int32_t n;
  if (kinetra_events(rig, &e, &n) != KINETRA_OK) return;
  for (int32_t i = 0; i < n; ++i) {
    char title[256];
    snprintf(title, sizeof title, "kinetra-player: event %s %s %s", e[i].id, e[i].strings[0], e[i].strings[1]);
    printf("event %s \"%s\" \"%s\" %g %g (object %d, track %d)\n", e[i].id, e[i].strings[0], e[i].strings[1],
           e[i].floats[0], e[i].floats[1], (int)e[i].object, (int)e[i].track);
    if (win) SDL_SetWindowTitle(win, title);
  }
  /* Piped output is buffered, so without this a reader would see events late. */
  fflush(stdout);
}

static float clamp1(float v) { return v < -1 ? -1 : v > 1 ? 1 : v; }

int main(int argc, char** argv) {
  options o;
  kinetra_rig* rig = NULL;
  int32_t object = -1, n = 0, width, height, rate, pages = 0;
  const char* first_anim = NULL;
  SDL_Window* win;
  SDL_Renderer* ren;
  SDL_Texture** textures;
  SDL_GameController* pad = NULL;
  Uint64 last;
  int running = 1, frame = 0, status = 0;
  float walk_x = 0, walk_y = 0, look_x = 0, look_y = 0;

  if (!parse(argc, argv, &o)) return 2;
  if (kinetra_open_file(o.rig_path, NULL, &rig) != KINETRA_OK) return fail(o.rig_path, NULL);
  if (kinetra_canvas(rig, &width, &height, &rate) != KINETRA_OK) return fail("canvas", rig);
  if (o.fps <= 0) o.fps = rate;
  if (o.object) {
    if (kinetra_find_object(rig, o.object, &object) != KINETRA_OK) return fail(o.object, rig);
  } else if (kinetra_object_count(rig, &n) == KINETRA_OK) {
    /* Takes the first Spine object. If there is none, object stays -1 and all steering is skipped. */
    for (int32_t i = 0; i < n && object < 0; ++i) {
      kinetra_object_info info;
      if (kinetra_object_info_get(rig, i, &info) == KINETRA_OK && info.type == KINETRA_OBJECT_SPINE) object = i;
    }
  }
  if (!o.track0) {
    int32_t index;
    o.track0 = kinetra_find_animation(rig, "play", &index) == KINETRA_OK ? "play" : NULL;
    if (!o.track0 && kinetra_animation_name(rig, 0, &first_anim) == KINETRA_OK) o.track0 = first_anim;
  }
  if (o.track0 && kinetra_track_enter(rig, 0, o.track0, 0) != KINETRA_OK) return fail(o.track0, rig);
  if (object >= 0 && o.input_pair >= 0 &&
      kinetra_set_input(rig, object, o.input_pair, o.input_x, o.input_y, 0) != KINETRA_OK)
    return fail("--input", rig);
  /* The zero-length update comes after the track and input are set and before the physics settle,
     so settling starts from them. */
  if (kinetra_update(rig, 0) != KINETRA_OK || kinetra_settle_physics(rig) != KINETRA_OK) return fail("start", rig);

  /* Falls back to video alone, so a system without gamepad support still plays. */
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0 && SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "kinetra-player: SDL: %s\n", SDL_GetError());
    return 1;
  }
  win = SDL_CreateWindow("kinetra-player", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
  /* Frames that are compared with the software renderer of the export are
     drawn by SDL's software renderer; a window on a display gets the GPU at
     the display's rate. */
  ren = win ? SDL_CreateRenderer(win, -1, o.frames > 0 ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_PRESENTVSYNC) : NULL;
  if (!ren) {
    fprintf(stderr, "kinetra-player: SDL: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  textures = make_textures(ren, rig, &pages);
  /* Taken after the textures are made, so loading time does not count towards the first step. */
  last = SDL_GetPerformanceCounter();

  while (running) {
    SDL_Event ev;
    double dt;
    while (SDL_PollEvent(&ev)) {
      switch (ev.type) {
        case SDL_QUIT: running = 0; break;
        case SDL_CONTROLLERDEVICEADDED:
          if (!pad) pad = SDL_GameControllerOpen(ev.cdevice.which);
          break;
        case SDL_KEYDOWN:
          if (ev.key.keysym.sym == SDLK_ESCAPE) running = 0;
          /* Key repeat is ignored, or holding space would keep restarting the wave. */
          if (ev.key.keysym.sym == SDLK_SPACE && !ev.key.repeat) kinetra_track_enter(rig, 1, "wave", 0.2f);
          break;
        case SDL_CONTROLLERBUTTONDOWN:
          if (ev.cbutton.button == SDL_CONTROLLER_BUTTON_A) kinetra_track_enter(rig, 1, "wave", 0.2f);
          break;
        case SDL_MOUSEMOTION:
          /* Maps the window to -1 to 1 around its centre: at width 800, x = 600 gives 0.5. The
             next line is flipped because window y grows downwards. */
          look_x = clamp1((ev.motion.x - width / 2.0f) / (width / 2.0f));
          look_y = clamp1((height / 2.0f - ev.motion.y) / (height / 2.0f));
          if (object >= 0) kinetra_set_input(rig, object, 1, look_x, look_y, 0.1f);
          break;
        default: break;
      }
    }
    /* With --frames held keys and sticks are not read, so they cannot override the pair set by
       --input. */
    if (o.frames <= 0 && object >= 0) {
      const Uint8* keys = SDL_GetKeyboardState(NULL);
      /* Key states are 0 or 1, so opposite keys held together cancel to 0. */
      float x = (float)(keys[SDL_SCANCODE_RIGHT] - keys[SDL_SCANCODE_LEFT]);
      float y = (float)(keys[SDL_SCANCODE_UP] - keys[SDL_SCANCODE_DOWN]);
      if (pad) {
        const float lx = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX) / 32767.0f;
        /* The negative divisor turns SDL's downward axis up. Axes reach -32768, slightly beyond 1
           after the division, hence the clamps below. */
        const float ly = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY) / -32767.0f;
        const float rx = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX) / 32767.0f;
        const float ry = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY) / -32767.0f;
        /* Dead zone of radius 0.2, compared squared: (0.15, 0.1) gives 0.0325 and is ignored.
           Beyond it the stick replaces the keys. */
        if (lx * lx + ly * ly > 0.04f) x = clamp1(lx), y = clamp1(ly);
        if (rx * rx + ry * ry > 0.04f) kinetra_set_input(rig, object, 1, clamp1(rx), clamp1(ry), 0.1f);
      }
      /* Sent only on a change, so a held direction does not start a new input call every frame. */
      if (x != walk_x || y != walk_y) {
        walk_x = x;
        walk_y = y;
        kinetra_set_input(rig, object, 0, x, y, 0.15f);
      }
    }

    if (o.frames > 0) {
      /* The first frame shows the start pose; at 30 fps frame 3 lies at 0.1 s, however long
         drawing takes. */
      dt = frame ? 1.0 / o.fps : 0.0;
    } else {
      const Uint64 now = SDL_GetPerformanceCounter();
      dt = (double)(now - last) / (double)SDL_GetPerformanceFrequency();
      last = now;
      /* After a stall of, say, 3 s the rig moves on by only a quarter second. */
      if (dt > 0.25) dt = 0.25;
    }
    if (kinetra_update(rig, dt) != KINETRA_OK) {
      status = fail("update", rig);
      break;
    }
    show_events(win, rig);
    draw(ren, rig, textures, pages, width, height);
    /* Must come before the present, after which the back buffer's contents are undefined. */
    if (o.out && !save_frame(ren, o.out, frame, width, height)) {
      status = 1;
      break;
    }
    SDL_RenderPresent(ren);
    if (o.frames > 0 && ++frame >= o.frames) running = 0;
  }

  /* Textures go before the renderer, which would free them itself and leave these pointers
     dangling. */
  for (int32_t i = 0; textures && i < pages; ++i)
    if (textures[i]) SDL_DestroyTexture(textures[i]);
  free(textures);
  if (pad) SDL_GameControllerClose(pad);
  SDL_DestroyRenderer(ren);
  SDL_DestroyWindow(win);
  SDL_Quit();
  kinetra_close(rig);
  return status;
}
