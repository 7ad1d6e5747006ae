# The compiled program suite on the 68000: each program built with -m68000 at three optimisation
# levels (libgcc brings the 32-bit multiply and divide the CPU lacks), run with
# m68k-run --cpu 68000 and natively, compared line by line; tests M68000Programs.<program>.<level>.
# A program that uses an instruction form the core does not run yet is skipped, naming the forms.
find_program(IC_M68K_OBJDUMP m68k-linux-gnu-objdump)
set(_ic_m68000_suite int_widths bits crc_hash sorting bytecode recursion structs strings compare_sat
    fixed_point bench_frames register_pressure exceptions_bcd)
# Left out: structs at -O0, where the cross compiler copies a three-byte structure with a word
# move at an odd address even under -mstrict-align; the 68000 rightly takes an address error.
set(_ic_m68000_left_out structs_O0)
if(IC_M68K_GCC AND IC_M68K_OBJDUMP)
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
        COMMAND ${Python3_EXECUTABLE} ${IC_ROOT}/tools/m68k_run/m68000_gate.py
                --table ${IC_ROOT}/cpu/m68000/states/decode_list.txt --objdump ${IC_M68K_OBJDUMP}
                ${CMAKE_BINARY_DIR}/m68k/${name}.elf --
                ${Python3_EXECUTABLE} ${IC_ROOT}/tools/m68k_run/compare_native.py $<TARGET_FILE:m68k-run> 68000
                ${CMAKE_BINARY_DIR}/m68k/${name}.elf $<TARGET_FILE:${program}_${level}_native>)
      set_tests_properties(M68000Programs.${program}.${level} PROPERTIES SKIP_RETURN_CODE 77)
    endforeach()
  endforeach()
  if(TARGET m68000_tests)
    add_dependencies(m68000_tests m68k_programs m68k-run)
  endif()
endif()

# The benchmark runs the -O2 builds; beside each, the forms the core does not run yet, so that it
# can skip with the reason instead of timing an exception loop.
if(TARGET m68000_tests_bench AND IC_M68K_GCC AND IC_M68K_OBJDUMP)
  set(_ic_m68000_gaps)
  foreach(program IN LISTS _ic_m68000_suite)
    set(elf ${CMAKE_BINARY_DIR}/m68k/${program}_O2_68000.elf)
    add_custom_command(
      OUTPUT ${elf}.unbuilt.txt
      COMMAND ${Python3_EXECUTABLE} ${IC_ROOT}/tools/m68k_run/m68000_gate.py
              --table ${IC_ROOT}/cpu/m68000/states/decode_list.txt --objdump ${IC_M68K_OBJDUMP}
              --out ${elf}.unbuilt.txt ${elf}
      DEPENDS ${elf} ${IC_ROOT}/cpu/m68000/states/decode_list.txt ${IC_ROOT}/tools/m68k_run/m68000_gate.py
      VERBATIM)
    list(APPEND _ic_m68000_gaps ${elf}.unbuilt.txt)
  endforeach()
  add_custom_target(m68000_program_gaps DEPENDS ${_ic_m68000_gaps})
  add_dependencies(m68000_program_gaps m68k_programs)
  add_dependencies(m68000_tests_bench m68000_program_gaps)
  target_compile_definitions(m68000_tests_bench PRIVATE IC_M68K_PROGRAMS="${CMAKE_BINARY_DIR}/m68k")
endif()
