# Build time: precompiled headers shared between targets, a faster linker and the ccache settings
# they need. Included once from the top folder; it looks at every target when the top folder is
# done, so a new folder's targets get all of it without a line of their own.
#
# Test programs (rlk_add_test): the code under test lives in the libraries and is built as always;
# the tests' own sources are compiled -O1 -g1 in RelWithDebInfo builds, which halves their compile
# time (full debug info and -O2 of the expanded test macros are most of it) and still gives file
# and line in a backtrace.
#
# Precompiled headers: each target falls into one group by what it links, and every target of a
# group reuses the group's one header, compiled once by a small host target:
#   rlk_pch_qt         Qt Widgets libraries and programs        standard library + Qt Widgets
#   rlk_pch_qt_tests   test programs on Qt Widgets              the above + GoogleTest
#   rlk_pch_tests      test programs without Qt                 standard library + GoogleTest
# Targets without Qt or GoogleTest (the device and image libraries, procbus, platform) and targets
# with their own code-generation flags (-O3, hidden visibility) get none: a header compiled with
# other flags would not be used, or would carry the wrong visibility into a shared library.
# A target opts out with set_target_properties(t PROPERTIES RLK_NO_PCH ON).
# Configure with -DRLK_PCH=OFF to check that every file still names its own includes.
option(RLK_PCH "Precompiled headers for the Qt and GoogleTest targets" ON)

# ccache takes a precompiled header only when told that its defines and __TIME__ may be sloppy;
# the settings go with the launcher so that nobody's own ccache configuration needs them.
# The checkout's absolute -fmacro-prefix-map is left out of the key: with CCACHE_BASEDIR set to
# each checkout's root, two checkouts then share the cache (the relative map still counts). So is
# the build folder, which ccache otherwise hashes for every -g compile: an object taken from
# another checkout's compile names that checkout's folder in its debug information.
if(CCACHE_PROGRAM)
  set(RLK_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
      "CCACHE_IGNOREOPTIONS=-fmacro-prefix-map=/*" CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${RLK_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${RLK_CCACHE_LAUNCHER})
endif()

# lld links the large test programs several times faster than ld.bfd; gold is the fallback.
include(CheckLinkerFlag)
foreach(linker lld gold)
  string(TOUPPER ${linker} upper)
  check_linker_flag(CXX -fuse-ld=${linker} RLK_HAVE_LD_${upper})
  if(RLK_HAVE_LD_${upper})
    add_link_options(-fuse-ld=${linker})
    break()
  endif()
endforeach()

# Debug info of the whole RelWithDebInfo build: "full" (-g) for the programs of a post, "lines"
# (-g1: file, line and function in a backtrace, no variables) where nobody debugs the result,
# as in CI (.ci/run), for some 10% less library compile time. The generated code is the same.
set(RLK_DEBUG_INFO full CACHE STRING "Debug info of RelWithDebInfo builds: full (-g) or lines (-g1)")
set_property(CACHE RLK_DEBUG_INFO PROPERTY STRINGS full lines)
if(RLK_DEBUG_INFO STREQUAL "lines")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
elseif(NOT RLK_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "RLK_DEBUG_INFO is full or lines, not \"${RLK_DEBUG_INFO}\"")
endif()

set(RLK_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O1> $<$<CONFIG:RelWithDebInfo>:-g1>)

set(RLK_PCH_STD <algorithm> <array> <atomic> <cerrno> <chrono> <cmath> <cstdint> <cstdio> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
    <sstream> <stdexcept> <string> <string_view> <thread> <utility> <vector>)
set(RLK_PCH_QT <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFile> <QFont>
    <QFormLayout> <QFrame> <QGridLayout> <QGroupBox> <QHBoxLayout> <QHeaderView> <QImage>
    <QKeyEvent> <QLabel> <QLineEdit> <QListWidget> <QMenu> <QMessageBox> <QMouseEvent>
    <QObject> <QPainter> <QPixmap> <QPlainTextEdit> <QPointer> <QPushButton> <QScreen>
    <QSpinBox> <QString> <QTableView> <QTableWidget> <QTimer> <QToolBar> <QToolButton>
    <QVBoxLayout> <QWidget>)
set(RLK_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

# Every buildsystem target of DIR and its subfolders, into OUT.
function(_rlk_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _rlk_all_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target TARGET links, directly or through others, into OUT.
function(_rlk_link_closure target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen)
      continue()
    endif()
    # Imported targets found in a subfolder (Qt) are not visible here: their names still count.
    list(APPEND seen ${t})
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    get_target_property(imported ${t} IMPORTED)
    set(libs)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    foreach(lib IN LISTS libs)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(lib MATCHES "\\$<")
        continue()
      endif()
      if(TARGET ${lib})
        get_target_property(aliased ${lib} ALIASED_TARGET)
        if(aliased)
          set(lib ${aliased})
        endif()
      endif()
      list(APPEND queue ${lib})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The group of TARGET (qt, qt_tests, tests) or "" for none, into OUT.
function(_rlk_pch_group target out)
  set(${out} "" PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(opt_out ${target} RLK_NO_PCH)
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
  if(opt_out OR visibility OR own_pch)
    return()
  endif()
  # Options that change what the header compiles to, or C sources, keep the target on its own.
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(sources ${target} SOURCES)
  list(FILTER options INCLUDE REGEX "^-(O|fvisibility|ffp-|ffast-math|fno-fast-math|fsanitize|m)")
  list(FILTER sources INCLUDE REGEX "\\.c$")
  if(options OR sources)
    return()
  endif()
  _rlk_link_closure(${target} closure)
  set(qt OFF)
  set(gtest OFF)
  if(Qt6::Widgets IN_LIST closure)
    set(qt ON)
  elseif(Qt6::Core IN_LIST closure OR Qt6::Gui IN_LIST closure)
    # Without the Widgets defines the Qt header would not be taken.
    return()
  endif()
  get_target_property(test ${target} RLK_TEST)
  if(qt AND test)
    set(${out} qt_tests PARENT_SCOPE)
  elseif(qt)
    set(${out} qt PARENT_SCOPE)
  elseif(test AND type STREQUAL "EXECUTABLE")
    set(${out} tests PARENT_SCOPE)
  endif()
endfunction()

# The host of GROUP: a small target that compiles the group's header once. The Qt groups' hosts
# are object libraries (Qt makes every user position-independent, -fPIC); the plain tests' host
# is a program, compiled -fPIE like the test programs.
function(_rlk_pch_host group)
  set(source ${CMAKE_BINARY_DIR}/rlk_pch/${group}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Host of the precompiled header of the ${group} targets.\nint main() { return 0; }\n")
  if(group STREQUAL "tests")
    add_executable(rlk_pch_${group} ${source})
    set_target_properties(rlk_pch_${group} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/rlk_pch)
  else()
    add_library(rlk_pch_${group} OBJECT ${source})
  endif()
  set(headers ${RLK_PCH_STD})
  if(group MATCHES "^qt")
    find_package(Qt6 REQUIRED COMPONENTS Widgets)
    target_link_libraries(rlk_pch_${group} PRIVATE Qt6::Widgets)
    list(APPEND headers ${RLK_PCH_QT})
  endif()
  if(group MATCHES "tests$")
    target_link_libraries(rlk_pch_${group} PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(rlk_pch_${group} PRIVATE ${RLK_TEST_COMPILE_OPTIONS})
    list(APPEND headers ${RLK_PCH_GTEST})
  endif()
  target_precompile_headers(rlk_pch_${group} PRIVATE ${headers})
endfunction()

function(_rlk_apply_pch)
  _rlk_all_targets(${CMAKE_SOURCE_DIR} targets)
  set(hosts)
  foreach(target IN LISTS targets)
    _rlk_pch_group(${target} group)
    if(group)
      if(NOT group IN_LIST hosts)
        _rlk_pch_host(${group})
        list(APPEND hosts ${group})
      endif()
      set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM rlk_pch_${group})
    endif()
  endforeach()
endfunction()

if(RLK_PCH)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _rlk_apply_pch)
endif()

# A test reads the build's compile commands back: the post's code keeps the build type's flags,
# every precompiled header in use matches its users' flags, and with RLK_WERROR (set in the top
# folder) no target keeps its warnings from stopping the build.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
# The build type's own flags (Release's -O3) go with it, so that they count as no file's own.
function(_rlk_add_build_flags_check)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  add_test(NAME build_flags_check
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/check_build_flags.py ${CMAKE_BINARY_DIR}
                   "${CMAKE_BUILD_TYPE}" ${RLK_DEBUG_INFO} ${RLK_PCH} ${RLK_WERROR}
                   "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}}")
  add_test(NAME build_flags_check_self_test
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/check_build_flags.py --self-test)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _rlk_add_build_flags_check)
