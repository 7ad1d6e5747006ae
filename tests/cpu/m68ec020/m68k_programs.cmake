# Test programs for the 68k cores, built with the cross compiler into the build folder.
# ic_m68k_program(NAME SOURCE [extra compiler flags]) makes ${CMAKE_BINARY_DIR}/m68k/NAME.elf
# from a program that brings its own vectors and _start, and adds it to the target
# m68k_programs, on which the CPU test executables depend.
# ic_m68k_compare_test(TEST NAME SOURCE [OPT]) builds a C program (it includes program.h) for
# the 68020 and natively and adds the CTest test TEST, which passes when m68k-run --cpu 68ec020
# and the native build print the same lines and end with the same status.
find_program(IC_M68K_GCC m68k-linux-gnu-gcc)
if(NOT TARGET m68k_programs)
  add_custom_target(m68k_programs)
endif()

# Both builders are also called from other folders, where variables of this file's scope are
# not seen: each spells out what it needs.
function(ic_m68k_program name source)
  if(NOT IC_M68K_GCC)
    return()
  endif()
  file(GLOB headers CONFIGURE_DEPENDS ${IC_ROOT}/tests/cpu/programs/*.h)
  set(out ${CMAKE_BINARY_DIR}/m68k/${name}.elf)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/m68k
    COMMAND ${IC_M68K_GCC} -m68020 -ffreestanding -nostdlib -static -O2 -Wl,--build-id=none
            -Wl,--section-start=.vectors=0 -Wl,-Ttext=0x1000 -Wl,-e,_start
            -I${IC_ROOT}/tests/cpu/programs ${ARGN} -o ${out} ${source} -lgcc
    DEPENDS ${source} ${headers}
    COMMENT "Building the 68k test program ${name}"
    VERBATIM)
  add_custom_target(m68k_program_${name} DEPENDS ${out})
  add_dependencies(m68k_programs m68k_program_${name})
endfunction()

# A C program linked with our start file and memory map: ic_m68k_c_program(NAME SOURCE OPT [CPU])
# makes ${CMAKE_BINARY_DIR}/m68k/NAME.elf at optimisation level OPT (-O0, -O2, -Os...) for the
# compiler's CPU option CPU (default -m68020).
function(ic_m68k_c_program name source opt)
  if(NOT IC_M68K_GCC)
    return()
  endif()
  set(runtime ${IC_ROOT}/tests/cpu/programs/start.S ${IC_ROOT}/tests/cpu/programs/freestanding.c)
  set(script ${IC_ROOT}/tests/cpu/programs/programs.ld)
  file(GLOB headers CONFIGURE_DEPENDS ${IC_ROOT}/tests/cpu/programs/*.h)
  set(cpu -m68020)
  if(ARGC GREATER 3)
    set(cpu ${ARGV3})
  endif()
  if(cpu STREQUAL "-m68000")
    # A word or long at an odd address is an address error on the 68000: GCC keeps data off
    # them only when told to, and its store merging joins byte stores into such a word anyway.
    set(cpu -m68000 -mstrict-align -fno-store-merging)
    list(APPEND runtime ${IC_ROOT}/tests/cpu/programs/libgcc_m68000.c)
  endif()
  set(out ${CMAKE_BINARY_DIR}/m68k/${name}.elf)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/m68k
    COMMAND ${IC_M68K_GCC} ${cpu} -ffreestanding -nostdlib -static ${opt} -Wall -Werror
            -Wl,--build-id=none -Wl,--no-warn-rwx-segments -T ${script} -I${IC_ROOT}/tests/cpu/programs
            -o ${out} ${runtime} ${source} -lgcc
    DEPENDS ${source} ${runtime} ${script} ${headers}
    COMMENT "Building the 68k test program ${name}"
    VERBATIM)
  add_custom_target(m68k_program_${name} DEPENDS ${out})
  add_dependencies(m68k_programs m68k_program_${name})
endfunction()

# ic_m68k_native_program(TARGET SOURCE OPT): the same program built for this machine, once.
function(ic_m68k_native_program target source opt)
  if(TARGET ${target})
    return()
  endif()
  add_executable(${target} ${source})
  target_include_directories(${target} PRIVATE ${IC_ROOT}/tests/cpu/programs)
  target_compile_options(${target} PRIVATE ${opt})
  add_dependencies(m68k_programs ${target})
endfunction()

# ic_m68k_compare_test(TEST NAME SOURCE [OPT]): builds SOURCE for the 68020 and natively at
# optimisation level OPT (default -O2) and adds the test TEST.
function(ic_m68k_compare_test test name source)
  if(NOT IC_M68K_GCC)
    return()
  endif()
  set(opt -O2)
  if(ARGC GREATER 3)
    set(opt ${ARGV3})
  endif()
  ic_m68k_c_program(${name} ${source} ${opt})
  ic_m68k_native_program(${name}_native ${source} ${opt})
  add_test(NAME ${test}
    COMMAND ${Python3_EXECUTABLE} ${IC_ROOT}/tools/m68k_run/compare_native.py
            $<TARGET_FILE:m68k-run> 68ec020 ${CMAKE_BINARY_DIR}/m68k/${name}.elf $<TARGET_FILE:${name}_native>)
endfunction()

ic_m68k_program(illegal_frame ${IC_ROOT}/tests/cpu/programs/illegal_frame.c)
ic_m68k_program(stop_forever ${IC_ROOT}/tests/cpu/programs/stop_forever.c)
ic_m68k_c_program(unexpected_trap ${IC_ROOT}/tests/cpu/programs/unexpected_trap.c -O2)

# The compiled programs (tests/cpu/programs/<program>.c), each run on the core and natively
# at the optimisation levels of its row (different instruction mixes); tests
# Ec020Programs.<program>.<level>.
set(_ic_ec020_programs
  # program         levels
  int_widths        O0,O2,Os
  bits              O0,O2,Os
  crc_hash          O0,O2,Os
  sorting           O0,O2,Os
  bytecode          O0,O2,Os
  recursion         O0,O2,Os
  structs           O0,O2,Os
  strings           O0,O2,Os
  compare_sat       O0,O2,Os
  fixed_point       O0,O2,Os
  bench_frames      O0,O2,Os
  branch_add_div    O2          # branches, calls, additions and divisions
  logic_shift_bits  O2          # logic, shifts, bit fields and compares
  copy_mul64        O2          # structure copies, multiplications, 64-bit arithmetic
  sub_rotate_mix    O2          # subtractions, negations, rotates, OR and Scc
)
list(LENGTH _ic_ec020_programs _ic_count)
math(EXPR _ic_last "${_ic_count} - 1")
foreach(_ic_row RANGE 0 ${_ic_last} 2)
  math(EXPR _ic_next "${_ic_row} + 1")
  list(GET _ic_ec020_programs ${_ic_row} program)
  list(GET _ic_ec020_programs ${_ic_next} levels)
  string(REPLACE "," ";" levels "${levels}")
  foreach(level IN LISTS levels)
    ic_m68k_compare_test(Ec020Programs.${program}.${level} ${program}_${level}
                         ${IC_ROOT}/tests/cpu/programs/${program}.c -${level})
  endforeach()
endforeach()

foreach(target m68ec020_tests m68ec020_tests_bench)
  if(TARGET ${target} AND IC_M68K_GCC)
    add_dependencies(${target} m68k_programs m68k-run)
    target_compile_definitions(${target} PRIVATE
      IC_M68K_RUN="$<TARGET_FILE:m68k-run>" IC_M68K_PROGRAMS="${CMAKE_BINARY_DIR}/m68k")
  endif()
endforeach()
