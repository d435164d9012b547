# The deliverables and their build settings, one row each. Every program is one front end over the
# benchmark core; the target names the run-time it runs on, and each platform's runtime/ build says
# which targets it provides (runtime/CMakeLists.txt). A row whose target has no run-time here is
# not built on this platform. This table is the only list of programs: the build writes the ones it
# makes into build/<preset>/deliverables.json, which the tests and the benchmark read.
#
#   front end text: the report on standard output    window: Form1 with its memo and Start button
#   caption   a window's caption; - for a text program
#   stamps    plain: 9:5:3.45 with milliseconds    padded: 09:05:03.04 with hundredths
#   counters  program: static storage, through memory on every increment
#             registers: locals of the run, in registers    stack: locals of the run, in its frame
#   checked   yes: every increment a checked addition (run-time errors 201 and 215)    no
#   checks    I/O checks per line: 1 after the line end, 2 after the text and after the line end;
#             - for a window, which does no I/O
#   8.3 name  the real program's file name in the release bundles, where DOS and 16-bit Windows
#             read it: 8.3, upper case, one a row; a 16-bit Windows program's is its module name.
#             - for a program of a platform with long names (RV_LONG_NAME_PLATFORMS)
#
function(rv_deliverables_table)
  #               program         front end  target         caption          stamps  counters   checked checks  8.3 name
  rv_deliverable( rvtext32        text       win32-console  -                plain   registers  no      1       - )
  rv_deliverable( rvtext32chk     text       win32-console  -                plain   program    yes     2       - )
  rv_deliverable( rvtext32mem     text       win32-console  -                plain   program    no      2       - )
  rv_deliverable( rvtext16-dos    text       dos            -                padded  program    no      1       RVTEXTRM.COM )
  rv_deliverable( rvtext16-dpmi   text       dpmi           -                padded  program    no      1       RVTEXTPM.COM )
  rv_deliverable( rvtext16-win16  text       win16-text     -                padded  program    no      1       RVTEXT16.EXE )
  rv_deliverable( rvwin32         window     win32-window   "Runvell (QX)"   plain   registers  no      -       - )
  rv_deliverable( rvwin16         window     win16-window   "Runvell (QV)"   plain   stack      no      -       RVWIN16.EXE )
endfunction()

# The targets a row may name: the system each stands for, its clock's resolution, and how its
# programs report a run-time error. A new target is a row here and its run-time in runtime/.
#
#   errors  stderr: one line on standard error, "<program>: Runtime error N at SSSS:OOOO: <meaning>"
#           stdout: "Runtime error NNN at SSSS:OOOO." and CR LF on standard output, in one write
#           stdout-by-character: the same, one character a write
#           message-box: a message box (on Linux, standard error); standard output is never opened
#           -: no run-time errors (a window does no I/O checks)
#   platform  the platform whose build makes the real program (RV_PLATFORM); the Linux build, and
#             the win32 build of a 16-bit Windows target, make stand-ins of it
#
function(rv_targets_table)
  #           target         system                             clock         errors               platform
  rv_target(  win32-console  "32-bit Windows console"           milliseconds  stderr               win32 )
  rv_target(  dos            "real-mode DOS"                    hundredths    stdout-by-character  dos )
  rv_target(  dpmi           "protected-mode DOS under DPMI"    hundredths    stdout               dpmi )
  rv_target(  win16-text     "16-bit Windows, no text window"   hundredths    message-box          win16 )
  rv_target(  win32-window   "32-bit Windows, window"           milliseconds  -                    win32 )
  rv_target(  win16-window   "16-bit Windows 3.1, window"       hundredths    -                    win16 )
endfunction()

# The loop bound of the copies of every program that the tests run whole, in bound<N>/.
set(RV_SMALL_BOUND 3)
set(RV_TEMPLATE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(RV_FRONT_ENDS text window)
set(RV_TARGET_FIELDS system clock errors platform)
set(RV_ROW_FIELDS front_end target caption stamps counters checked checks short_name)
# The platforms of the real programs, and those of them whose file names need not be 8.3.
set(RV_REAL_PLATFORMS win32 dos dpmi win16)
set(RV_LONG_NAME_PLATFORMS win32)

function(rv_target name system clock errors platform)
  set(where "Targets table, row ${name}")
  if(ARGN)
    message(FATAL_ERROR "${where}: more than the 5 fields of a row: ${ARGN}")
  endif()
  rv_check_field("${where}" clock "${clock}" milliseconds hundredths)
  rv_check_field("${where}" errors "${errors}" stderr stdout stdout-by-character message-box -)
  rv_check_field("${where}" platform "${platform}" ${RV_REAL_PLATFORMS})
  set_property(GLOBAL APPEND PROPERTY RV_TARGETS ${name})
  set_property(GLOBAL PROPERTY RV_TARGET_${name} "${system};${clock};${errors};${platform}")
endfunction()

# Stops the configure unless the field's value is one of the values allowed.
function(rv_check_field where field value)
  if(NOT "${value}" IN_LIST ARGN)
    list(JOIN ARGN ", " allowed)
    message(FATAL_ERROR "${where}: ${field} \"${value}\" is not one of ${allowed}")
  endif()
endfunction()

# One row of the deliverables table, checked field by field.
function(rv_deliverable name front_end target caption stamps counters checked checks short_name)
  set(where "Deliverables table, row ${name}")
  if(ARGN)
    message(FATAL_ERROR "${where}: more than the 9 fields of a row: ${ARGN}")
  endif()
  if(NOT name MATCHES "^[a-z][a-z0-9-]*$")
    message(FATAL_ERROR "${where}: a program name is lower-case letters, digits and -")
  endif()
  get_property(names GLOBAL PROPERTY RV_DELIVERABLES)
  if(name IN_LIST names)
    message(FATAL_ERROR "${where}: a second row of that name")
  endif()
  get_property(targets GLOBAL PROPERTY RV_TARGETS)
  rv_check_field("${where}" "front end" "${front_end}" ${RV_FRONT_ENDS})
  rv_check_field("${where}" target "${target}" ${targets})
  rv_check_field("${where}" stamps "${stamps}" plain padded)
  rv_check_field("${where}" counters "${counters}" program registers stack)
  rv_check_field("${where}" checked "${checked}" yes no)
  if(front_end STREQUAL "window")
    if(caption STREQUAL "-" OR caption STREQUAL "")
      message(FATAL_ERROR "${where}: a window needs a caption")
    endif()
    rv_check_field("${where}" "checks of a window" "${checks}" -)
  else()
    rv_check_field("${where}" "caption of a text program" "${caption}" -)
    rv_check_field("${where}" checks "${checks}" 1 2)
  endif()
  get_property(target_row GLOBAL PROPERTY RV_TARGET_${target})
  list(GET target_row 3 platform)
  if(platform IN_LIST RV_LONG_NAME_PLATFORMS)
    rv_check_field("${where}" "8.3 name of a ${platform} program" "${short_name}" -)
  else()
    set(stem)
    set(extension)
    if(short_name MATCHES "^([A-Z0-9_-]+)\\.([A-Z0-9]+)$")
      string(LENGTH "${CMAKE_MATCH_1}" stem)
      string(LENGTH "${CMAKE_MATCH_2}" extension)
    endif()
    if(NOT stem OR stem GREATER 8 OR extension GREATER 3)
      message(FATAL_ERROR "${where}: a ${platform} program needs an 8.3 name in upper case, not \"${short_name}\"")
    endif()
  endif()
  foreach(other IN LISTS names)
    get_property(other_row GLOBAL PROPERTY RV_${other}_ROW)
    list(GET other_row 7 other_short_name)
    if(NOT short_name STREQUAL "-" AND short_name STREQUAL other_short_name)
      message(FATAL_ERROR "${where}: the 8.3 name ${short_name} is row ${other}'s")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY RV_DELIVERABLES ${name})
  set_property(GLOBAL PROPERTY RV_${name}_ROW "${front_end};${target};${caption};${stamps};${counters};${checked};${checks};${short_name}")
endfunction()

# Reads both tables, once.
function(rv_load_deliverables)
  get_property(loaded GLOBAL PROPERTY RV_DELIVERABLES_LOADED)
  if(NOT loaded)
    set_property(GLOBAL PROPERTY RV_DELIVERABLES_LOADED TRUE)
    rv_targets_table()
    rv_deliverables_table()
  endif()
endfunction()

# The fields of a deliverable's row and of its target, as variables of the caller:
# rv_deliverable_row(rvtext32) sets front_end, target, caption, ..., system, clock and errors.
function(rv_deliverable_row name)
  get_property(row GLOBAL PROPERTY RV_${name}_ROW)
  if(NOT row)
    message(FATAL_ERROR "No deliverable named ${name}")
  endif()
  foreach(field value IN ZIP_LISTS RV_ROW_FIELDS row)
    set(${field} "${value}" PARENT_SCOPE)
    set(${field} "${value}")
  endforeach()
  get_property(target_row GLOBAL PROPERTY RV_TARGET_${target})
  foreach(field value IN ZIP_LISTS RV_TARGET_FIELDS target_row)
    set(${field} "${value}" PARENT_SCOPE)
  endforeach()
endfunction()

# The deliverables built on this platform, in table order; FRONT_END text|window keeps one kind.
function(rv_built_deliverables out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FRONT_END" "")
  get_property(built GLOBAL PROPERTY RV_BUILT)
  set(names)
  foreach(name IN LISTS built)
    rv_deliverable_row(${name})
    if(NOT arg_FRONT_END OR front_end STREQUAL arg_FRONT_END)
      list(APPEND names ${name})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Builds one deliverable twice, if this platform has its target and its front end: as shipped, and
# with the small loop bound for the tests, into bound<N>/ of the build tree under the same file name.
function(rv_build_deliverable name)
  rv_deliverable_row(${name})
  get_property(sources GLOBAL PROPERTY RV_FRONT_END_${front_end}_SOURCES)
  if(NOT TARGET rv_runtime_${target} OR NOT sources)
    return()
  endif()
  rv_build_deliverable_copy(${name} shipped 255 ${name} ${CMAKE_BINARY_DIR})
  rv_build_deliverable_copy(${name} small ${RV_SMALL_BOUND} ${name}-bound${RV_SMALL_BOUND}
                            ${CMAKE_BINARY_DIR}/bound${RV_SMALL_BOUND})
  # And for the tests, the small one again with a clock of fixed readings in place of the system's,
  # into fixed-clock/: its stamps are known before it runs.
  get_target_property(fixed_clock rv_runtime_${target} RV_FIXED_CLOCK)
  if(RV_BUILD_TESTS AND fixed_clock)
    rv_build_deliverable_copy(${name} fixed_clock ${RV_SMALL_BOUND} ${name}-fixed-clock ${CMAKE_BINARY_DIR}/fixed-clock
                              ${fixed_clock})
  endif()
  set_property(GLOBAL APPEND PROPERTY RV_BUILT ${name})
endfunction()

# One build of a deliverable: the executable target_name, its file in output_dir, and its settings
# header in generated/<target_name>/. Records the build as RV_<name>_<build>_{TARGET,BOUND,FILE,SETTINGS}.
# Sources after output_dir are compiled into the program itself, ahead of its run-time's.
function(rv_build_deliverable_copy name build bound target_name output_dir)
  rv_deliverable_row(${name})
  rv_run_settings(RV_RUN_SETTINGS ${name})
  set(RV_CHECK_AFTER_TEXT false)
  if(checks STREQUAL "2")
    set(RV_CHECK_AFTER_TEXT true)
  endif()
  set(RV_NAME ${name})
  set(RV_CAPTION "${caption}")
  if(caption STREQUAL "-")
    set(RV_CAPTION "")
  endif()
  set(RV_BOUND ${bound})
  set(generated ${CMAKE_BINARY_DIR}/generated/${target_name})
  configure_file(${RV_TEMPLATE_DIR}/deliverable.h.in ${generated}/deliverable.h @ONLY)

  get_property(sources GLOBAL PROPERTY RV_FRONT_END_${front_end}_SOURCES)
  get_property(libraries GLOBAL PROPERTY RV_FRONT_END_${front_end}_LIBRARIES)
  add_executable(${target_name} ${sources} ${ARGN})
  target_include_directories(${target_name} PRIVATE ${generated} ${PROJECT_SOURCE_DIR}/text)
  target_link_libraries(${target_name} PRIVATE rv_core rv_runtime_${target} ${libraries})
  set_target_properties(${target_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${output_dir})
  get_target_property(program_name rv_runtime_${target} RV_PROGRAM_NAME)
  if(NOT program_name)
    set(program_name ${name})
  endif()
  get_target_property(windowed rv_runtime_${target} RV_WINDOWED)
  set_target_properties(${target_name} PROPERTIES OUTPUT_NAME ${program_name} WIN32_EXECUTABLE "${windowed}")
  get_target_property(flat_binary rv_runtime_${target} RV_FLAT_BINARY)
  set(file $<TARGET_FILE:${target_name}>)
  if(flat_binary)
    set(file ${output_dir}/${program_name}.${flat_binary})
    rv_flat_binary(${target_name} ${file})
  endif()
  get_target_property(ne_executable rv_runtime_${target} RV_NE_EXECUTABLE)
  if(ne_executable AND NOT short_name STREQUAL "${program_name}.EXE")
    # Windows knows a loaded program by its module name, and looks for it under that file name.
    message(FATAL_ERROR "Deliverables table, row ${name}: the 8.3 name of a 16-bit Windows program is its module name, ${program_name}.EXE")
  endif()
  if(ne_executable)
    set(file ${output_dir}/${program_name}.EXE)
    rv_ne_executable(${target_name} ${file} ${program_name})
  endif()
  rv_warnings(${target_name})
  set(prefix RV_${name}_${build})
  set_property(GLOBAL PROPERTY ${prefix}_TARGET ${target_name})
  set_property(GLOBAL PROPERTY ${prefix}_BOUND ${bound})
  set_property(GLOBAL PROPERTY ${prefix}_FILE ${file})
  set_property(GLOBAL PROPERTY ${prefix}_SETTINGS ${generated})
endfunction()

# The C++ of a row's run settings without the bound: StampStyle::Plain, CounterStorage::..., false
function(rv_run_settings out name)
  rv_deliverable_row(${name})
  set(style_plain Plain)
  set(style_padded Padded)
  set(storage_program ProgramLevel)
  set(storage_registers RunLocalRegisters)
  set(storage_stack RunLocalStackFrame)
  set(checked_yes true)
  set(checked_no false)
  set(${out} "StampStyle::${style_${stamps}}, CounterStorage::${storage_${counters}}, ${checked_${checked}}" PARENT_SCOPE)
endfunction()

# A front end: the sources that make a program of it, and what they link.
function(rv_front_end name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  set_property(GLOBAL PROPERTY RV_FRONT_END_${name}_SOURCES ${arg_SOURCES})
  set_property(GLOBAL PROPERTY RV_FRONT_END_${name}_LIBRARIES ${arg_LIBRARIES})
endfunction()

function(rv_build_all_deliverables)
  rv_load_deliverables()
  get_property(names GLOBAL PROPERTY RV_DELIVERABLES)
  foreach(name IN LISTS names)
    rv_build_deliverable(${name})
  endforeach()
endfunction()

# A program that is a flat image of its linked ELF file, which keeps the symbols for the tests.
function(rv_flat_binary target image)
  set_target_properties(${target} PROPERTIES SUFFIX .elf)
  add_custom_command(TARGET ${target} POST_BUILD COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${image}
                     BYPRODUCTS ${image})
endfunction()

# A 16-bit Windows program: the NE executable that tools/ne/mkne.py makes of its linked ELF file,
# which keeps the symbols for the tests. The build fails when the program does not fit in 64 KiB.
function(rv_ne_executable target executable module)
  set_target_properties(${target} PROPERTIES SUFFIX .elf)
  # Relinked, and so written again, when the writer changes.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/tools/ne/mkne.py)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/ne/mkne.py --module ${module}
                             --description "Runvell ${module}" $<TARGET_FILE:${target}> ${executable}
                     BYPRODUCTS ${executable})
endfunction()

# The manifest of this build, build/<preset>/deliverables.json: the project's version, the
# platform, the command that disassembles its programs, both builds of every program built here
# with their real paths, the tools built here (rvreport, rvarchive), and the whole table.
function(rv_write_manifest)
  rv_load_deliverables()
  # A run's rounds as the core counts them, and a round's steps of each build: four counting levels
  # of `bound` steps each (core/benchmark.h).
  file(STRINGS ${PROJECT_SOURCE_DIR}/core/benchmark.h rounds_line REGEX "kRounds = [0-9]+;")
  string(REGEX REPLACE ".*kRounds = ([0-9]+).*" "\\1" rounds "${rounds_line}")
  if(NOT rounds MATCHES "^[0-9]+$")
    message(FATAL_ERROR "core/benchmark.h gives no kRounds")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/benchmark.h)
  rv_json_list(objdump ${RV_OBJDUMP} ${RV_OBJDUMP_FLAGS})
  get_property(names GLOBAL PROPERTY RV_DELIVERABLES)
  get_property(built GLOBAL PROPERTY RV_BUILT)
  set(programs)
  set(table)
  foreach(name IN LISTS names)
    rv_json_row(row ${name})
    list(APPEND table "    {${row}}")
    if(name IN_LIST built)
      set(builds)
      foreach(build shipped small fixed_clock)
        get_property(target_name GLOBAL PROPERTY RV_${name}_${build}_TARGET)
        if(NOT target_name)
          continue()
        endif()
        get_property(bound GLOBAL PROPERTY RV_${name}_${build}_BOUND)
        get_property(file GLOBAL PROPERTY RV_${name}_${build}_FILE)
        math(EXPR steps "${bound} * ${bound} * ${bound} * ${bound}")
        list(APPEND builds "\"${build}\": {\"bound\": ${bound}, \"steps_a_round\": ${steps}, \"file\": \"${file}\", \"image\": \"$<TARGET_FILE:${target_name}>\"}")
      endforeach()
      list(JOIN builds ",\n      " builds)
      list(APPEND programs "    {${row}, \"rounds\": ${rounds},\n      ${builds}}")
    endif()
  endforeach()
  list(JOIN programs ",\n" programs)
  list(JOIN table ",\n" table)
  rv_json_string(build_dir "${CMAKE_BINARY_DIR}")
  set(tools)
  foreach(tool rvreport rvarchive)
    if(TARGET ${tool})
      list(APPEND tools "\"${tool}\": \"$<TARGET_FILE:${tool}>\"")
    endif()
  endforeach()
  list(JOIN tools ", " tools)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/deliverables.json CONTENT "{
  \"version\": \"${PROJECT_VERSION}\",
  \"platform\": \"${RV_PLATFORM}\",
  \"build_dir\": ${build_dir},
  \"objdump\": ${objdump},
  \"small_bound\": ${RV_SMALL_BOUND},
  \"tools\": {${tools}},
  \"programs\": [
${programs}
  ],
  \"table\": [
${table}
  ]
}
")
endfunction()

# The fields of a row and of its target as JSON members: "name": "rvtext32", "front_end": ...
# A "-" is null; checked is true or false; checks a number.
function(rv_json_row out name)
  rv_deliverable_row(${name})
  set(members "\"name\": \"${name}\"")
  foreach(field IN LISTS RV_ROW_FIELDS RV_TARGET_FIELDS)
    set(value "${${field}}")
    if(value STREQUAL "-")
      set(value null)
    elseif(field STREQUAL "checked")
      string(REPLACE yes true value ${value})
      string(REPLACE no false value ${value})
    elseif(NOT field STREQUAL "checks")
      rv_json_string(value "${value}")
    endif()
    string(APPEND members ", \"${field}\": ${value}")
  endforeach()
  set(${out} "${members}" PARENT_SCOPE)
endfunction()

function(rv_json_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(rv_json_list out)
  set(items)
  foreach(item IN LISTS ARGN)
    rv_json_string(item "${item}")
    list(APPEND items "${item}")
  endforeach()
  list(JOIN items ", " items)
  set(${out} "[${items}]" PARENT_SCOPE)
endfunction()
