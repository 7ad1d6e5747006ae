# The compiled program of branches, calls, additions and divisions. The call is deferred to
# the end of this folder, after m68k_programs.cmake has defined ic_m68k_compare_test.
cmake_language(DEFER CALL ic_m68k_compare_test Ec020Branch.CompiledProgramMatchesNative branch_add_div
               ${IC_ROOT}/tests/cpu/programs/branch_add_div.c)
