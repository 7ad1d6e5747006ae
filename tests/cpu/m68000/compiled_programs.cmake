# The compiled program suite on the 68000: each program built with -m68000 at three optimisation
# levels (libgcc brings the 32-bit multiply and divide the CPU lacks), run with
# m68k-run --cpu 68000 and natively, compared line by line; tests M68000Programs.<program>.<level>.
set(_ic_m68000_suite int_widths bits crc_hash sorting bytecode recursion structs strings compare_sat
    fixed_point bench_frames register_pressure exceptions_bcd)
# Left out: structs at -O0, where the cross compiler copies a three-byte structure with a word
# move at an odd address even under -mstrict-align; the 68000 rightly takes an address error.
set(_ic_m68000_left_out structs_O0)
if(IC_M68K_GCC)
  foreach(program IN LISTS _ic_m68000_suite)
    set(source ${IC_ROOT}/tests/cpu/programs/${program}.c)
    foreach(level O0 O2 Os)
      if(${program}_${level} IN_LIST _ic_m68000_left_out)
        continue()
      endif()
      set(name ${program}_${level}_68000)
      ic_m68k_c_program(${name} ${source} -${level} -m68000)
      ic_m68k_native_program(${program}_${level}_native ${source} -${level})
      add_test(NAME M68000Programs.${program}.${level}
        COMMAND ${Python3_EXECUTABLE} ${IC_ROOT}/tools/m68k_run/compare_native.py $<TARGET_FILE:m68k-run> 68000
                ${CMAKE_BINARY_DIR}/m68k/${name}.elf $<TARGET_FILE:${program}_${level}_native>)
    endforeach()
  endforeach()
  if(TARGET m68000_tests)
    add_dependencies(m68000_tests m68k_programs m68k-run)
  endif()
endif()

# The benchmark runs the -O2 builds.
if(TARGET m68000_tests_bench AND IC_M68K_GCC)
  add_dependencies(m68000_tests_bench m68k_programs)
  target_compile_definitions(m68000_tests_bench PRIVATE IC_M68K_PROGRAMS="${CMAKE_BINARY_DIR}/m68k")
endif()
