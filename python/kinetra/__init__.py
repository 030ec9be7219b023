"""Plays Kinetra rigs from Python through libkinetra's C interface (ctypes,
no compiler needed).

    import kinetra
    with kinetra.Rig("startup/startup.kinetra") as rig:
        rig.enter(0, "play")
        rig.set_input("kit", 0, 1.0, 0.0)
        for _ in range(30):
            rig.update(1 / 30)
        kit = rig.states()[rig.find_object("kit")]
        print(kit.matrix[12], kit.matrix[13])

The library is found through the environment variable KINETRA_LIBRARY (a
path to libkinetra.so), then the system's library path.
"""

import ctypes
import ctypes.util
import os
from collections import namedtuple

__all__ = ["Rig", "KinetraError", "library_version", "ObjectState", "Event", "SpineCommand", "InputInfo"]

c_int32 = ctypes.c_int32
c_float = ctypes.c_float
c_char_p = ctypes.c_char_p
c_void_p = ctypes.c_void_p
POINTER = ctypes.POINTER


class _OpenOptions(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("flags", ctypes.c_uint32), ("folder", c_char_p),
                ("read", c_void_p), ("release", c_void_p), ("user", c_void_p)]


class _ObjectInfo(ctypes.Structure):
    _fields_ = [("name", c_char_p), ("type", c_int32), ("parent", c_int32), ("parent_bone", c_char_p),
                ("skeleton", c_char_p), ("image", c_char_p)]


class _InputInfo(ctypes.Structure):
    _fields_ = [("name", c_char_p), ("default_x", c_float), ("default_y", c_float), ("scale", c_float)]


class _ObjectState(ctypes.Structure):
    _fields_ = [("matrix", c_float * 16), ("camera", c_float * 16), ("color", c_float * 4), ("tint", c_float * 3),
                ("priority", c_float), ("z", c_float), ("enabled", c_int32), ("visible", c_int32),
                ("draw_order", c_int32)]


class _SpineCommand(ctypes.Structure):
    _fields_ = [("object", c_int32), ("kind", c_int32), ("track", c_int32), ("track_count", c_int32),
                ("name", c_char_p), ("loop", c_int32), ("add", c_int32), ("mix_blend", c_int32),
                ("seek_mode", c_int32), ("exists", c_int32), ("mix_duration", c_float), ("loop_begin", c_float),
                ("loop_end", c_float), ("values", c_float * 4)]


class _Event(ctypes.Structure):
    _fields_ = [("object", c_int32), ("track", c_int32), ("ignition", c_int32), ("id", c_char_p),
                ("strings", c_char_p * 2), ("floats", c_float * 2)]


class _Vertex(ctypes.Structure):
    _fields_ = [("x", c_float), ("y", c_float), ("r", ctypes.c_uint8), ("g", ctypes.c_uint8),
                ("b", ctypes.c_uint8), ("a", ctypes.c_uint8), ("u", c_float), ("v", c_float)]


class _Batch(ctypes.Structure):
    _fields_ = [("object", c_int32), ("page", c_int32), ("blend", c_int32), ("premultiplied", c_int32),
                ("tint", c_float * 3), ("first_index", c_int32), ("index_count", c_int32)]


class _PageInfo(ctypes.Structure):
    _fields_ = [("file", c_char_p), ("width", c_int32), ("height", c_int32), ("rgba", POINTER(ctypes.c_uint8))]


class _DrawList(ctypes.Structure):
    _fields_ = [("vertices", POINTER(_Vertex)), ("vertex_count", c_int32), ("indices", POINTER(c_int32)),
                ("index_count", c_int32), ("batches", POINTER(_Batch)), ("batch_count", c_int32)]


ObjectState = namedtuple("ObjectState", "matrix camera color tint priority z enabled visible draw_order")
Event = namedtuple("Event", "object track ignition id strings floats")
SpineCommand = namedtuple("SpineCommand",
                          "object kind track track_count name loop add mix_blend seek_mode exists mix_duration "
                          "loop_begin loop_end values")
InputInfo = namedtuple("InputInfo", "name default_x default_y scale")
DrawList = namedtuple("DrawList", "vertices indices batches")

COMMAND_KINDS = {1: "animation", 2: "blend_alpha", 3: "seek_time", 4: "mix_duration", 5: "skin"}
OBJECT_TYPES = {0: "other", 1: "spine", 2: "null", 3: "camera"}


class KinetraError(Exception):
    """A call of the library failed; `status` is its kinetra_status."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def _load():
    path = os.environ.get("KINETRA_LIBRARY") or ctypes.util.find_library("kinetra")
    if not path:
        raise OSError("libkinetra not found: set KINETRA_LIBRARY to the path of libkinetra.so")
    lib = ctypes.CDLL(path)
    sig = {
        "kinetra_version": (ctypes.c_uint32, []),
        "kinetra_version_string": (c_char_p, []),
        "kinetra_rig_format_version": (c_int32, []),
        "kinetra_open_file": (c_int32, [c_char_p, POINTER(_OpenOptions), POINTER(c_void_p)]),
        "kinetra_open_memory": (c_int32, [c_char_p, ctypes.c_size_t, c_char_p, POINTER(_OpenOptions),
                                          POINTER(c_void_p)]),
        "kinetra_close": (c_int32, [c_void_p]),
        "kinetra_last_error": (c_char_p, [c_void_p]),
        "kinetra_animation_count": (c_int32, [c_void_p, POINTER(c_int32)]),
        "kinetra_animation_name": (c_int32, [c_void_p, c_int32, POINTER(c_char_p)]),
        "kinetra_object_count": (c_int32, [c_void_p, POINTER(c_int32)]),
        "kinetra_object_info_get": (c_int32, [c_void_p, c_int32, POINTER(_ObjectInfo)]),
        "kinetra_find_object": (c_int32, [c_void_p, c_char_p, POINTER(c_int32)]),
        "kinetra_input_info_get": (c_int32, [c_void_p, c_int32, c_int32, POINTER(_InputInfo)]),
        "kinetra_preset_count": (c_int32, [c_void_p, POINTER(c_int32)]),
        "kinetra_preset_name": (c_int32, [c_void_p, c_int32, POINTER(c_char_p)]),
        "kinetra_canvas": (c_int32, [c_void_p, POINTER(c_int32), POINTER(c_int32), POINTER(c_int32)]),
        "kinetra_track_enter": (c_int32, [c_void_p, c_int32, c_char_p, c_float]),
        "kinetra_track_clear": (c_int32, [c_void_p, c_int32, c_float]),
        "kinetra_set_input": (c_int32, [c_void_p, c_int32, c_int32, c_float, c_float, c_float]),
        "kinetra_get_input": (c_int32, [c_void_p, c_int32, c_int32, POINTER(c_float), POINTER(c_float)]),
        "kinetra_apply_preset": (c_int32, [c_void_p, c_int32, c_int32, c_float]),
        "kinetra_update": (c_int32, [c_void_p, ctypes.c_double]),
        "kinetra_seek": (c_int32, [c_void_p, c_int32, ctypes.c_double]),
        "kinetra_save_state": (c_int32, [c_void_p, POINTER(c_void_p), POINTER(ctypes.c_size_t)]),
        "kinetra_load_state": (c_int32, [c_void_p, c_char_p, ctypes.c_size_t]),
        "kinetra_object_states": (c_int32, [c_void_p, POINTER(POINTER(_ObjectState)), POINTER(c_int32)]),
        "kinetra_spine_commands": (c_int32, [c_void_p, POINTER(POINTER(_SpineCommand)), POINTER(c_int32)]),
        "kinetra_events": (c_int32, [c_void_p, POINTER(POINTER(_Event)), POINTER(c_int32)]),
        "kinetra_bone_matrix": (c_int32, [c_void_p, c_int32, c_char_p, POINTER(c_float * 16)]),
        "kinetra_draw": (c_int32, [c_void_p, c_int32, c_int32, POINTER(_DrawList)]),
        "kinetra_track_set_speed": (c_int32, [c_void_p, c_int32, ctypes.c_double, ctypes.c_int]),
        "kinetra_track_state": (c_int32, [c_void_p, c_int32, POINTER(ctypes.c_int), POINTER(ctypes.c_double)]),
        "kinetra_settle_physics": (c_int32, [c_void_p]),
        "kinetra_page_count": (c_int32, [c_void_p, POINTER(c_int32)]),
        "kinetra_page_info_get": (c_int32, [c_void_p, c_int32, POINTER(_PageInfo)]),
    }
    for name, (res, args) in sig.items():
        f = getattr(lib, name)
        f.restype = res
        f.argtypes = args
    return lib


_lib = None


def _library():
    global _lib
    if _lib is None:
        _lib = _load()
    return _lib


def library_version():
    """The library's version text, "1.0.0"."""
    return _library().kinetra_version_string().decode()


def _text(s):
    return s.decode("utf-8", "replace") if s is not None else ""


class Rig:
    """One open rig with its runtime state. Objects may be named by index or by name."""

    def __init__(self, path=None, data=None, presets=None, folder=None, no_images=False):
        lib = _library()
        self._lib = lib
        self._handle = c_void_p()
        opt = _OpenOptions(ctypes.sizeof(_OpenOptions), 1 if no_images else 0,
                           folder.encode() if folder else None, None, None, None)
        if data is not None:
            st = lib.kinetra_open_memory(bytes(data), len(data), presets.encode() if presets else None,
                                         ctypes.byref(opt), ctypes.byref(self._handle))
        elif path is not None:
            st = lib.kinetra_open_file(os.fsencode(path), ctypes.byref(opt), ctypes.byref(self._handle))
        else:
            raise ValueError("give a path or data")
        if st != 0:
            raise KinetraError(st, _text(lib.kinetra_last_error(None)))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def close(self):
        if self._handle:
            self._lib.kinetra_close(self._handle)
            self._handle = c_void_p()

    def _call(self, name, *args):
        if not self._handle:
            raise KinetraError(2, "the rig is closed")
        st = getattr(self._lib, name)(self._handle, *args)
        if st != 0:
            raise KinetraError(st, _text(self._lib.kinetra_last_error(self._handle)))

    def _count(self, name):
        n = c_int32()
        self._call(name, ctypes.byref(n))
        return n.value

    def _list(self, count, getter, make, read):
        """read(item) of every item `count` counts, each got by `getter` into a fresh make()."""
        out = []
        for i in range(self._count(count)):
            item = make()
            self._call(getter, i, ctypes.byref(item))
            out.append(read(item))
        return out

    def _names(self, count, getter):
        return self._list(count, getter, c_char_p, lambda s: _text(s.value))

    def _object(self, obj):
        return self.find_object(obj) if isinstance(obj, str) else int(obj)

    # ---------------------------------------------------------------- contents
    @property
    def animations(self):
        return self._names("kinetra_animation_count", "kinetra_animation_name")

    @property
    def objects(self):
        """(name, type) of every object, in rig order."""
        return self._list("kinetra_object_count", "kinetra_object_info_get", _ObjectInfo,
                          lambda info: (_text(info.name), OBJECT_TYPES.get(info.type, "other")))

    def find_object(self, name):
        i = c_int32()
        self._call("kinetra_find_object", name.encode(), ctypes.byref(i))
        return i.value

    def inputs(self, obj):
        out = []
        for pair in range(16):
            info = _InputInfo()
            self._call("kinetra_input_info_get", self._object(obj), pair, ctypes.byref(info))
            out.append(InputInfo(_text(info.name), info.default_x, info.default_y, info.scale))
        return out

    @property
    def presets(self):
        return self._names("kinetra_preset_count", "kinetra_preset_name")

    @property
    def canvas(self):
        """(width, height, frame rate)."""
        w, h, f = c_int32(), c_int32(), c_int32()
        self._call("kinetra_canvas", ctypes.byref(w), ctypes.byref(h), ctypes.byref(f))
        return w.value, h.value, f.value

    # ---------------------------------------------------------------- state
    def enter(self, track, animation, fade=0.0):
        self._call("kinetra_track_enter", track, animation.encode(), fade)

    def clear(self, track, fade=0.0):
        self._call("kinetra_track_clear", track, fade)

    def set_speed(self, track, speed, paused=False):
        self._call("kinetra_track_set_speed", track, speed, 1 if paused else 0)

    def track_state(self, track):
        """(playing, seconds) of a track."""
        playing, seconds = ctypes.c_int(), ctypes.c_double()
        self._call("kinetra_track_state", track, ctypes.byref(playing), ctypes.byref(seconds))
        return bool(playing.value), seconds.value

    def settle_physics(self):
        self._call("kinetra_settle_physics")

    def set_input(self, obj, pair, x, y, glide=0.0):
        self._call("kinetra_set_input", self._object(obj), pair, x, y, glide)

    def get_input(self, obj, pair):
        x, y = c_float(), c_float()
        self._call("kinetra_get_input", self._object(obj), pair, ctypes.byref(x), ctypes.byref(y))
        return x.value, y.value

    def apply_preset(self, preset, obj, glide=0.0):
        index = self.presets.index(preset) if isinstance(preset, str) else preset
        self._call("kinetra_apply_preset", index, self._object(obj), glide)

    def update(self, seconds):
        self._call("kinetra_update", seconds)

    def seek(self, track, seconds):
        self._call("kinetra_seek", track, seconds)

    def save_state(self):
        data, size = c_void_p(), ctypes.c_size_t()
        self._call("kinetra_save_state", ctypes.byref(data), ctypes.byref(size))
        return ctypes.string_at(data, size.value)

    def load_state(self, data):
        self._call("kinetra_load_state", bytes(data), len(data))

    # ---------------------------------------------------------------- results
    def states(self):
        p, n = POINTER(_ObjectState)(), c_int32()
        self._call("kinetra_object_states", ctypes.byref(p), ctypes.byref(n))
        return [ObjectState(tuple(s.matrix), tuple(s.camera), tuple(s.color), tuple(s.tint), s.priority, s.z,
                            bool(s.enabled), bool(s.visible), s.draw_order) for s in p[:n.value]]

    def events(self):
        p, n = POINTER(_Event)(), c_int32()
        self._call("kinetra_events", ctypes.byref(p), ctypes.byref(n))
        return [Event(e.object, e.track, bool(e.ignition), _text(e.id), tuple(_text(s) for s in e.strings),
                      tuple(e.floats)) for e in p[:n.value]]

    def spine_commands(self):
        p, n = POINTER(_SpineCommand)(), c_int32()
        self._call("kinetra_spine_commands", ctypes.byref(p), ctypes.byref(n))
        return [SpineCommand(c.object, COMMAND_KINDS.get(c.kind, c.kind), c.track, c.track_count, _text(c.name),
                             bool(c.loop), bool(c.add), c.mix_blend, bool(c.seek_mode), bool(c.exists),
                             c.mix_duration, c.loop_begin, c.loop_end, tuple(c.values)) for c in p[:n.value]]

    def bone_matrix(self, obj, bone):
        m = (c_float * 16)()
        self._call("kinetra_bone_matrix", self._object(obj), bone.encode(), ctypes.byref(m))
        return tuple(m)

    def pages(self):
        """(file, width, height, RGBA bytes or None) of every texture page."""
        out = []
        for i in range(self._count("kinetra_page_count")):
            p = _PageInfo()
            self._call("kinetra_page_info_get", i, ctypes.byref(p))
            pixels = ctypes.string_at(p.rgba, p.width * p.height * 4) if p.rgba else None
            out.append((_text(p.file), p.width, p.height, pixels))
        return out

    def draw(self, width=None, height=None):
        """Triangles of the visible objects: vertices (x, y, r, g, b, a, u, v), indices, and batches
        (object, page, blend, first index, index count)."""
        if width is None or height is None:
            width, height, _ = self.canvas
        d = _DrawList()
        self._call("kinetra_draw", width, height, ctypes.byref(d))
        vertices = [(v.x, v.y, v.r, v.g, v.b, v.a, v.u, v.v) for v in d.vertices[:d.vertex_count]]
        indices = list(d.indices[:d.index_count])
        batches = [(b.object, b.page, b.blend, b.first_index, b.index_count) for b in d.batches[:d.batch_count]]
        return DrawList(vertices, indices, batches)
