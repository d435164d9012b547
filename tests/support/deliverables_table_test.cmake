# The deliverables table stops the configure on a row it cannot build, naming the row and field:
#   cmake -P deliverables_table_test.cmake
# Each case runs in a cmake of its own (a FATAL_ERROR ends the script), with ROWS as the table.
cmake_minimum_required(VERSION 3.25)
set(deliverables ${CMAKE_CURRENT_LIST_DIR}/../../cmake/Deliverables.cmake)

if(DEFINED ROWS)
  include(${deliverables})
  rv_targets_table()
  cmake_language(EVAL CODE "${ROWS}")
  return()
endif()

set(failures 0)
# Runs ROWS and expects the configure to stop with a message that holds `expected`, or to go on
# when `expected` is empty.
function(expect rows expected)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DROWS=${rows}" -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE code ERROR_VARIABLE errors)
  string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
  if(expected STREQUAL "")
    set(good 1)
    if(NOT code EQUAL 0)
      set(good)
    endif()
  else()
    string(FIND "${errors}" "${expected}" at)
    set(good)
    if(NOT code EQUAL 0 AND at GREATER_EQUAL 0)
      set(good 1)
    endif()
  endif()
  if(good)
    message(STATUS "ok: ${rows}")
  else()
    message(STATUS "FAIL: ${rows}\n  expected: ${expected}\n  exit ${code}: ${errors}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

set(row "rv_deliverable(rvtext9 text win32-console - plain registers no 1 -)")
set(window "rv_deliverable(rvwin9 window win32-window \"Runvell (Q9)\" plain registers no - -)")
# The table as it stands, and good rows of each front end.
expect("rv_deliverables_table()" "")
expect("${row}" "")
expect("${window}" "")
# One bad field a case.
expect("rv_deliverable(rvtext9 console win32-console - plain registers no 1 -)"
       "Deliverables table, row rvtext9: front end \"console\" is not one of text, window")
expect("rv_deliverable(rvtext9 text win64-console - plain registers no 1 -)"
       "Deliverables table, row rvtext9: target \"win64-console\" is not one of win32-console, dos, dpmi,")
expect("rv_deliverable(rvtext9 text win32-console - fancy registers no 1 -)"
       "Deliverables table, row rvtext9: stamps \"fancy\" is not one of plain, padded")
expect("rv_deliverable(rvtext9 text win32-console - plain heap no 1 -)"
       "Deliverables table, row rvtext9: counters \"heap\" is not one of program, registers, stack")
expect("rv_deliverable(rvtext9 text win32-console - plain registers maybe 1 -)"
       "Deliverables table, row rvtext9: checked \"maybe\" is not one of yes, no")
expect("rv_deliverable(rvtext9 text win32-console - plain registers no 3 -)"
       "Deliverables table, row rvtext9: checks \"3\" is not one of 1, 2")
expect("rv_deliverable(rvtext9 text win32-console - plain registers no - -)"
       "Deliverables table, row rvtext9: checks \"-\" is not one of 1, 2")
expect("rv_deliverable(rvtext9 text win32-console \"Runvell (Q9)\" plain registers no 1 -)"
       "Deliverables table, row rvtext9: caption of a text program \"Runvell (Q9)\" is not one of -")
expect("rv_deliverable(rvwin9 window win32-window - plain registers no - -)"
       "Deliverables table, row rvwin9: a window needs a caption")
expect("rv_deliverable(rvwin9 window win32-window \"\" plain registers no - -)"
       "Deliverables table, row rvwin9: a window needs a caption")
expect("rv_deliverable(rvwin9 window win32-window \"Runvell (Q9)\" plain registers no 1 -)"
       "Deliverables table, row rvwin9: checks of a window \"1\" is not one of -")
expect("rv_deliverable(RVTEXT9 text win32-console - plain registers no 1 -)"
       "Deliverables table, row RVTEXT9: a program name is lower-case letters, digits and -")
expect("rv_deliverable(rvtext9 text win32-console - plain registers no 1 - extra)"
       "Deliverables table, row rvtext9: more than the 9 fields of a row: extra")
expect("${row}\n${row}" "Deliverables table, row rvtext9: a second row of that name")
expect("rv_target(win64 \"64-bit Windows\" microseconds stderr win32)"
       "Targets table, row win64: clock \"microseconds\" is not one of milliseconds, hundredths")
expect("rv_target(win64 \"64-bit Windows\" milliseconds beep win32)"
       "Targets table, row win64: errors \"beep\" is not one of stderr, stdout, stdout-by-character, message-box, -")
expect("rv_target(win64 \"64-bit Windows\" milliseconds stderr win64)"
       "Targets table, row win64: platform \"win64\" is not one of win32, dos, dpmi, win16")
# The 8.3 names: none for a 32-bit Windows program, one of upper-case 8.3 for the others, one a row.
set(dos_row "rv_deliverable(rvtext9 text dos - padded program no 1 RVTEXT9.COM)")
expect("${dos_row}" "")
expect("rv_deliverable(rvtext9 text win32-console - plain registers no 1 RVTEXT9.EXE)"
       "Deliverables table, row rvtext9: 8.3 name of a win32 program \"RVTEXT9.EXE\" is not one of -")
foreach(name - rvtext9.com RVTEXT9 RVTEXT9.COMX RVTEXT999.COM "RV TEXT.COM")
  expect("rv_deliverable(rvtext9 text dos - padded program no 1 \"${name}\")"
         "Deliverables table, row rvtext9: a dos program needs an 8.3 name in upper case, not \"${name}\"")
endforeach()
expect("rv_deliverable(rvtext9 text dpmi - padded program no 1 RVTEXTRM.COM)\nrv_deliverables_table()"
       "Deliverables table, row rvtext16-dos: the 8.3 name RVTEXTRM.COM is row rvtext9's")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
