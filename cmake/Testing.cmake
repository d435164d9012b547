# One helper registers every test.
#   rv_add_test(NAME name GTEST SOURCES ... [LIBRARIES ...])    a GoogleTest program
#   rv_add_test(NAME name COMMAND ...)                          any command
#   LABELS, TIMEOUT, ENVIRONMENT (NAME=value ...) and PROPERTIES (any test properties) apply to either.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(rv_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "GTEST" "NAME;TIMEOUT" "SOURCES;LIBRARIES;COMMAND;LABELS;ENVIRONMENT;PROPERTIES")
  if(arg_GTEST)
    add_executable(${arg_NAME} ${arg_SOURCES})
    target_link_libraries(${arg_NAME} PRIVATE ${arg_LIBRARIES} GTest::gtest GTest::gtest_main)
    set_target_properties(${arg_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    rv_warnings(${arg_NAME})
    add_test(NAME ${arg_NAME} COMMAND ${arg_NAME})
  else()
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  endif()
  if(arg_LABELS)
    set_tests_properties(${arg_NAME} PROPERTIES LABELS "${arg_LABELS}")
  endif()
  if(arg_TIMEOUT)
    set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  endif()
  if(arg_ENVIRONMENT)
    set_tests_properties(${arg_NAME} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
  if(arg_PROPERTIES)
    set_tests_properties(${arg_NAME} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()

# Windows programs run under Wine, in a prefix of the build tree that one setup test makes
# (tests/support/rvtest.py gives drivers run by hand the same environment).
if(RV_PLATFORM STREQUAL "win32" OR RV_PLATFORM STREQUAL "win16" OR RV_BUNDLES)
  set(RV_WINE_ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
  set(RV_WINE ENVIRONMENT ${RV_WINE_ENVIRONMENT} PROPERTIES FIXTURES_REQUIRED wine)
  add_test(NAME wine_prefix COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/support/rvtest.py wine-prefix
                                    ${CMAKE_BINARY_DIR})
  set_tests_properties(wine_prefix PROPERTIES ENVIRONMENT "${RV_WINE_ENVIRONMENT}" FIXTURES_SETUP wine TIMEOUT 300)
endif()
