# One helper registers every test.
#   rv_add_test(NAME name GTEST SOURCES ... [LIBRARIES ...])    a GoogleTest program
#   rv_add_test(NAME name COMMAND ... [DEPENDS targets])        any command; DEPENDS only documents
#   LABELS and TIMEOUT apply to either.
find_package(GTest REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(rv_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "GTEST" "NAME;TIMEOUT" "SOURCES;LIBRARIES;COMMAND;LABELS;DEPENDS")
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
endfunction()
