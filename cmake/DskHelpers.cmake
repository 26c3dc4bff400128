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
  "SDL_AUDIODRIVER=dummy")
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
