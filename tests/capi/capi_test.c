/* The C interface from C: every function on the start-up rig, and the
   misuses a game or a binding makes (NULL, closed handles, indexes and
   counts out of range, damaged and incomplete rigs), which must answer an
   error with a message and never crash. Run from the build's bin folder,
   where the start-up project is copied. */
#include "kinetra/kinetra.h"

#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Both check macros add to this and main turns it into the exit code. It has no lock, so the code
   run on the threads uses no check macro and hands its result back through its argument.
   test_misuse also borrows this variable's address as a handle that no open call returned. */
static int failures = 0;

/* A failed check is counted and the test goes on, so the lines after it still run and must cope
   with that. The condition is evaluated once and often holds the library call itself, so it must
   never be compiled out. The do/while makes it one statement that can stand under an if or a for
   without braces. */
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

/* A call that must fail with `status` and leave a message. */
#define CHECK_FAILS(rig, status, call)                                   \
  do {                                                                   \
    kinetra_status s_ = (call);                                          \
    if (s_ != (status) || kinetra_last_error(rig)[0] == 0) {             \
      fprintf(stderr, "%s:%d: %s gave %d (%s), expected %d\n", __FILE__, __LINE__, #call, (int)s_, \
              kinetra_last_error(rig), (int)(status));                   \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

/* On failure this prints the call's text, but not the status it gave or the rig's message. */
#define OK(call) CHECK((call) == KINETRA_OK)

/* The path is relative to the working folder. read_startup and the open of a folder in
   test_open_from_memory spell "startup" on their own, so moving the project means changing all
   three. */
static const char* kRig = "startup/startup.kinetra";

/* Finds the length by seeking to the end, then reads the whole file in one go. Answers NULL for a
   file that cannot be opened or read in full, and leaves *size untouched when it cannot be opened.
   The caller frees the result. */
static unsigned char* read_file(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  unsigned char* data;
  long n;
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  n = ftell(f);
  fseek(f, 0, SEEK_SET);
  /* One byte more than the file holds: an empty file then asks for 1 byte instead of malloc(0),
     which may return NULL and look like a failure. */
  data = (unsigned char*)malloc((size_t)n + 1);
  if (data && fread(data, 1, (size_t)n, f) != (size_t)n) {
    free(data);
    data = NULL;
  }
  fclose(f);
  *size = (size_t)n;
  return data;
}

/* A reader over the start-up folder that can be told to lose one file. */
typedef struct {
  /* Part of the name of the file to lose; NULL loses none. */
  const char* missing;
  /* Only reads that handed out a buffer are counted, so the two counts are equal once every buffer
     has been given back. */
  int reads, releases;
} reader_state;

/* The read callback: 0 means *data and *size are filled, 1 means the file could not be had. The
   malloc'd buffer then belongs to the library until it calls release_startup. */
static int read_startup(void* user, const char* name, const void** data, size_t* size) {
  reader_state* st = (reader_state*)user;
  char path[1024];
  /* A match anywhere in the name counts, so "kit.json" loses "character/kit.json" without the
     folder being spelled out. */
  if (st->missing && strstr(name, st->missing)) return 1;
  snprintf(path, sizeof path, "startup/%s", name);
  *data = read_file(path, size);
  if (!*data) return 1;
  ++st->reads;
  return 0;
}

static void release_startup(void* user, const void* data) {
  ++((reader_state*)user)->releases;
  /* The cast drops the const that the callback's signature adds; the buffer came from malloc in
     read_file. */
  free((void*)data);
}

/* Ends the run when the rig does not open, since the tests that use it have nothing to check
   without it. The message is asked for with NULL because there is no handle to ask. The caller
   closes the rig. */
static kinetra_rig* open_startup(void) {
  kinetra_rig* rig = NULL;
  if (kinetra_open_file(kRig, NULL, &rig) != KINETRA_OK) {
    fprintf(stderr, "cannot open %s: %s\n", kRig, kinetra_last_error(NULL));
    exit(1);
  }
  return rig;
}

static void test_versions(void) {
  /* The number packs one byte each for minor and patch below the major: 1.0.0 gives 1 << 16, or
     65536. The string is spelled out on the next line, so a new version has to be changed there
     too. */
  CHECK(kinetra_version() == ((KINETRA_VERSION_MAJOR << 16) | (KINETRA_VERSION_MINOR << 8) | KINETRA_VERSION_PATCH));
  CHECK(strcmp(kinetra_version_string(), "1.0.0") == 0);
  CHECK(kinetra_rig_format_version() >= 42);
}

static void test_contents(void) {
  kinetra_rig* rig = open_startup();
  /* The counts start at -1, so a call that answers OK without writing its result fails the
     comparison after it. */
  int32_t n = -1, i = -1, w = 0, h = 0, fps = 0;
  const char* name = NULL;
  kinetra_object_info info;
  kinetra_input_info input;
  kinetra_page_info page;

  OK(kinetra_animation_count(rig, &n));
  CHECK(n == 3);
  OK(kinetra_animation_name(rig, 2, &name));
  CHECK(strcmp(name, "stroll") == 0);
  OK(kinetra_find_animation(rig, "wave", &i));
  CHECK(i == 1);
  /* Animation names are matched with their case: "wave" was found just above, "Wave" is not. */
  CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_find_animation(rig, "Wave", &i));

  OK(kinetra_object_count(rig, &n));
  CHECK(n == 3);
  OK(kinetra_find_object(rig, "WISP", &i));
  CHECK(i == 1);
  OK(kinetra_object_info_get(rig, 0, &info));
  /* An object without a parent answers -1 as its parent and the text "none" as the parent bone. */
  CHECK(strcmp(info.name, "kit") == 0 && info.type == KINETRA_OBJECT_SPINE && info.parent == -1);
  CHECK(strcmp(info.skeleton, "character/kit.json") == 0 && strcmp(info.parent_bone, "none") == 0);
  OK(kinetra_object_info_get(rig, 1, &info));
  CHECK(info.type == KINETRA_OBJECT_NULL && strcmp(info.image, "wisp.png") == 0);
  OK(kinetra_object_info_get(rig, 2, &info));
  CHECK(info.type == KINETRA_OBJECT_CAMERA);

  OK(kinetra_input_info_get(rig, 0, 1, &input));
  CHECK(strcmp(input.name, "look") == 0 && input.default_x == 0 && fabsf(input.default_y - 0.5f) < 1e-6f);
  CHECK(input.scale == 1);

  OK(kinetra_preset_count(rig, &n));
  CHECK(n >= 5);
  OK(kinetra_preset_name(rig, 1, &name));
  CHECK(strcmp(name, "walk up") == 0);

  OK(kinetra_canvas(rig, &w, &h, &fps));
  CHECK(w == 640 && h == 640 && fps == 30);

  /* Kit's atlas page and the wisp's image, decoded. */
  OK(kinetra_page_count(rig, &n));
  CHECK(n == 2);
  OK(kinetra_page_info_get(rig, 0, &page));
  CHECK(strstr(page.file, "kit.png") && page.width > 0 && page.height > 0 && page.rgba);
  OK(kinetra_close(rig));
}

/* Reads the x translation, element 12 of the matrix. Answers 0 when the states cannot be had or
   the object is past the end; callers test that first in an && chain, so an x that was never
   written is not compared. */
static int object_x(kinetra_rig* rig, int object, float* x) {
  const kinetra_object_state* states;
  int32_t n;
  if (kinetra_object_states(rig, &states, &n) != KINETRA_OK || object >= n) return 0;
  *x = states[object].matrix[12];
  return 1;
}

static void test_playing(void) {
  kinetra_rig* rig = open_startup();
  const kinetra_object_state* states;
  const kinetra_spine_command* commands;
  const kinetra_event* events;
  const int32_t* order;
  int32_t n, k, playing = 0, sawturn = 0, sawwalk = 0;
  double seconds = 0;
  float x0 = 0, x1 = 0, m[16], ix, iy;

  /* stroll walks Kit from x -75 to 75 over 50 frames and raises "turn" at 55. */
  OK(kinetra_track_enter(rig, 0, "stroll", 0));
  for (k = 0; k <= 60; ++k) {
    /* The first update passes 0 seconds and shows frame 0. The 60 that follow pass 1/30 s each, so
       at 30 frames a second step k shows frame k and the loop ends at 2.0 s, past both the walk's
       end at 50 and the event at 55. */
    OK(kinetra_update(rig, k ? 1.0 / 30 : 0));
    if (k == 0) CHECK(object_x(rig, 0, &x0) && fabsf(x0 + 75) < 0.5f);
    /* Commands and events are read after each update and remembered in flags, as the walk and the
       turn happen in the middle of the run and not at its last step. */
    OK(kinetra_spine_commands(rig, &commands, &n));
    for (int c = 0; c < n; ++c)
      if (commands[c].kind == KINETRA_COMMAND_ANIMATION && commands[c].object == 0 && strstr(commands[c].name, "walk"))
        sawwalk = 1;
    OK(kinetra_events(rig, &events, &n));
    for (int e = 0; e < n; ++e)
      if (strcmp(events[e].id, "turn") == 0) {
        sawturn = 1;
        CHECK(strcmp(events[e].strings[0], "left") == 0 && events[e].object == 0 && events[e].track == 0);
      }
  }
  CHECK(object_x(rig, 0, &x1));
  CHECK(fabsf(x1 - 75) < 0.5f);
  CHECK(sawwalk && sawturn);
  OK(kinetra_track_state(rig, 0, &playing, &seconds));
  /* Sixty steps of 1/30 s add up to 2.0 only within rounding. The tolerance of 0.01 is still well
     under one frame, about 0.033 s, so a lost or doubled step would show. */
  CHECK(playing == 1 && fabs(seconds - 2.0) < 0.01);

  OK(kinetra_object_states(rig, &states, &n));
  CHECK(n == 3 && states[0].enabled == 1 && states[0].visible == 1 && states[0].color[3] == 1);
  OK(kinetra_draw_order(rig, &order, &n));
  CHECK(n == 3);
  /* The order list and the states' draw_order must be inverses. With the order {2, 0, 1}, object 2
     has draw_order 0, object 0 has 1 and object 1 has 2. */
  for (k = 0; k < n; ++k) CHECK(states[order[k]].draw_order == k);

  /* Seeking back replays from the start: Kit stands at -75 again. */
  OK(kinetra_seek(rig, 0, 0));
  CHECK(object_x(rig, 0, &x0) && fabsf(x0 + 75) < 0.5f);

  OK(kinetra_bone_matrix(rig, 0, "root", m));
  CHECK(m[15] == 1);
  CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_bone_matrix(rig, 0, "no such bone", m));
  /* Object 1 is the null object, which has no skeleton, so even a bone name that object 0 knows is
     out of range here. */
  CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_bone_matrix(rig, 1, "root", m));

  /* Inputs at once and gliding; presets within the pair's scale. */
  OK(kinetra_set_input(rig, 0, 0, 1, -1, 0));
  OK(kinetra_get_input(rig, 0, 0, &ix, &iy));
  CHECK(ix == 1 && iy == -1);
  /* The last argument is the glide time, here 1 second from (1, -1) to (0, 0). After 0.5 s the
     value must lie strictly between the ends; after 0.6 s more, 1.1 s in all, it must have stopped
     exactly at 0 and not run past it. The shape of the glide is not checked. */
  OK(kinetra_set_input(rig, 0, 0, 0, 0, 1));
  OK(kinetra_update(rig, 0.5));
  OK(kinetra_get_input(rig, 0, 0, &ix, &iy));
  CHECK(ix > 0 && ix < 1);
  OK(kinetra_update(rig, 0.6));
  OK(kinetra_get_input(rig, 0, 0, &ix, &iy));
  CHECK(ix == 0 && iy == 0);
  OK(kinetra_apply_preset(rig, 2, 0, 0)); /* walk right */
  OK(kinetra_get_input(rig, 0, 0, &ix, &iy));
  CHECK(ix == 1 && iy == 0);

  OK(kinetra_track_set_speed(rig, 0, 2, 1));
  OK(kinetra_track_enter(rig, 1, "wave", 0.25f));
  OK(kinetra_track_clear(rig, 1, 0.25f));
  /* No update runs between this clear and the state read below, so a clear with 0 must take effect
     at once, even on a track already cleared with 0.25. */
  OK(kinetra_track_clear(rig, 1, 0));
  OK(kinetra_track_clear(rig, 200, 0)); /* an empty track */
  /* The seconds may be left out by passing NULL. */
  OK(kinetra_track_state(rig, 1, &playing, NULL));
  CHECK(playing == 0);
  OK(kinetra_settle_physics(rig));
  OK(kinetra_close(rig));
}

/* Carries the state of one rig into a second one opened from the same project, then steps both by
   the same time. */
static void test_snapshot(void) {
  kinetra_rig* a = open_startup();
  kinetra_rig* b = open_startup();
  const void* data;
  size_t size;
  float xa, xb;
  unsigned char* copy;

  OK(kinetra_track_enter(a, 0, "stroll", 0));
  for (int k = 0; k < 20; ++k) OK(kinetra_update(a, 1.0 / 30));
  OK(kinetra_save_state(a, &data, &size));
  CHECK(size > 16);
  /* The bytes handed out are not freed here. They are copied before rig a is used again, so the
     later loads do not depend on what a does with its buffer. */
  copy = (unsigned char*)malloc(size);
  memcpy(copy, data, size);
  OK(kinetra_load_state(b, copy, size));
  OK(kinetra_update(a, 1.0 / 30));
  OK(kinetra_update(b, 1.0 / 30));
  /* The positions are compared exactly, with no tolerance, because both rigs take the same step
     from the same state. Being past -75 shows that b did not simply start the walk afresh. */
  CHECK(object_x(a, 0, &xa) && object_x(b, 0, &xb) && xa == xb && xa > -75);

  /* Cut short, the snapshot is refused and the rig plays on. */
  CHECK_FAILS(b, KINETRA_ERROR_FORMAT, kinetra_load_state(b, copy, size / 2));
  CHECK_FAILS(b, KINETRA_ERROR_FORMAT, kinetra_load_state(b, "junk", 4));
  OK(kinetra_update(b, 1.0 / 30));
  free(copy);
  OK(kinetra_close(a));
  OK(kinetra_close(b));
}

static void test_draw(void) {
  kinetra_rig* rig = open_startup();
  kinetra_draw_list list;
  int32_t pages;
  int kit = 0, wisp = 0;

  OK(kinetra_track_enter(rig, 0, "play", 0));
  OK(kinetra_update(rig, 0));
  /* Drawn at the canvas's own size, 640 by 640, so the vertex bounds below can be given in canvas
     pixels. */
  OK(kinetra_draw(rig, 640, 640, &list));
  OK(kinetra_page_count(rig, &pages));
  CHECK(list.vertex_count > 0 && list.index_count % 3 == 0 && list.batch_count > 0);
  for (int b = 0; b < list.batch_count; ++b) {
    const kinetra_draw_batch* batch = &list.batches[b];
    /* A batch may carry page -1 instead of the index of a page, so code that looks pages up by it
       has to allow for that. */
    CHECK(batch->page >= -1 && batch->page < pages);
    CHECK(batch->first_index >= 0 && batch->first_index + batch->index_count <= list.index_count);
    kit |= batch->object == 0;
    wisp |= batch->object == 1;
  }
  for (int i = 0; i < list.index_count; ++i) CHECK(list.indices[i] >= 0 && list.indices[i] < list.vertex_count);
  CHECK(kit && wisp);
  /* Kit stands inside the canvas. */
  for (int v = 0; v < list.vertex_count; ++v)
    if (list.vertices[v].x < -64 || list.vertices[v].x > 704 || list.vertices[v].y < -64 || list.vertices[v].y > 704) {
      /* A string literal is never null, so its negation is always 0 and the check fails, printing
         the text as its message. The break reports one stray vertex instead of thousands. The
         limits leave 64 pixels around the canvas: 640 + 64 = 704. */
      CHECK(!"vertex far outside the canvas");
      break;
    }
  CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_draw(rig, 0, 640, &list));
  OK(kinetra_close(rig));
}

static void test_open_from_memory(void) {
  size_t size;
  unsigned char* bytes = read_file(kRig, &size);
  reader_state st = {NULL, 0, 0};
  kinetra_open_options opt;
  kinetra_rig* rig = NULL;
  int32_t n;
  kinetra_page_info page;

  CHECK(bytes != NULL);
  memset(&opt, 0, sizeof opt);
  /* The size has to be filled in after the memset: test_misuse shows that options left at
     struct_size 0 are refused. */
  opt.struct_size = sizeof opt;
  opt.read = read_startup;
  opt.release = release_startup;
  opt.user = &st;
  /* The third argument is a preset list that takes the place of the usual one: its single line
     leaves 1 preset, where the rig opened from its file has at least 5. */
  OK(kinetra_open_memory(bytes, size, "calm=0:0.5,1:0.25\n", &opt, &rig));
  /* The counts are compared while the rig is still open, so every buffer must have been given back
     by the time the open call returns. */
  CHECK(rig && st.reads > 0 && st.reads == st.releases);
  OK(kinetra_preset_count(rig, &n));
  CHECK(n == 1);
  OK(kinetra_close(rig));

  /* A missing skeleton, atlas or page image names the file. */
  {
    static const char* lost[] = {"kit.json", "kit.atlas", "kit.png", "wisp.png"};
    for (size_t i = 0; i < sizeof lost / sizeof lost[0]; ++i) {
      /* The options point at st, so changing it here changes what the next open can read. */
      st.missing = lost[i];
      /* A value that is not NULL, so the check below proves that a failed open clears the result.
         It is never used as a handle. */
      rig = (kinetra_rig*)&st;
      CHECK_FAILS(NULL, KINETRA_ERROR_FILE, kinetra_open_memory(bytes, size, NULL, &opt, &rig));
      CHECK(rig == NULL && strstr(kinetra_last_error(NULL), lost[i]));
    }
  }
  /* Without images the pages keep the atlas's size and have no pixels. */
  st.missing = "kit.png";
  /* kit.png is still marked as missing from the line above, so this open succeeds only if the
     image is not needed. */
  opt.flags = KINETRA_OPEN_NO_IMAGES;
  OK(kinetra_open_memory(bytes, size, NULL, &opt, &rig));
  OK(kinetra_page_info_get(rig, 0, &page));
  CHECK(page.rgba == NULL && page.width > 0);
  OK(kinetra_close(rig));

  /* Damaged rigs: cut anywhere, bytes flipped, nothing at all. */
  for (size_t cut = 0; cut < size; cut += size / 23 + 1) {
    /* The cuts begin at 0 bytes and move by size / 23 + 1, where the + 1 keeps the step above zero
       for a tiny file. A rig of 2300 bytes is cut at 0, 101, 202 and so on up to 2222, 23 times in
       all. */
    kinetra_status s = kinetra_open_memory(bytes, cut, NULL, NULL, &rig);
    CHECK(s != KINETRA_OK && rig == NULL && kinetra_last_error(NULL)[0]);
  }
  /* The first 16 bytes are left alone, so the damage lands in what follows them. */
  for (size_t at = 16; at < size; at += size / 17 + 1) {
    unsigned char* bad = (unsigned char*)malloc(size);
    memcpy(bad, bytes, size);
    bad[at] ^= 0xA5;
    /* Both outcomes are allowed, since a changed byte may still make a readable rig. One that
       opens must get through an update and a close; one that is refused must leave a message. */
    if (kinetra_open_memory(bad, size, NULL, NULL, &rig) == KINETRA_OK) {
      OK(kinetra_update(rig, 0.1));
      OK(kinetra_close(rig));
    } else {
      CHECK(kinetra_last_error(NULL)[0] != 0);
    }
    free(bad);
  }
  free(bytes);
  CHECK_FAILS(NULL, KINETRA_ERROR_FILE, kinetra_open_file("startup/no such rig.kinetra", NULL, &rig));
  CHECK(strstr(kinetra_last_error(NULL), "no such rig"));
  CHECK_FAILS(NULL, KINETRA_ERROR_FILE, kinetra_open_file("startup", NULL, &rig));
}

static void test_misuse(void) {
  kinetra_rig* rig = open_startup();
  kinetra_rig* closed = open_startup();
  /* The address of a live int, so it is readable memory but not a rig. */
  kinetra_rig* made_up = (kinetra_rig*)&failures;
  kinetra_object_info info;
  kinetra_page_info page;
  kinetra_open_options opt;
  int32_t n;
  const char* name;
  float m[16];

  OK(kinetra_close(closed));
  /* From here the message is read with NULL, because a closed handle can no longer be asked for
     one. */
  CHECK_FAILS(NULL, KINETRA_ERROR_HANDLE, kinetra_close(closed));
  CHECK_FAILS(NULL, KINETRA_ERROR_HANDLE, kinetra_update(closed, 0.1));
  CHECK_FAILS(NULL, KINETRA_ERROR_HANDLE, kinetra_object_count(made_up, &n));
  CHECK_FAILS(NULL, KINETRA_ERROR_ARGUMENT, kinetra_object_count(NULL, &n));
  /* Closing NULL is allowed, as with free, while the other calls refuse a NULL rig as a bad
     argument and not as a bad handle. */
  OK(kinetra_close(NULL));

  CHECK_FAILS(NULL, KINETRA_ERROR_ARGUMENT, kinetra_open_file(NULL, NULL, &closed));
  CHECK_FAILS(NULL, KINETRA_ERROR_ARGUMENT, kinetra_open_file(kRig, NULL, NULL));
  CHECK_FAILS(NULL, KINETRA_ERROR_ARGUMENT, kinetra_open_memory(NULL, 10, NULL, NULL, &closed));
  /* (size_t)-1 is the largest size there is, so the length must be refused before the bytes are
     read: the literal holds only two. */
  CHECK_FAILS(NULL, KINETRA_ERROR_ARGUMENT, kinetra_open_memory("x", (size_t)-1, NULL, NULL, &closed));
  memset(&opt, 0, sizeof opt);
  CHECK_FAILS(NULL, KINETRA_ERROR_ARGUMENT, kinetra_open_file(kRig, &opt, &closed));

  CHECK_FAILS(rig, KINETRA_ERROR_ARGUMENT, kinetra_object_count(rig, NULL));
  CHECK_FAILS(rig, KINETRA_ERROR_ARGUMENT, kinetra_find_object(rig, NULL, &n));
  CHECK_FAILS(rig, KINETRA_ERROR_ARGUMENT, kinetra_track_enter(rig, 0, NULL, 0));
  CHECK_FAILS(rig, KINETRA_ERROR_ARGUMENT, kinetra_bone_matrix(rig, 0, "root", NULL));
  CHECK_FAILS(rig, KINETRA_ERROR_ARGUMENT, kinetra_save_state(rig, NULL, NULL));
  CHECK_FAILS(rig, KINETRA_ERROR_ARGUMENT, kinetra_load_state(rig, NULL, 5));
  CHECK_FAILS(rig, KINETRA_ERROR_ARGUMENT, kinetra_load_state(rig, "x", (size_t)-1));

  {
    /* 3 is the first index past the three objects and animations, and also past the two pages. The
       last two are the ends of the 32-bit range, where adding to an index or scaling it would
       overflow. */
    static const int32_t bad[] = {-1, 3, 0x7fffffff, (int32_t)0x80000000};
    for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
      CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_object_info_get(rig, bad[i], &info));
      CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_animation_name(rig, bad[i], &name));
      CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_set_input(rig, bad[i], 0, 0, 0, 0));
      CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_bone_matrix(rig, bad[i], "root", m));
      /* The rig has at least 5 presets, so 3 would be a good index here and 99 stands in for it. */
      CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_preset_name(rig, bad[i] == 3 ? 99 : bad[i], &name));
      CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_page_info_get(rig, bad[i], &page));
    }
  }
  CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_set_input(rig, 0, 16, 0, 0, 0));
  /* KINETRA_TRACKS is the number of tracks, so as an index it is one past the last. */
  CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_track_enter(rig, KINETRA_TRACKS, "play", 0));
  CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_track_enter(rig, 0, "no such animation", 0));
  CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_track_set_speed(rig, 5, 1, 0)); /* nothing plays there */
  CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_seek(rig, 5, 1));
  CHECK_FAILS(rig, KINETRA_ERROR_RANGE, kinetra_apply_preset(rig, 100000, 0, 0));
  CHECK_FAILS(rig, KINETRA_ERROR_ARGUMENT, kinetra_update(rig, -1));
  /* NaN compares false with everything, so a plain test for a negative time would let it through. */
  CHECK_FAILS(rig, KINETRA_ERROR_ARGUMENT, kinetra_update(rig, NAN));
  CHECK_FAILS(rig, KINETRA_ERROR_ARGUMENT, kinetra_update(rig, 1e300));
  CHECK_FAILS(rig, KINETRA_ERROR_ARGUMENT, kinetra_set_input(rig, 0, 0, INFINITY, 0, 0));
  CHECK_FAILS(rig, KINETRA_ERROR_ARGUMENT, kinetra_track_enter(rig, 0, "play", NAN));

  /* A good call clears the message; the rig still plays after all that. */
  OK(kinetra_update(rig, 0.1));
  CHECK(kinetra_last_error(rig)[0] == 0);
  OK(kinetra_close(rig));
}

/* Rigs of the rig reader's fuzz corpus: a Spine object that names no
   skeleton opens as a placeholder; a damaged rig says so even when the
   reader gives no reason. */
static void test_corpus_rigs(void) {
  /* The folder comes from the build as a string literal joined to the rest, so unlike kRig it does
     not depend on where the test is run. */
  const char* dir = KINETRA_SOURCE_DIR "/fuzz/rig/corpus/fuzz_rig_load/";
  char path[1024];
  kinetra_rig* rig = NULL;
  kinetra_draw_list list;
  const kinetra_spine_command* commands;
  int32_t n = 0;

  snprintf(path, sizeof path, "%slayer_anim4.kinetra", dir);
  OK(kinetra_open_file(path, NULL, &rig));
  OK(kinetra_track_enter(rig, 0, "a", 0));
  OK(kinetra_update(rig, 0));
  OK(kinetra_spine_commands(rig, &commands, &n));
  /* The placeholder still gets its commands although it has no skeleton; only the draw list below
     stays without vertices. */
  CHECK(n > 0);
  OK(kinetra_draw(rig, 64, 64, &list));
  CHECK(list.vertex_count == 0);
  OK(kinetra_close(rig));

  snprintf(path, sizeof path, "%sdamaged_count.kinetra", dir);
  CHECK_FAILS(NULL, KINETRA_ERROR_FORMAT, kinetra_open_file(path, NULL, &rig));
  CHECK(strstr(kinetra_last_error(NULL), "damaged") != NULL);
}

/* Different handles on different threads at once. */
static void* play_on_a_thread(void* arg) {
  kinetra_rig* rig = NULL;
  kinetra_draw_list list;
  /* The && chain enters the track only once the open has succeeded, and the loop after it stops at
     the first call that fails. */
  int ok = kinetra_open_file(kRig, NULL, &rig) == KINETRA_OK && kinetra_track_enter(rig, 0, "stroll", 0) == KINETRA_OK;
  for (int k = 0; ok && k < 30; ++k)
    ok = kinetra_update(rig, 1.0 / 30) == KINETRA_OK && kinetra_draw(rig, 320, 320, &list) == KINETRA_OK;
  ok = ok && kinetra_close(rig) == KINETRA_OK;
  *(int*)arg = ok;
  return NULL;
}

static void test_threads(void) {
  pthread_t threads[4];
  /* Each thread writes only its own slot. They start at 0, so a thread that never reports counts
     as failed. */
  int ok[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) CHECK(pthread_create(&threads[i], NULL, play_on_a_thread, &ok[i]) == 0);
  for (int i = 0; i < 4; ++i) {
    /* The join must come before the slot is read: it guarantees that the thread has finished
       writing it. */
    pthread_join(threads[i], NULL);
    CHECK(ok[i]);
  }
}

int main(void) {
  test_versions();
  test_contents();
  test_playing();
  test_snapshot();
  test_draw();
  test_open_from_memory();
  test_misuse();
  test_corpus_rigs();
  test_threads();
  /* All tests run whatever failed before them, so one run lists every failure before the exit code
     reports it. */
  if (failures) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}
