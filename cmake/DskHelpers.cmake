# Shared build helpers: warnings, component selection, tests, benchmarks, fuzzers.

add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
  -Wpedantic -Wimplicit-fallthrough -Wformat=2)
# g++ 12 reports false overlaps in std::string concatenation at -O2 (GCC bug 105651).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(project_warnings INTERFACE -Wno-restrict)
endif()
if(DSK_WERROR)
  target_compile_options(project_warnings INTERFACE -Werror)
endif()

# True when FOLDER is selected by DSK_COMPONENTS (platform always is).
function(dsk_component_selected folder out)
  if(DSK_COMPONENTS STREQUAL "" OR folder STREQUAL "platform")
    set(${out} TRUE PARENT_SCOPE)
  elseif(folder IN_LIST DSK_COMPONENTS)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(dsk_add_folder folder)
  dsk_component_selected(${folder} selected)
  if(selected AND EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${folder} ${CMAKE_BINARY_DIR}/${folder})
  endif()
endfunction()

# Environment every test runs in: nothing touches the user's settings, sound has no
# device, Qt draws offscreen.
set(DSK_TEST_ENV
  "DSK_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp"
  "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-tmp/config"
  "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-tmp/data"
  "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-tmp/runtime"
  "DSK_REGISTRY=${CMAKE_BINARY_DIR}/test-tmp/config/registry"
  "DSK_DATA_DIR=${CMAKE_SOURCE_DIR}/assets"
  "QT_QPA_PLATFORM=offscreen"
  "ALSOFT_DRIVERS=null"
  "SDL_AUDIODRIVER=dummy"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp/config ${CMAKE_BINARY_DIR}/test-tmp/data)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp/runtime)
file(CHMOD ${CMAKE_BINARY_DIR}/test-tmp/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# dsk_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS x] [DATA_DIR dir])
# One GoogleTest executable; each TEST becomes a CTest case. The test binary gets
# DSK_TEST_DATA pointing at DATA_DIR (default: tests/data beside the sources).
function(dsk_add_test name)
  if(NOT DSK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "DATA_DIR" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock project_warnings)
  if(NOT T_DATA_DIR)
    set(T_DATA_DIR ${CMAKE_CURRENT_SOURCE_DIR}/data)
  endif()
  target_compile_definitions(${name} PRIVATE DSK_TEST_DATA="${T_DATA_DIR}"
    DSK_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  # The test environment is set by running each test through `env`: the discovery
  # script splits list-valued properties such as ENVIRONMENT, but passes the test
  # executor through as separate arguments.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${DSK_TEST_ENV};${T_ENV}")
  set(props TIMEOUT 600)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# A private X server for tests that need a real display with OpenGL (Mesa llvmpipe
# under Xvfb): the fixture test "xvfb.start" starts `Xvfb :N` once per test run and
# "xvfb.stop" ends it. N is derived from the build directory, so build trees running
# tests at the same time do not share a server. Tests join through dsk_add_xvfb_test
# below, or call dsk_add_xvfb_fixture() and set
#   set_tests_properties(t PROPERTIES FIXTURES_REQUIRED xvfb ENVIRONMENT "DISPLAY=${DSK_XVFB_DISPLAY}")
string(MD5 _dsk_xvfb_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_dsk_xvfb_hash}" 0 4 _dsk_xvfb_hex)
math(EXPR _dsk_xvfb_n "0x${_dsk_xvfb_hex} % 400 + 100")
set(DSK_XVFB_DISPLAY ":${_dsk_xvfb_n}")
find_program(DSK_XVFB Xvfb)
# Adds the two fixture tests (once per build, in the directory of the first caller).
function(dsk_add_xvfb_fixture)
  get_property(added GLOBAL PROPERTY DSK_XVFB_FIXTURE_ADDED)
  if(added OR NOT DSK_BUILD_TESTS OR NOT DSK_XVFB)
    return()
  endif()
  set_property(GLOBAL PROPERTY DSK_XVFB_FIXTURE_ADDED TRUE)
  set(pid "${CMAKE_BINARY_DIR}/test-tmp/xvfb-${_dsk_xvfb_n}.pid")
  add_test(NAME xvfb.start COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/xvfb-fixture.sh start
    ${DSK_XVFB} ${_dsk_xvfb_n} ${pid})
  set_tests_properties(xvfb.start PROPERTIES FIXTURES_SETUP xvfb)
  add_test(NAME xvfb.stop COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/xvfb-fixture.sh stop
    ${_dsk_xvfb_n} ${pid})
  set_tests_properties(xvfb.stop PROPERTIES FIXTURES_CLEANUP xvfb)
endfunction()

# dsk_add_xvfb_test(NAME SOURCES ... LIBS ... [ENV ...]): dsk_add_test whose cases run
# on the private X server (QT_QPA_PLATFORM=xcb) and need the xvfb fixture.
function(dsk_add_xvfb_test name)
  if(NOT DSK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(X "" "DATA_DIR" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  dsk_add_xvfb_fixture()
  set(env ${DSK_TEST_ENV})
  list(FILTER env EXCLUDE REGEX "^QT_QPA_PLATFORM=")
  add_executable(${name} ${X_SOURCES})
  target_link_libraries(${name} PRIVATE ${X_LIBS} GTest::gtest_main GTest::gmock project_warnings)
  if(NOT X_DATA_DIR)
    set(X_DATA_DIR ${CMAKE_CURRENT_SOURCE_DIR}/data)
  endif()
  target_compile_definitions(${name} PRIVATE DSK_TEST_DATA="${X_DATA_DIR}"
    DSK_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "env;${env};QT_QPA_PLATFORM=xcb;DISPLAY=${DSK_XVFB_DISPLAY};${X_ENV}")
  set(props TIMEOUT 600 FIXTURES_REQUIRED xvfb)
  if(X_LABELS)
    list(APPEND props LABELS "${X_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()
