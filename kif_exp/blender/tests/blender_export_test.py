# Runs inside Blender (blender -b --factory-startup --python-exit-code 1 --python THIS --
# ADDON_DIR KIF_EXPORT WORK): builds a scene with a hierarchy and an animation, exports
# it through the add-on's File > Export operator (kif-export answering by options),
# then has kif-export read the file back. Any failed check raises, so Blender exits 1.
import json
import math
import os
import subprocess
import sys

import bpy

addon_dir, kif_export, work = sys.argv[sys.argv.index("--") + 1:][:3]
sys.path.insert(0, addon_dir)
import io_export_kif  # noqa: E402

io_export_kif.register()
os.makedirs(work, exist_ok=True)
target = os.path.join(work, "blender.kif")
if os.path.exists(target):
    os.remove(target)

# The scene: a 2-unit tall scale reference, and nucleus > Upper > Lower with Upper
# turning a quarter about the up axis over 30 frames.
bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.render.fps = 30
scene.frame_start = 0
scene.frame_end = 30


def cube(name, location, parent=None):
    bpy.ops.mesh.primitive_cube_add(size=0.2, location=location)
    obj = bpy.context.active_object
    obj.name = name
    obj.parent = parent
    return obj


bpy.ops.mesh.primitive_cube_add(size=2.0, location=(5, 0, 1))
bpy.context.active_object.name = "dravik"
bpy.ops.object.empty_add(location=(0, 0, 0))
nucleus = bpy.context.active_object
nucleus.name = "nucleus"
upper = cube("Upper", (0, 0, 1), nucleus)
lower = cube("Lower", (0, 0, 0.5), upper)
upper.rotation_mode = "XYZ"
upper.rotation_euler = (0, 0, 0)
upper.keyframe_insert("rotation_euler", frame=0)
upper.rotation_euler = (0, 0, math.pi / 2)
upper.keyframe_insert("rotation_euler", frame=30)


def export(args):
    result = bpy.ops.export_scene.kif(filepath=target, use_gui=False, extra_args=args,
                                      program=kif_export)
    return result


for args in ("--mode placed --yes", "--mode hierarchy --hierarchy Arm --yes",
             "--mode animation --sequence Walk --sub-sequence Forward --frames 0 30 --yes "
             "--report " + os.path.join(work, "blender.json")):
    result = export(args)
    assert "FINISHED" in result, (args, result)

with open(os.path.join(work, "blender.json")) as f:
    report = json.load(f)
assert report["saved"], report
names = [o["name"] for o in report["objects"] if o["kind"] == "sequence"]
assert names == ["Walk Forward (31 frames)"], names

# A failing run comes back as an error report (which raises in background mode).
try:
    export("--mode nonsense")
    raise AssertionError("a failing kif-export was not reported")
except RuntimeError as error:
    assert "unknown mode nonsense" in str(error), error
    assert "usage:" not in str(error), error

# Read back: the file holds the hierarchy and the sequence, so exporting the same
# sequence again asks before overwriting (answered No without --replace).
io_export_kif.write_gltf(os.path.join(work, "again.gltf"), False)
again = subprocess.run([kif_export, os.path.join(work, "again.gltf"), target, "--mode",
                        "animation", "--sequence", "Walk", "--sub-sequence", "Forward",
                        "--frames", "0", "30", "--yes"], capture_output=True, text=True,
                       stdin=subprocess.DEVNULL)
assert again.returncode == 3, again
assert "You already have that sequence" in again.stderr, again.stderr
print("blender add-on export: ok")
