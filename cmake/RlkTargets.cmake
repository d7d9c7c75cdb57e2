# Helpers shared by every folder: one GoogleTest program per library, run through CTest.
find_package(GTest REQUIRED)
include(GoogleTest)

# rlk_add_test(NAME [SERIAL] sources... LIBS libs...): a test program whose cases CTest lists one
# by one. SERIAL runs its cases while no other test runs: for cases that hold a tick to its share of
# the window thread, which a machine busy with the rest of the suite cannot promise. LOCK names a
# resource its cases hold one at a time, with every other test that names it.
function(rlk_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "LOCK" "LIBS" ${ARGN})
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The test's own sources; see RlkBuildSpeed.cmake.
  set_target_properties(${name} PROPERTIES RLK_TEST ON)
  target_compile_options(${name} PRIVATE ${RLK_TEST_COMPILE_OPTIONS})
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen
                                  TIMEOUT 300 RUN_SERIAL ${serial} ${lock})
endfunction()
