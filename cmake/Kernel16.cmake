# KERNEL16.COM: the DOS programs' reference kernel, a real-mode .COM of 16-bit code assembled and
# linked flat at 100h by binutils, with kernel16.elf beside it for the disassembler. Built in the
# host preset for the benchmark and in the DOS presets for the test that holds it to the programs.
function(rv_kernel16 target dir)
  set(source ${PROJECT_SOURCE_DIR}/bench/kernel16.S)
  add_custom_command(OUTPUT ${dir}/KERNEL16.COM ${dir}/kernel16.elf
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                     COMMAND as --32 -o ${dir}/kernel16.o ${source}
                     COMMAND ld -m elf_i386 -N -Ttext=0x100 -e _start --no-warn-rwx-segments -o ${dir}/kernel16.elf
                             ${dir}/kernel16.o
                     COMMAND objcopy -O binary ${dir}/kernel16.elf ${dir}/KERNEL16.COM
                     DEPENDS ${source} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${dir}/KERNEL16.COM)
endfunction()
