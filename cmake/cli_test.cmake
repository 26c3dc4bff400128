# Helpers for tests that run a command-line tool in CMake script mode.
#   cli_run(EXPECTED_STATUS args...)  runs ${CLI_TOOL} with stdin from /dev/null; sets
#                                     `out` and `err` in the caller; fails the test
#                                     on another exit status
#   cli_expect(TEXT HAYSTACK)         fails the test unless TEXT occurs in HAYSTACK
function(cli_run expected_status)
  execute_process(COMMAND ${CLI_TOOL} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err INPUT_FILE /dev/null)
  if(NOT status EQUAL expected_status)
    get_filename_component(name ${CLI_TOOL} NAME)
    message(FATAL_ERROR "${name} ${ARGN}: status ${status}, expected ${expected_status}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(cli_expect text haystack)
  string(FIND "${haystack}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${text}' in:\n${haystack}")
  endif()
endfunction()
