# Test programs for the 68k cores, built with the cross compiler into the build folder.
# ic_m68k_program(NAME SOURCE [extra compiler flags]) makes ${CMAKE_BINARY_DIR}/m68k/NAME.elf
# and adds it to the target m68k_programs, on which the CPU test executables depend.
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
            -Wl,--section-start=.vectors=0 -Wl,-Ttext=0x1000 -Wl,-e,_start ${ARGN} -o ${out} ${source}
    DEPENDS ${source} ${_ic_m68k_program_headers}
    COMMENT "Building the 68k test program ${name}"
    VERBATIM)
  add_custom_target(m68k_program_${name} DEPENDS ${out})
  add_dependencies(m68k_programs m68k_program_${name})
endfunction()

ic_m68k_program(illegal_frame ${IC_ROOT}/tests/cpu/programs/illegal_frame.c)
ic_m68k_program(stop_forever ${IC_ROOT}/tests/cpu/programs/stop_forever.c)

if(TARGET m68ec020_tests AND IC_M68K_GCC)
  add_dependencies(m68ec020_tests m68k_programs m68k-run)
  target_compile_definitions(m68ec020_tests PRIVATE
    IC_M68K_RUN="$<TARGET_FILE:m68k-run>" IC_M68K_PROGRAMS="${CMAKE_BINARY_DIR}/m68k")
endif()
