# The compiled logic, shift, bit-field and compare program, run under m68k-run and natively.
# The call waits for the end of this folder, where the program functions are defined.
cmake_language(DEFER CALL ic_m68k_compare_test Ec020BitField.CompiledLogicShiftAndBitsProgram logic_shift_bits
               ${IC_ROOT}/tests/cpu/programs/logic_shift_bits.c)
