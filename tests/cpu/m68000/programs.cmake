# 68000 test programs, assembled with binutils into flat images at address 0.
find_program(IC_M68K_AS m68k-linux-gnu-as)
find_program(IC_M68K_OBJCOPY m68k-linux-gnu-objcopy)
if(IC_M68K_AS AND IC_M68K_OBJCOPY AND TARGET m68000_tests)
  set(_m68k_prog_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
  file(GLOB _m68k_progs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/programs/*.s)
  set(_m68k_bins)
  foreach(src ${_m68k_progs})
    get_filename_component(stem ${src} NAME_WE)
    add_custom_command(
      OUTPUT ${_m68k_prog_dir}/${stem}.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_m68k_prog_dir}
      COMMAND ${IC_M68K_AS} -m68000 -o ${_m68k_prog_dir}/${stem}.o ${src}
      COMMAND ${IC_M68K_OBJCOPY} -O binary -j .text ${_m68k_prog_dir}/${stem}.o ${_m68k_prog_dir}/${stem}.bin
      DEPENDS ${src}
      COMMENT "Assembling 68000 test program ${stem}"
      VERBATIM)
    list(APPEND _m68k_bins ${_m68k_prog_dir}/${stem}.bin)
  endforeach()
  add_custom_target(m68000_programs DEPENDS ${_m68k_bins})
  add_dependencies(m68000_tests m68000_programs)
  target_compile_definitions(m68000_tests PRIVATE M68000_PROGRAM_DIR="${_m68k_prog_dir}")
endif()
