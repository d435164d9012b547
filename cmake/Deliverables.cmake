# The deliverables and their build settings, one row each. Every program is one front end over the
# benchmark core; the target names the run-time it runs on, and each platform's runtime/ build says
# which targets it provides (runtime/CMakeLists.txt). A row whose target has no run-time here is
# not built on this platform.
#
#   stamps    plain: 9:5:3.45 with milliseconds    padded: 09:05:03.04 with hundredths
#   counters  program: static storage, through memory on every increment
#             registers: locals of the run, in registers    stack: locals of the run, in its frame
#   checked   yes: every increment a checked addition (run-time errors 201 and 215)
#   checks    I/O checks per line: 1 after the line end, 2 after the text and after the line end
#
function(rv_deliverables_table)
  #               program         front end  target         caption          stamps  counters   checked checks
  rv_deliverable( rvtext32        text       win32-console  -                plain   registers  no      1 )
  rv_deliverable( rvtext32chk     text       win32-console  -                plain   program    yes     2 )
  rv_deliverable( rvtext32mem     text       win32-console  -                plain   program    no      2 )
  rv_deliverable( rvtext16-dos    text       dos            -                padded  program    no      1 )
  rv_deliverable( rvtext16-dpmi   text       dpmi           -                padded  program    no      1 )
  rv_deliverable( rvtext16-win16  text       win16-text     -                padded  program    no      1 )
  rv_deliverable( rvwin32         window     win32-window   "Runvell (QX)"   plain   registers  no      - )
  rv_deliverable( rvwin16         window     win16-window   "Runvell (QV)"   plain   stack      no      - )
endfunction()

set(RV_TEMPLATE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(rv_deliverable name front_end target caption stamps counters checked checks)
  set_property(GLOBAL APPEND PROPERTY RV_DELIVERABLES ${name})
  set_property(GLOBAL PROPERTY RV_${name}_ROW "${front_end};${target};${caption};${stamps};${counters};${checked};${checks}")
endfunction()

# Values of a deliverable's row: rv_deliverable_settings(rvtext32 front_end target caption ...).
function(rv_deliverable_row name)
  get_property(row GLOBAL PROPERTY RV_${name}_ROW)
  if(NOT row)
    message(FATAL_ERROR "No deliverable named ${name}")
  endif()
  set(fields front_end target caption stamps counters checked checks)
  foreach(field value IN ZIP_LISTS fields row)
    set(${field} "${value}" PARENT_SCOPE)
  endforeach()
endfunction()

# Builds one deliverable. BOUND builds the same program with a smaller loop bound for tests, into
# bound<N>/ of the build tree, under the same file name.
function(rv_build_deliverable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BOUND" "")
  rv_deliverable_row(${name})
  if(NOT TARGET rv_runtime_${target})
    return()
  endif()
  set(bound 255)
  set(target_name ${name})
  set(output_dir ${CMAKE_BINARY_DIR})
  if(arg_BOUND)
    set(bound ${arg_BOUND})
    set(target_name ${name}-bound${bound})
    set(output_dir ${CMAKE_BINARY_DIR}/bound${bound})
  endif()

  set(RV_STYLE Plain)
  if(stamps STREQUAL "padded")
    set(RV_STYLE Padded)
  endif()
  set(RV_STORAGE_program ProgramLevel)
  set(RV_STORAGE_registers RunLocalRegisters)
  set(RV_STORAGE_stack RunLocalStackFrame)
  set(RV_STORAGE ${RV_STORAGE_${counters}})
  set(RV_CHECKED false)
  if(checked STREQUAL "yes")
    set(RV_CHECKED true)
  endif()
  set(RV_CHECK_AFTER_TEXT false)
  if(checks STREQUAL "2")
    set(RV_CHECK_AFTER_TEXT true)
  endif()
  set(RV_NAME ${name})
  set(RV_CAPTION "${caption}")
  set(RV_BOUND ${bound})
  set(generated ${CMAKE_BINARY_DIR}/generated/${target_name})
  configure_file(${RV_TEMPLATE_DIR}/deliverable.h.in ${generated}/deliverable.h @ONLY)

  get_property(sources GLOBAL PROPERTY RV_FRONT_END_${front_end}_SOURCES)
  get_property(libraries GLOBAL PROPERTY RV_FRONT_END_${front_end}_LIBRARIES)
  get_property(options GLOBAL PROPERTY RV_FRONT_END_${front_end}_OPTIONS)
  if(NOT sources)
    return()
  endif()
  add_executable(${target_name} ${options} ${sources})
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
  if(flat_binary)
    rv_flat_binary(${target_name} ${output_dir}/${program_name}.${flat_binary})
  endif()
  get_target_property(ne_executable rv_runtime_${target} RV_NE_EXECUTABLE)
  if(ne_executable)
    rv_ne_executable(${target_name} ${output_dir}/${program_name}.EXE ${program_name})
  endif()
  rv_warnings(${target_name})
  if(NOT arg_BOUND)
    set_property(GLOBAL APPEND PROPERTY RV_SHIPPED ${target_name})
  endif()
endfunction()

# A front end: the sources that make a program of it, and what they link.
function(rv_front_end name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;OPTIONS")
  set_property(GLOBAL PROPERTY RV_FRONT_END_${name}_SOURCES ${arg_SOURCES})
  set_property(GLOBAL PROPERTY RV_FRONT_END_${name}_LIBRARIES ${arg_LIBRARIES})
  set_property(GLOBAL PROPERTY RV_FRONT_END_${name}_OPTIONS ${arg_OPTIONS})
endfunction()

function(rv_build_all_deliverables)
  rv_deliverables_table()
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
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/ne/mkne.py --module ${module}
                             --description "Runvell ${module}" $<TARGET_FILE:${target}> ${executable}
                     BYPRODUCTS ${executable})
endfunction()
