# Test programs for the 68k cores, built with the cross compiler into the build folder.
# ic_m68k_program(NAME SOURCE [extra compiler flags]) makes ${CMAKE_BINARY_DIR}/m68k/NAME.elf
# and adds it to the target m68k_programs, on which the CPU test executables depend.
# ic_m68k_compare_test(TEST NAME SOURCE) also builds SOURCE natively (it includes program.h)
# and adds the CTest test TEST, which passes when m68k-run --cpu 68ec020 and the native build
# print the same lines and end with the same status.
find_program(IC_M68K_GCC m68k-linux-gnu-gcc)
if(NOT TARGET m68k_programs)
  add_custom_target(m68k_programs)
endif()

file(GLOB _ic_m68k_program_headers CONFIGURE_DEPENDS ${IC_ROOT}/tests/cpu/programs/*.h)

function(ic_m68k_program name source)
  if(NOT IC_M68K_GCC)
    return()
  endif()
  set(out ${CMAKE_BINARY_DIR}/m68k/${name}.elf)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/m68k
    COMMAND ${IC_M68K_GCC} -m68020 -ffreestanding -nostdlib -static -O2 -Wl,--build-id=none
            -Wl,--section-start=.vectors=0 -Wl,-Ttext=0x1000 -Wl,-e,_start
            -I${IC_ROOT}/tests/cpu/programs ${ARGN} -o ${out} ${source} -lgcc
    DEPENDS ${source} ${_ic_m68k_program_headers}
    COMMENT "Building the 68k test program ${name}"
    VERBATIM)
  add_custom_target(m68k_program_${name} DEPENDS ${out})
  add_dependencies(m68k_programs m68k_program_${name})
endfunction()

function(ic_m68k_compare_test test name source)
  if(NOT IC_M68K_GCC)
    return()
  endif()
  ic_m68k_program(${name} ${source})
  add_executable(${name}_native ${source})
  target_include_directories(${name}_native PRIVATE ${IC_ROOT}/tests/cpu/programs)
  add_dependencies(m68k_programs ${name}_native)
  add_test(NAME ${test}
    COMMAND ${Python3_EXECUTABLE} ${IC_ROOT}/tools/m68k_run/compare_native.py
            $<TARGET_FILE:m68k-run> 68ec020 ${CMAKE_BINARY_DIR}/m68k/${name}.elf $<TARGET_FILE:${name}_native>)
endfunction()

ic_m68k_program(illegal_frame ${IC_ROOT}/tests/cpu/programs/illegal_frame.c)
ic_m68k_program(stop_forever ${IC_ROOT}/tests/cpu/programs/stop_forever.c)

if(TARGET m68ec020_tests AND IC_M68K_GCC)
  add_dependencies(m68ec020_tests m68k_programs m68k-run)
  target_compile_definitions(m68ec020_tests PRIVATE
    IC_M68K_RUN="$<TARGET_FILE:m68k-run>" IC_M68K_PROGRAMS="${CMAKE_BINARY_DIR}/m68k")
endif()
