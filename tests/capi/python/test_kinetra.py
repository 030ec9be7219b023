"""The Python module over libkinetra, on the start-up rig."""
import os
import unittest

import kinetra

RIG = os.path.join(os.environ.get("KINETRA_SOURCE_DIR", "."), "data", "startup", "startup.kinetra")


class RigTest(unittest.TestCase):
    def setUp(self):
        self.rig = kinetra.Rig(RIG)

    def tearDown(self):
        self.rig.close()

    def test_contents(self):
        self.assertEqual(self.rig.animations, ["play", "wave", "stroll"])
        self.assertEqual(self.rig.objects, [("kit", "spine"), ("wisp", "null"), ("camera", "camera")])
        self.assertEqual(self.rig.inputs("kit")[1], kinetra.InputInfo("look", 0.0, 0.5, 1.0))
        self.assertIn("walk up", self.rig.presets)
        self.assertEqual(self.rig.canvas, (640, 640, 30))
        self.assertEqual(kinetra.library_version(), "1.0.0")

    def test_inputs_steer_the_walk(self):
        # The walk blends four directions from input 0: walking right plays walk@right.
        self.rig.enter(0, "play")
        self.rig.apply_preset("walk right", "kit")
        self.assertEqual(self.rig.get_input("kit", 0), (1.0, 0.0))
        names = set()
        for i in range(10):
            self.rig.update(1 / 30 if i else 0)
            names |= {c.name for c in self.rig.spine_commands() if c.kind == "animation"}
        self.assertTrue(any(n.startswith("walk") for n in names), names)
        kit = self.rig.states()[0]
        self.assertTrue(kit.enabled and kit.visible)
        self.assertEqual(len(self.rig.bone_matrix("kit", "root")), 16)

    def test_stroll_moves_and_raises_events(self):
        self.rig.enter(0, "stroll")
        seen = []
        xs = []
        for i in range(61):
            self.rig.update(1 / 30 if i else 0)
            xs.append(self.rig.states()[0].matrix[12])
            seen += self.rig.events()
        self.assertAlmostEqual(xs[0], -75, delta=0.5)
        self.assertAlmostEqual(xs[50], 75, delta=0.5)
        playing, at = self.rig.track_state(0)
        self.assertTrue(playing)
        self.assertAlmostEqual(at, 2.0, places=6)
        self.rig.set_speed(0, 1, paused=True)
        self.rig.update(0.5)
        self.assertEqual(self.rig.track_state(0), (True, at))
        self.assertEqual([(e.id, e.strings[0]) for e in seen], [("turn", "left")])

    def test_snapshot_round_trip(self):
        self.rig.enter(0, "stroll")
        for _ in range(20):
            self.rig.update(1 / 30)
        snap = self.rig.save_state()
        with kinetra.Rig(RIG) as other:
            other.load_state(snap)
            other.update(1 / 30)
            self.rig.update(1 / 30)
            self.assertEqual(other.states()[0].matrix, self.rig.states()[0].matrix)
            with self.assertRaises(kinetra.KinetraError) as cm:
                other.load_state(snap[: len(snap) // 2])
            self.assertEqual(cm.exception.status, 5)

    def test_draw(self):
        self.rig.enter(0, "play")
        self.rig.update(0)
        d = self.rig.draw()
        self.assertTrue(d.vertices and len(d.indices) % 3 == 0)
        self.assertEqual({b[0] for b in d.batches}, {0, 1})
        pages = self.rig.pages()
        self.assertTrue(pages[0][0].endswith("kit.png"))
        self.assertEqual(len(pages[0][3]), pages[0][1] * pages[0][2] * 4)
        self.assertLess(max(b[1] for b in d.batches), len(pages))

    def test_errors(self):
        with self.assertRaises(kinetra.KinetraError) as cm:
            kinetra.Rig(os.path.join(os.path.dirname(RIG), "missing.kinetra"))
        self.assertIn("missing.kinetra", str(cm.exception))
        with self.assertRaises(kinetra.KinetraError):
            kinetra.Rig(data=b"kinetra\0 but then nothing")
        with self.assertRaises(kinetra.KinetraError) as cm:
            self.rig.set_input("kit", 16, 0, 0)
        self.assertEqual(cm.exception.status, 3)
        with self.assertRaises(kinetra.KinetraError):
            self.rig.enter(0, "no such animation")
        with self.assertRaises(kinetra.KinetraError):
            self.rig.find_object("nobody")
        self.rig.close()
        with self.assertRaises(kinetra.KinetraError):
            self.rig.update(0.1)


if __name__ == "__main__":
    unittest.main()
