# The compiled logic, shift, bit-field and compare program needs every handler family of the
# main CPU (moves, branches, calls and arithmetic as well as these), so its comparison runs
# only when all of them are built; otherwise the program is only compiled. The calls wait for
# the end of this folder, where the program functions are defined.
if(NOT DEFINED IC_EC020_ALL_FAMILIES)
  set(IC_EC020_ALL_FAMILIES OFF)
endif()
function(_ic_logic_shift_bits_program)
  if(IC_EC020_ALL_FAMILIES)
    ic_m68k_compare_test(Ec020BitField.CompiledLogicShiftAndBitsProgram logic_shift_bits
                         ${IC_ROOT}/tests/cpu/programs/logic_shift_bits.c)
  else()
    ic_m68k_c_program(logic_shift_bits ${IC_ROOT}/tests/cpu/programs/logic_shift_bits.c -O2)
  endif()
endfunction()
cmake_language(DEFER CALL _ic_logic_shift_bits_program)
