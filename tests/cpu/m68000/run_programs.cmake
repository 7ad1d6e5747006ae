# The 68000 test programs as ELF files, run through m68k-run --cpu 68000.
find_program(IC_M68K_LD m68k-linux-gnu-ld)
find_package(Python3 COMPONENTS Interpreter)
if(IC_M68K_AS AND IC_M68K_LD AND Python3_FOUND AND TARGET m68000_programs)
  set(_m68k_elf_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
  # Each program that has an .expected file: its printed lines and registers at the exit port.
  file(GLOB _m68k_expected CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/programs/*.expected)
  foreach(exp ${_m68k_expected})
    get_filename_component(stem ${exp} NAME_WE)
    # -N keeps the image off page boundaries, so the program's own vectors land at address 0.
    add_custom_command(
      OUTPUT ${_m68k_elf_dir}/${stem}.elf
      COMMAND ${IC_M68K_LD} -N --no-warn-rwx-segments -Ttext=0 -e 0x400 -o ${_m68k_elf_dir}/${stem}.elf ${_m68k_elf_dir}/${stem}.o
      DEPENDS ${_m68k_elf_dir}/${stem}.bin
      COMMENT "Linking 68000 test program ${stem}"
      VERBATIM)
    add_custom_target(m68000_elf_${stem} DEPENDS ${_m68k_elf_dir}/${stem}.elf)
    add_dependencies(m68000_elf_${stem} m68000_programs)
    add_dependencies(m68000_tests m68000_elf_${stem} m68k-run)
    add_test(NAME M68000Run.${stem}Program
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/run_expect.py
                     $<TARGET_FILE:m68k-run> ${_m68k_elf_dir}/${stem}.elf ${exp} 0)
  endforeach()
endif()
