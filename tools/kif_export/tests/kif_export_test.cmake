# Runs kif-export on an OBJ scene written here and checks outputs, files and exit codes.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(CLI_TOOL ${KIF_EXPORT})
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/cli_test.cmake)

file(WRITE ${WORK}/room.obj "o dravik\nv 0 0 0\nv 10 0 0\nv 0 2000 0\nf 1 2 3\n"
  "o Floor\nv 0 0 0\nv 100 0 0\nv 100 0 -100\nv 0 0 -100\nf 4 5 6 7\n"
  "o Wall\nv 200 0 0\nv 250 0 0\nv 250 50 0\nv 200 50 0\nf 8 9 10 11\n")

cli_run(2)
cli_expect("usage: kif-export" "${err}")
# --gui hands over to kif-export-gui beside it, which refuses to start without a display.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QT_QPA_PLATFORM --unset=DISPLAY
                        --unset=WAYLAND_DISPLAY ${KIF_EXPORT} --gui ${WORK}/room.obj ${WORK}/room.kif
                RESULT_VARIABLE status ERROR_VARIABLE err INPUT_FILE /dev/null)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "kif-export --gui without a display: status ${status}\n${err}")
endif()
cli_expect("--gui needs a display" "${err}")
cli_run(2 ${WORK}/room.obj ${WORK}/room.kif --mode sideways)
cli_run(3 ${WORK}/missing.obj ${WORK}/room.kif --mode modules)
# No nucleus and no --yes: the question is answered Cancel, nothing is written.
cli_run(3 ${WORK}/room.obj ${WORK}/room.kif --mode modules)
cli_expect("no nucleus" "${err}")
if(EXISTS ${WORK}/room.kif)
  message(FATAL_ERROR "a cancelled export wrote the target")
endif()
# Dry run: lists, no file.
cli_run(1 ${WORK}/room.obj ${WORK}/room.kif --mode modules --yes --base Floor --dry-run)
cli_expect("MAX Objects to be added: dravik Floor Wall" "${out}")
cli_expect("would be added: Floor (4 vertices, 2 polygons, 1 merged pairs)" "${out}")
if(EXISTS ${WORK}/room.kif)
  message(FATAL_ERROR "--dry-run wrote the target")
endif()
cli_run(1 ${WORK}/room.obj ${WORK}/room.kif --mode modules --yes --base Floor --skip Wall
    --report ${WORK}/report.json --augmented-merge --save-options)
cli_expect("skipped: Wall" "${out}")
file(READ ${WORK}/report.json json)
cli_expect("\"name\": \"Floor\", \"action\": \"added\"" "${json}")
cli_expect("\"mergedPairs\": 1" "${json}")
file(READ ${WORK}/registry reg)
cli_expect("\"Augmented_Merge\"=dword:00000001" "${reg}")
# Second run updates: Floor is replaced, Wall added now.
cli_run(1 ${WORK}/room.obj ${WORK}/room.kif --mode placed --yes --base Floor)
cli_expect("KIF Objects to be replaced: dravik Floor" "${out}")
cli_expect("MAX Objects to be added: Wall" "${out}")

# A target that does not load: the box text stays, the loader's reason follows on
# stderr and in the report, and the file is left as it was.
file(WRITE ${WORK}/broken.kif "FORM this is no chunk file")
cli_run(3 ${WORK}/room.obj ${WORK}/broken.kif --mode modules --yes --base Floor
    --report ${WORK}/broken.json)
cli_expect("Error loading ${WORK}/broken.kif" "${err}")
file(READ ${WORK}/broken.json json)
cli_expect("\"error\": \"Error loading" "${json}")
string(REGEX MATCH "\"detail\": \"[^\"]+\"" detail "${json}")
if(NOT detail)
  message(FATAL_ERROR "the report gives no reason:\n${json}")
endif()
file(READ ${WORK}/broken.kif broken)
if(NOT broken STREQUAL "FORM this is no chunk file")
  message(FATAL_ERROR "a failed export changed the target")
endif()

# A Collada scene nested 10,000 deep would take the scene reader down: it is refused
# with the reason and the target stays as it was.
set(deep "<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\"><library_visual_scenes><visual_scene id=\"s\">")
string(REPEAT "<node>" 10000 open)
string(REPEAT "</node>" 10000 close)
file(WRITE ${WORK}/deep.dae "${deep}${open}${close}</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>\n")
file(READ ${WORK}/room.kif before HEX)
cli_run(3 ${WORK}/deep.dae ${WORK}/room.kif --mode modules --yes)
cli_expect("nested more than 1000 deep" "${err}")
file(READ ${WORK}/room.kif after HEX)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "a refused scene changed the target")
endif()

# Hierarchy and animation modes from the command line on a Collada node tree: the
# dravik (2000 tall), then nucleus > Upper > Lower.
file(WRITE ${WORK}/arm.dae [=[<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><up_axis>Y_UP</up_axis></asset>
  <library_geometries>
    <geometry id="tall" name="tall"><mesh>
      <source id="tall-pos"><float_array id="tall-arr" count="9">0 0 0 10 0 0 0 2000 0</float_array>
        <technique_common><accessor source="#tall-arr" count="3" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="tall-vtx"><input semantic="POSITION" source="#tall-pos"/></vertices>
      <triangles count="1"><input semantic="VERTEX" source="#tall-vtx" offset="0"/><p>0 1 2</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes><visual_scene id="Scene" name="Scene">
    <node id="dravik" name="dravik"><instance_geometry url="#tall"/></node>
    <node id="nucleus" name="nucleus">
      <node id="Upper" name="Upper"><translate>0 100 0</translate>
        <node id="Lower" name="Lower"><translate>0 50 0</translate></node>
      </node>
    </node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
]=])
file(MAKE_DIRECTORY $ENV{XDG_DATA_HOME}/Pelmora/Duskfall/Tools)
file(WRITE $ENV{XDG_DATA_HOME}/Pelmora/Duskfall/Tools/Sequences.txt
  "# types\nWalk 1\n\tForward 0\n\tEnd -1\nEnd -1\n")
cli_run(2 ${WORK}/arm.dae ${WORK}/arm.kif --mode hierarchy)
cli_expect("--hierarchy NAME" "${err}")
cli_run(3 ${WORK}/arm.dae ${WORK}/arm.kif --mode hierarchy --hierarchy Arm --yes)
cli_expect("Error loading file" "${err}")
cli_run(0 ${WORK}/arm.dae ${WORK}/arm.kif --mode placed --yes)
cli_run(0 ${WORK}/arm.dae ${WORK}/arm.kif --mode hierarchy --hierarchy Arm --yes
    --report ${WORK}/arm.json)
cli_expect("added hierarchy: Arm" "${out}")
file(READ ${WORK}/arm.json json)
cli_expect("\"kind\": \"hierarchy\"" "${json}")
# Without --replace the overwrite question is answered No.
cli_run(3 ${WORK}/arm.dae ${WORK}/arm.kif --mode hierarchy --hierarchy Arm --yes)
cli_expect("Replace? -> no" "${err}")
cli_run(1 ${WORK}/arm.dae ${WORK}/arm.kif --mode animation --sequence Walk
    --sub-sequence Forward --frames 0 3 --loops --yes)
cli_expect("Exporting 4 frames" "${err}")
cli_expect("added sequence: Walk Forward (4 frames)" "${out}")
cli_run(3 ${WORK}/arm.dae ${WORK}/arm.kif --mode animation --sequence Run --yes)
cli_run(2 ${WORK}/arm.dae ${WORK}/arm.kif --mode animation --frames 3)
cli_run(2 ${WORK}/arm.dae ${WORK}/arm.kif --mode animation --delta sideways)
cli_run(0 --version)
