/*
 * libkinetra: plays Kinetra rig files (.kinetra) in a game.
 *
 * A rig says how the animations of Spine skeletons blend, seek, move, switch
 * and react to a few input values. This library opens a rig with the
 * skeletons, atlases and images it names, plays it from input values and
 * hands out, per object and per update, what a game needs to draw it with its
 * own engine (matrices, colours, order, the Spine track commands the rig
 * issued, bone matrices, events), or ready-made triangles drawn by our own
 * Spine runtime for a game that has none.
 *
 * Conventions
 * - Every function but the version queries returns a kinetra_status. On an
 *   error nothing was changed and kinetra_last_error(rig) tells why in one
 *   line of UTF-8. Calls that have no rig handle (opening) keep their message
 *   for the calling thread: kinetra_last_error(NULL).
 * - Nothing throws, aborts or exits across this interface. NULL pointers,
 *   handles that are not open, negative or huge counts and indexes out of
 *   range are errors (KINETRA_ERROR_ARGUMENT, _HANDLE, _RANGE).
 * - Text is UTF-8 and NUL-terminated. Every pointer the library hands out
 *   (names, arrays, buffers) belongs to the rig handle and is never freed by
 *   the caller. It stays valid at least until the next call on that handle
 *   (kinetra_last_error aside); in fact names, page pixels and the strings in
 *   commands and events last until kinetra_close, the per-update arrays until
 *   the next update, seek, load or close, the draw list until the next draw,
 *   a snapshot until the next save.
 * - Matrices are 16 floats, row vectors: p' = p x M, translation in elements
 *   12, 13, 14. World units are the rig's: x right, y up. Rotations inside
 *   rigs are in turns, durations in seconds.
 *
 * Threads: a rig handle is used by one thread at a time (calls on one handle
 * from two threads at once must be serialised by the caller). Different
 * handles may be used from different threads at the same time. The version
 * queries may be called from any thread at any time.
 *
 * ABI: within one major version (the soname, libkinetra.so.MAJOR) functions
 * are only added, never removed or changed; enumerations only gain values;
 * structs the caller fills start with struct_size and only grow at the end;
 * structs the library fills only grow at the end and are handed out by
 * pointer. The exported symbols are listed in capi/kinetra.symbols.
 */
#ifndef KINETRA_KINETRA_H
#define KINETRA_KINETRA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KINETRA_BUILDING) && defined(__GNUC__)
#define KINETRA_API __attribute__((visibility("default")))
#else
#define KINETRA_API
#endif

#define KINETRA_VERSION_MAJOR 1
#define KINETRA_VERSION_MINOR 0
#define KINETRA_VERSION_PATCH 0

/* Input pairs per object, animation tracks per rig. */
#define KINETRA_INPUT_PAIRS 16
#define KINETRA_TRACKS 256

typedef enum kinetra_status {
  KINETRA_OK = 0,
  KINETRA_ERROR_ARGUMENT = 1, /* a NULL pointer or a value that makes no sense */
  KINETRA_ERROR_HANDLE = 2,   /* the rig handle is not open */
  KINETRA_ERROR_RANGE = 3,    /* an index or count out of range, or an unknown name */
  KINETRA_ERROR_FILE = 4,     /* a file is missing or cannot be read */
  KINETRA_ERROR_FORMAT = 5,   /* a rig, skeleton, atlas, image or snapshot is damaged */
  KINETRA_ERROR_MEMORY = 6,   /* out of memory */
  KINETRA_ERROR_INTERNAL = 7  /* anything else; the message says what */
} kinetra_status;

typedef enum kinetra_object_type {
  KINETRA_OBJECT_SPINE = 1,  /* a Spine skeleton */
  KINETRA_OBJECT_NULL = 2,   /* a plain image (or an invisible handle) */
  KINETRA_OBJECT_CAMERA = 3, /* a camera: moves what it looks at */
  KINETRA_OBJECT_OTHER = 0
} kinetra_object_type;

/* One open rig with its runtime state. */
typedef struct kinetra_rig kinetra_rig;

/* ------------------------------------------------------------------ versions */

/* The library's version as (major << 16) | (minor << 8) | patch. */
KINETRA_API uint32_t kinetra_version(void);
/* The same as text, "1.0.0". */
KINETRA_API const char* kinetra_version_string(void);
/* The newest rig file version the library reads (older ones are read too). */
KINETRA_API int32_t kinetra_rig_format_version(void);

/* ------------------------------------------------------------------ opening */

/*
 * Reads the file `name` for the library: `name` is the path the rig gives,
 * resolved against the rig's folder. Fill *data and *size and answer 0; the
 * library copies the bytes and then calls `release` (when set) on *data.
 * Answer non-zero when there is no such file.
 */
typedef int (*kinetra_read_fn)(void* user, const char* name, const void** data, size_t* size);
typedef void (*kinetra_release_fn)(void* user, const void* data);

enum {
  /* Do not decode atlas page images: for games that load the textures
     themselves. Pages then report the size their atlas states, no pixels. */
  KINETRA_OPEN_NO_IMAGES = 1
};

typedef struct kinetra_open_options {
  uint32_t struct_size; /* sizeof(kinetra_open_options) */
  uint32_t flags;       /* KINETRA_OPEN_* */
  /* The folder that the rig's relative file names start from; NULL: the
     rig file's own folder (kinetra_open_file) or the current folder. */
  const char* folder;
  /* When set, every skeleton, atlas and image is read through it instead of
     from the file system. */
  kinetra_read_fn read;
  kinetra_release_fn release;
  void* user;
} kinetra_open_options;

/*
 * Opens a rig file (and its ".preset.txt" presets when present), loads every
 * skeleton, atlas and image it names, and leaves the state at rest with no
 * animation playing. `options` may be NULL. A damaged rig, a missing or
 * damaged skeleton, atlas or page image fails the open with a message naming
 * the file and the reason; *rig is then NULL.
 */
KINETRA_API kinetra_status kinetra_open_file(const char* path, const kinetra_open_options* options,
                                             kinetra_rig** rig);
/* The same for a rig held in memory; `presets` (may be NULL) is the UTF-8
   text of its presets file, one "name=slot:value,..." line per preset. */
KINETRA_API kinetra_status kinetra_open_memory(const void* data, size_t size, const char* presets,
                                               const kinetra_open_options* options, kinetra_rig** rig);
/* Frees the rig and everything it handed out. NULL is a no-op. */
KINETRA_API kinetra_status kinetra_close(kinetra_rig* rig);

/* The message of the last failed call on `rig` ("" when it succeeded), or of
   the calling thread's last failed call without a handle when `rig` is NULL
   or not open. Never NULL. */
KINETRA_API const char* kinetra_last_error(const kinetra_rig* rig);

/* ------------------------------------------------------------------ what the rig holds */

KINETRA_API kinetra_status kinetra_animation_count(kinetra_rig* rig, int32_t* count);
KINETRA_API kinetra_status kinetra_animation_name(kinetra_rig* rig, int32_t index, const char** name);
/* The index of the animation called `name` (exact), else KINETRA_ERROR_RANGE. */
KINETRA_API kinetra_status kinetra_find_animation(kinetra_rig* rig, const char* name, int32_t* index);

/* Objects are numbered as in the rig. */
KINETRA_API kinetra_status kinetra_object_count(kinetra_rig* rig, int32_t* count);

typedef struct kinetra_object_info {
  const char* name;
  int32_t type;          /* kinetra_object_type */
  int32_t parent;        /* the object it follows, -1 for none */
  const char* parent_bone; /* the parent's bone it follows, "none" for none */
  const char* skeleton;  /* Spine objects: the skeleton file as the rig names it */
  const char* image;     /* null objects: the image file as the rig names it */
} kinetra_object_info;

KINETRA_API kinetra_status kinetra_object_info_get(kinetra_rig* rig, int32_t object, kinetra_object_info* info);
/* The object's index by name, compared without regard to letter case. */
KINETRA_API kinetra_status kinetra_find_object(kinetra_rig* rig, const char* name, int32_t* index);

typedef struct kinetra_input_info {
  const char* name; /* "" when the rig names none */
  float default_x, default_y;
  float scale; /* the range the editor offers, [-scale, scale] */
} kinetra_input_info;

/* Input pair `pair` (0 to KINETRA_INPUT_PAIRS - 1) of an object. */
KINETRA_API kinetra_status kinetra_input_info_get(kinetra_rig* rig, int32_t object, int32_t pair,
                                                  kinetra_input_info* info);

KINETRA_API kinetra_status kinetra_preset_count(kinetra_rig* rig, int32_t* count);
KINETRA_API kinetra_status kinetra_preset_name(kinetra_rig* rig, int32_t index, const char** name);

/* The canvas the rig was designed for, in pixels (8 to 4096 each side), and
   the rig's frame rate (frames per second of its keys). */
KINETRA_API kinetra_status kinetra_canvas(kinetra_rig* rig, int32_t* width, int32_t* height, int32_t* framerate);

/* ------------------------------------------------------------------ runtime state */

/* Plays animation `animation` (by name) on `track` (0 to KINETRA_TRACKS - 1)
   from its start. fade_seconds <= 0 replaces what played there at once;
   above 0 the new animation fades in over that time, cross-mixed from what
   the track held. */
KINETRA_API kinetra_status kinetra_track_enter(kinetra_rig* rig, int32_t track, const char* animation,
                                               float fade_seconds);
/* Stops the track at once (fade_seconds <= 0) or fades it out. An empty
   track is not an error. */
KINETRA_API kinetra_status kinetra_track_clear(kinetra_rig* rig, int32_t track, float fade_seconds);
/* The track's speed (1 = the rig's frame rate, -65535 to 65535) and pause. */
KINETRA_API kinetra_status kinetra_track_set_speed(kinetra_rig* rig, int32_t track, double speed, int paused);
/* Whether a track plays (0 or 1), and its position in seconds. */
KINETRA_API kinetra_status kinetra_track_state(kinetra_rig* rig, int32_t track, int* playing, double* seconds);

/* Sets input pair `pair` of `object` to (x, y), at once (glide_seconds <= 0)
   or gliding there with an ease in and out over glide_seconds. */
KINETRA_API kinetra_status kinetra_set_input(kinetra_rig* rig, int32_t object, int32_t pair, float x, float y,
                                             float glide_seconds);
KINETRA_API kinetra_status kinetra_get_input(kinetra_rig* rig, int32_t object, int32_t pair, float* x, float* y);
/* Sets the inputs of `object` to preset `preset` (each value kept within its
   pair's scale), at once or gliding. */
KINETRA_API kinetra_status kinetra_apply_preset(kinetra_rig* rig, int32_t preset, int32_t object,
                                                float glide_seconds);

/* Advances the whole rig by `seconds` (0 to 3600): inputs, tracks, objects,
   Spine animation and spring physics. Events raised meanwhile are collected
   (kinetra_events) and so are the Spine commands (kinetra_spine_commands). */
KINETRA_API kinetra_status kinetra_update(kinetra_rig* rig, double seconds);
/* Moves `track` to `seconds` from its animation's start, firing what lies
   between on the way (backward: replayed from the start). */
KINETRA_API kinetra_status kinetra_seek(kinetra_rig* rig, int32_t track, double seconds);
/* Brings every spring back to rest on the current pose. */
KINETRA_API kinetra_status kinetra_settle_physics(kinetra_rig* rig);

/* A snapshot of the state (tracks, clocks, fades, inputs) as bytes owned by
   the rig; it loads into a rig opened from the same file. */
KINETRA_API kinetra_status kinetra_save_state(kinetra_rig* rig, const void** data, size_t* size);
/* Loads a snapshot. A damaged one fails with KINETRA_ERROR_FORMAT; what it
   already restored stays. */
KINETRA_API kinetra_status kinetra_load_state(kinetra_rig* rig, const void* data, size_t size);

/* ------------------------------------------------------------------ results per object */

typedef struct kinetra_object_state {
  float matrix[16];  /* the object's transform in the world (its parent, bone and keys) */
  float camera[16];  /* the camera matrix the rig's camera objects give it */
  float color[4];    /* multiply colour r, g, b and alpha, 0 to 1 */
  float tint[3];     /* tint (added colour) r, g, b, 0 to 1 */
  float priority;    /* designed draw priority: higher draws later (on top) */
  float z;           /* depth: between equal priorities the larger z draws first */
  int32_t enabled;   /* 0 or 1, with its parents' */
  int32_t visible;   /* 0 or 1, with its parents' */
  int32_t draw_order; /* 0 for the first object drawn, up to count - 1 */
} kinetra_object_state;

/* The state of every object after the last update, indexed by object. */
KINETRA_API kinetra_status kinetra_object_states(kinetra_rig* rig, const kinetra_object_state** states,
                                                 int32_t* count);
/* The objects in draw order (first drawn first); hidden or disabled ones included. */
KINETRA_API kinetra_status kinetra_draw_order(kinetra_rig* rig, const int32_t** objects, int32_t* count);
/* The matrix of bone `bone` of a Spine object in the form that parenting
   uses: relative to the object, mirrored as the skeleton is; push it with
   the object's matrix for the world. */
KINETRA_API kinetra_status kinetra_bone_matrix(kinetra_rig* rig, int32_t object, const char* bone,
                                               float matrix[16]);

typedef enum kinetra_command_kind {
  KINETRA_COMMAND_ANIMATION = 1,    /* play `name` on tracks [track, track + track_count) */
  KINETRA_COMMAND_BLEND_ALPHA = 2,  /* the weights values[0..3] of those tracks */
  KINETRA_COMMAND_SEEK_TIME = 3,    /* the track times values[0..3], seconds */
  KINETRA_COMMAND_MIX_DURATION = 4, /* the default mix duration values[0], seconds */
  KINETRA_COMMAND_SKIN = 5          /* set skin `name` */
} kinetra_command_kind;

enum { KINETRA_MIX_ADD = 0, KINETRA_MIX_REPLACE = 1 };

/* One call the rig made on a Spine object's animation state. Directional
   names ("walk@up", ...) arrive as the rig resolved them. */
typedef struct kinetra_spine_command {
  int32_t object;
  int32_t kind;        /* kinetra_command_kind */
  int32_t track;       /* first Spine track */
  int32_t track_count; /* 1, 2 or 4 */
  const char* name;    /* ANIMATION: the animation ("empty": none); SKIN: the skin; else "" */
  int32_t loop;        /* ANIMATION: loops */
  int32_t add;         /* ANIMATION: queued after the current entry instead of replacing it */
  int32_t mix_blend;   /* ANIMATION: KINETRA_MIX_* */
  int32_t seek_mode;   /* ANIMATION: the entry's clock stands; SEEK_TIME commands move it */
  int32_t exists;      /* BLEND_ALPHA, SEEK_TIME: 0 when the layer had no key to sample */
  float mix_duration;  /* ANIMATION: seconds, negative: the default mix */
  float loop_begin, loop_end; /* ANIMATION: the looped stretch in seconds when they differ */
  float values[4];
} kinetra_spine_command;

/* The Spine commands of the last update, in the order the rig issued them. */
KINETRA_API kinetra_status kinetra_spine_commands(kinetra_rig* rig, const kinetra_spine_command** commands,
                                                  int32_t* count);

typedef struct kinetra_event {
  int32_t object;      /* the object whose event key fired */
  int32_t track;       /* the track that played it */
  int32_t ignition;    /* 1 when fired while playing through, 0 when jumped to (seek) */
  const char* id;
  const char* strings[2];
  float floats[2];
} kinetra_event;

/* The events raised by the last update or seek, in order. */
KINETRA_API kinetra_status kinetra_events(kinetra_rig* rig, const kinetra_event** events, int32_t* count);

/* ------------------------------------------------------------------ drawing with our Spine runtime */

/* Laid out as SDL_Vertex: position in canvas pixels (origin top left, y
   down), colour (multiply colour and alpha, straight), texture coordinates
   0 to 1. */
typedef struct kinetra_vertex {
  float x, y;
  uint8_t r, g, b, a;
  float u, v;
} kinetra_vertex;

typedef enum kinetra_blend {
  KINETRA_BLEND_NORMAL = 0,
  KINETRA_BLEND_ADDITIVE = 1,
  KINETRA_BLEND_MULTIPLY = 2,
  KINETRA_BLEND_SCREEN = 3
} kinetra_blend;

/* A run of triangles that share texture page, blend and tint. */
typedef struct kinetra_draw_batch {
  int32_t object;
  int32_t page;          /* kinetra_page_* index, -1: untextured */
  int32_t blend;         /* kinetra_blend */
  int32_t premultiplied; /* the page's colours are premultiplied by alpha */
  float tint[3];         /* added colour (Spine's dark colour with the object's tint), 0 to 1 */
  int32_t first_index;   /* into the index array */
  int32_t index_count;   /* a multiple of 3 */
} kinetra_draw_batch;

typedef struct kinetra_draw_list {
  const kinetra_vertex* vertices;
  int32_t vertex_count;
  const int32_t* indices;
  int32_t index_count;
  const kinetra_draw_batch* batches;
  int32_t batch_count;
} kinetra_draw_list;

/* The triangles of every enabled, visible object in draw order, projected as
   the editor's export projects them onto a canvas of width x height pixels
   centred on the rig's canvas (pass the rig's canvas size for its view). */
KINETRA_API kinetra_status kinetra_draw(kinetra_rig* rig, int32_t width, int32_t height, kinetra_draw_list* list);

/* Texture pages of every object together, numbered from 0. */
KINETRA_API kinetra_status kinetra_page_count(kinetra_rig* rig, int32_t* count);

typedef struct kinetra_page_info {
  const char* file;     /* the image file as the atlas names it, resolved */
  int32_t width, height;
  const uint8_t* rgba;  /* width x height pixels, bytes R, G, B, A, straight alpha, rows top first;
                           NULL when opened with KINETRA_OPEN_NO_IMAGES */
} kinetra_page_info;

KINETRA_API kinetra_status kinetra_page_info_get(kinetra_rig* rig, int32_t page, kinetra_page_info* info);

#ifdef __cplusplus
}
#endif

#endif
