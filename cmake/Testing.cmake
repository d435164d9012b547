# One helper registers every test.
#   rv_add_test(NAME name GTEST SOURCES ... [LIBRARIES ...])    a GoogleTest program
#   rv_add_test(NAME name COMMAND ...)                          any command
#   LABELS, TIMEOUT, ENVIRONMENT (NAME=value ...) and PROPERTIES (any test properties) apply to either.
#   SHARDS n splits a command whose driver runs its tests through runvell.testing.run_tests into n tests,
#   <name>_1of<n> ... <name>_<n>of<n>, that each run every n-th of its tests (RV_TEST_SHARD=i/n).
#   ${RV_WINE} (the option WINE) makes a command a Wine test: it runs after the setup test that
#   makes the build's Wine prefix, in a copy of that prefix of its own (build/<preset>/wine/<name>).
#
# Every preset's tests run side by side: ./dev test gives ctest -j as many jobs as the machine has
# cores. So a test keeps to what is its own: a temporary folder (tempfile), an X display
# (runvell.platforms.VirtualScreen picks a free one), a DOSBox folder (runvell.platforms.DosBox), a Wine prefix (WINE),
# and a port the system picks (bind to port 0). Where two tests would still meet (a build in the
# tree, one server for all), they take turns: PROPERTIES RESOURCE_LOCK <what they share>, e.g.
# dos_build_tree for the tests that build in the dos tree. A test's TIMEOUT is also its COST, so
# that the longest tests start first.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Every test finds the project's Python package (python/runvell) and writes no caches into the tree.
set(RV_PYTHON_ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/python" "PYTHONDONTWRITEBYTECODE=1")

function(rv_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "GTEST;WINE" "NAME;TIMEOUT;SHARDS" "SOURCES;LIBRARIES;COMMAND;LABELS;ENVIRONMENT;PROPERTIES")
  if(arg_SHARDS)
    # The same arguments but the name and the shard count.
    set(same)
    set(skip_next FALSE)
    foreach(argument IN LISTS ARGV)
      if(skip_next)
        set(skip_next FALSE)
      elseif(argument STREQUAL "NAME" OR argument STREQUAL "SHARDS")
        set(skip_next TRUE)
      else()
        list(APPEND same "${argument}")
      endif()
    endforeach()
    foreach(shard RANGE 1 ${arg_SHARDS})
      rv_add_test(NAME ${arg_NAME}_${shard}of${arg_SHARDS} ${same})
      set_property(TEST ${arg_NAME}_${shard}of${arg_SHARDS} APPEND PROPERTY ENVIRONMENT RV_TEST_SHARD=${shard}/${arg_SHARDS})
    endforeach()
    return()
  endif()
  if(arg_GTEST)
    add_executable(${arg_NAME} ${arg_SOURCES})
    target_link_libraries(${arg_NAME} PRIVATE ${arg_LIBRARIES} GTest::gtest GTest::gtest_main)
    set_target_properties(${arg_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    rv_warnings(${arg_NAME})
    add_test(NAME ${arg_NAME} COMMAND ${arg_NAME})
  elseif(arg_WINE)
    add_test(NAME ${arg_NAME} COMMAND ${Python3_EXECUTABLE} -m runvell.platforms in-wine-prefix
                                      ${CMAKE_BINARY_DIR} ${arg_NAME} ${arg_COMMAND})
    set_tests_properties(${arg_NAME} PROPERTIES ENVIRONMENT "${RV_WINE_ENVIRONMENT}" FIXTURES_REQUIRED wine)
  else()
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  endif()
  if(arg_LABELS)
    set_tests_properties(${arg_NAME} PROPERTIES LABELS "${arg_LABELS}")
  endif()
  if(arg_TIMEOUT)
    set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT} COST ${arg_TIMEOUT})
  endif()
  if(arg_ENVIRONMENT)
    set_property(TEST ${arg_NAME} APPEND PROPERTY ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
  if(arg_PROPERTIES)
    set_tests_properties(${arg_NAME} PROPERTIES ${arg_PROPERTIES})
  endif()
  set_property(TEST ${arg_NAME} APPEND PROPERTY ENVIRONMENT ${RV_PYTHON_ENVIRONMENT})
endfunction()

# Windows programs run under Wine, in a prefix of the build tree that one setup test makes
# (runvell.platforms.wine_environment gives drivers run by hand the same environment).
if(RV_PLATFORM STREQUAL "win32" OR RV_PLATFORM STREQUAL "win16" OR RV_BUNDLES)
  set(RV_WINE_ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
  set(RV_WINE WINE)
  add_test(NAME wine_prefix COMMAND ${Python3_EXECUTABLE} -m runvell.platforms wine-prefix ${CMAKE_BINARY_DIR})
  set_tests_properties(wine_prefix PROPERTIES ENVIRONMENT "${RV_WINE_ENVIRONMENT};${RV_PYTHON_ENVIRONMENT}"
                                              FIXTURES_SETUP wine TIMEOUT 300)
endif()
