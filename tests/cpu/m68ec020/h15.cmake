# The compiled program of branches, calls, additions and divisions. Compiled C needs MOVE,
# CMP, TST and the other handler families as well, so the comparison is added only when the
# build has every 68EC020 family (-DIC_EC020_ALL_FAMILIES=ON). The call is deferred to the
# end of this folder, after m68k_programs.cmake has defined ic_m68k_compare_test.
if(NOT DEFINED IC_EC020_ALL_FAMILIES)
  set(IC_EC020_ALL_FAMILIES OFF)
endif()
if(IC_EC020_ALL_FAMILIES)
  cmake_language(DEFER CALL ic_m68k_compare_test Ec020Branch.CompiledProgramMatchesNative branch_add_div
                 ${IC_ROOT}/tests/cpu/programs/branch_add_div.c)
endif()
