# io_export_kif.py: File > Export > "KIF (.kif)" for Blender. The scene (the selection
# or everything, with animation, skins and shape keys) is written to a temporary glTF
# through Blender's own glTF exporter, then kif-export runs on it with the chosen
# target: with its dialogs (--gui), or with command-line answers for scripted use.
# Whatever kif-export says on failure comes back as a Blender report.
#
# Install: copy this file into Blender's user add-on folder
# (~/.config/blender/<version>/scripts/addons/), then enable "Import-Export: KIF
# export" in Preferences > Add-ons.

bl_info = {
    "name": "KIF export",
    "description": "Export the scene to a KIF file through kif-export",
    "blender": (3, 0, 0),
    "version": (1, 0, 0),
    "location": "File > Export > KIF (.kif)",
    "category": "Import-Export",
}

import os
import shlex
import shutil
import subprocess
import tempfile

import bpy
from bpy.props import BoolProperty, StringProperty
from bpy_extras.io_utils import ExportHelper


def find_kif_export(setting):
    """The kif-export program: the operator's setting, $KIF_EXPORT, then PATH."""
    for candidate in (setting, os.environ.get("KIF_EXPORT", ""), "kif-export"):
        if not candidate:
            continue
        if os.path.sep in candidate:
            if os.access(candidate, os.X_OK):
                return candidate
        else:
            found = shutil.which(candidate)
            if found:
                return found
    return None


def write_gltf(path, selection_only):
    """Writes the scene through Blender's glTF exporter; raises on failure."""
    result = bpy.ops.export_scene.gltf(
        filepath=path,
        export_format="GLTF_SEPARATE",
        use_selection=selection_only,
        export_animations=True,
        export_skins=True,
        export_morph=True,
        export_yup=True,
        export_apply=False,
    )
    if "FINISHED" not in result:
        raise RuntimeError("Blender's glTF exporter did not finish")


def run_kif_export(program, scene, target, use_gui, extra_args):
    """Runs kif-export; returns (exit status, its error output)."""
    args = [program]
    if use_gui:
        args += ["--gui", scene, target]
    else:
        args += [scene, target] + shlex.split(extra_args)
    done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    # Its own lines say what went wrong; the usage text that may follow does not.
    own = [line for line in done.stderr.splitlines() if line.startswith("kif-export:")]
    errors = "\n".join(own) if own else done.stderr.strip()
    return done.returncode, errors, done.stdout.strip()


class ExportKif(bpy.types.Operator, ExportHelper):
    """Export the scene to a KIF file"""

    bl_idname = "export_scene.kif"
    bl_label = "Export KIF"
    bl_options = {"PRESET"}

    filename_ext = ".kif"
    filter_glob: StringProperty(default="*.kif", options={"HIDDEN"})
    use_selection: BoolProperty(name="Selected Objects", description="Export the selection only",
                                default=False)
    use_gui: BoolProperty(name="Exporter Dialogs",
                          description="Answer the exporter's questions in its dialogs",
                          default=True)
    extra_args: StringProperty(name="Options",
                               description="kif-export options when the dialogs are off "
                                           "(for example: --mode placed --yes)",
                               default="--mode placed --yes")
    program: StringProperty(name="kif-export", description="The kif-export program",
                            default="")

    def execute(self, context):
        program = find_kif_export(self.program)
        if program is None:
            self.report({"ERROR"}, "kif-export was not found (set KIF_EXPORT or install it)")
            return {"CANCELLED"}
        with tempfile.TemporaryDirectory(prefix="kif-export-") as folder:
            scene = os.path.join(folder, "scene.gltf")
            try:
                write_gltf(scene, self.use_selection)
            except (RuntimeError, TypeError) as error:
                self.report({"ERROR"}, "Could not write the scene as glTF: %s" % error)
                return {"CANCELLED"}
            status, errors, output = run_kif_export(program, scene, self.filepath, self.use_gui,
                                                    self.extra_args)
        if output:
            print(output)
        if status == 0:
            self.report({"INFO"}, "Exported to %s" % self.filepath)
            return {"FINISHED"}
        if status == 1:
            self.report({"WARNING"}, errors or "Exported with warnings")
            return {"FINISHED"}
        self.report({"ERROR"}, errors or "kif-export failed (status %d)" % status)
        return {"CANCELLED"}


def menu_func_export(self, context):
    self.layout.operator(ExportKif.bl_idname, text="KIF (.kif)")


def register():
    bpy.utils.register_class(ExportKif)
    bpy.types.TOPBAR_MT_file_export.append(menu_func_export)


def unregister():
    bpy.types.TOPBAR_MT_file_export.remove(menu_func_export)
    bpy.utils.unregister_class(ExportKif)


if __name__ == "__main__":
    register()
