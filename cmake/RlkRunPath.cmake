# Where the programs and libraries look for the post's own shared libraries. A built program
# carries the same RUNPATH in the build tree as in an installed post: "$ORIGIN" only, so nothing
# is ever loaded from the current folder or from the build machine's paths. Programs built
# outside the post folder (tests, benchmarks, build tools) look beside themselves and into the
# post folder, relative to their own place. run_path_check keeps every RUNPATH this way.
set(CMAKE_INSTALL_RPATH "$ORIGIN")
# The build layout is the installed layout: no build-time RUNPATH (and no padding of it for a
# later rewrite, whose empty entries would mean the current folder).
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)

function(_rlk_apply_run_path)
  _rlk_all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
    else()
      get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
    endif()
    if(NOT dir OR dir STREQUAL RLK_PROGRAM_DIR)
      continue()
    endif()
    file(RELATIVE_PATH to_post ${dir} ${RLK_PROGRAM_DIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/${to_post}")
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _rlk_apply_run_path)

# A test reads every built program's and library's RUNPATH back.
function(_rlk_add_run_path_check)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME run_path_check
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/check_run_path.py
                   ${RLK_PROGRAM_DIR} ${CMAKE_BINARY_DIR}/tests ${CMAKE_BINARY_DIR}/bench
                   ${CMAKE_BINARY_DIR}/resources)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _rlk_add_run_path_check)
