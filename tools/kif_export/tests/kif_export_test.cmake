# Runs kif-export on an OBJ scene written here and checks outputs, files and exit codes.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
function(run expected_status)
  execute_process(COMMAND ${KIF_EXPORT} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err INPUT_FILE /dev/null)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "kif-export ${ARGN}: status ${status}, expected ${expected_status}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
function(expect text haystack)
  string(FIND "${haystack}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${text}' in:\n${haystack}")
  endif()
endfunction()

file(WRITE ${WORK}/room.obj "o dravik\nv 0 0 0\nv 10 0 0\nv 0 2000 0\nf 1 2 3\n"
  "o Floor\nv 0 0 0\nv 100 0 0\nv 100 0 -100\nv 0 0 -100\nf 4 5 6 7\n"
  "o Wall\nv 200 0 0\nv 250 0 0\nv 250 50 0\nv 200 50 0\nf 8 9 10 11\n")

run(2)
expect("usage: kif-export" "${err}")
run(2 ${WORK}/room.obj ${WORK}/room.kif --mode sideways)
run(3 ${WORK}/missing.obj ${WORK}/room.kif --mode modules)
# No nucleus and no --yes: the question is answered Cancel, nothing is written.
run(3 ${WORK}/room.obj ${WORK}/room.kif --mode modules)
expect("no nucleus" "${err}")
if(EXISTS ${WORK}/room.kif)
  message(FATAL_ERROR "a cancelled export wrote the target")
endif()
# Dry run: lists, no file.
run(1 ${WORK}/room.obj ${WORK}/room.kif --mode modules --yes --base Floor --dry-run)
expect("MAX Objects to be added: dravik Floor Wall" "${out}")
expect("would be added: Floor (4 vertices, 2 polygons, 1 merged pairs)" "${out}")
if(EXISTS ${WORK}/room.kif)
  message(FATAL_ERROR "--dry-run wrote the target")
endif()
run(1 ${WORK}/room.obj ${WORK}/room.kif --mode modules --yes --base Floor --skip Wall
    --report ${WORK}/report.json --augmented-merge --save-options)
expect("skipped: Wall" "${out}")
file(READ ${WORK}/report.json json)
expect("\"name\": \"Floor\", \"action\": \"added\"" "${json}")
expect("\"mergedPairs\": 1" "${json}")
file(READ ${WORK}/registry reg)
expect("\"Augmented_Merge\"=dword:00000001" "${reg}")
# Second run updates: Floor is replaced, Wall added now.
run(1 ${WORK}/room.obj ${WORK}/room.kif --mode placed --yes --base Floor)
expect("KIF Objects to be replaced: dravik Floor" "${out}")
expect("MAX Objects to be added: Wall" "${out}")
