# The compiled program of structure copies, multiplications and 64-bit arithmetic, run under
# m68k-run and natively. Deferred: m68k_programs.cmake, which defines the helper, is read
# after this fragment.
cmake_language(DEFER CALL ic_m68k_compare_test Ec020Move.CompiledCopiesAndProductsMatchNative copy_mul64
               ${IC_ROOT}/tests/cpu/programs/copy_mul64.c)
