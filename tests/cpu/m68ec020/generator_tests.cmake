# The family-description generator refuses rows of equal mask weight that share opcodes. The
# refusals must name the clash: a generator that failed for any other reason (a missing file,
# a crash) does not pass them.
add_test(NAME Ec020Dispatch.GeneratorRefusesEqualWeightOverlaps
  COMMAND ${Python3_EXECUTABLE} ${IC_ROOT}/tools/ec020_gen/ec020_gen.py
          --out ${CMAKE_CURRENT_BINARY_DIR}/gen_overlap ${CMAKE_CURRENT_SOURCE_DIR}/data/overlap_family.txt)
set_tests_properties(Ec020Dispatch.GeneratorRefusesEqualWeightOverlaps PROPERTIES
  PASS_REGULAR_EXPRESSION "op_second and op_third .* claim the same opcodes with equal mask weight")
add_test(NAME Ec020Dispatch.GeneratorAcceptsAWinningRow
  COMMAND ${Python3_EXECUTABLE} ${IC_ROOT}/tools/ec020_gen/ec020_gen.py
          --out ${CMAKE_CURRENT_BINARY_DIR}/gen_wins ${CMAKE_CURRENT_SOURCE_DIR}/data/wins_family.txt)
add_test(NAME Ec020Dispatch.GeneratorAcceptsOverlapsAHeavierRowClaims
  COMMAND ${Python3_EXECUTABLE} ${IC_ROOT}/tools/ec020_gen/ec020_gen.py
          --out ${CMAKE_CURRENT_BINARY_DIR}/gen_covered ${CMAKE_CURRENT_SOURCE_DIR}/data/covered_family.txt)
add_test(NAME Ec020Dispatch.GeneratorRefusesOverlapsClaimedOnlyInPart
  COMMAND ${Python3_EXECUTABLE} ${IC_ROOT}/tools/ec020_gen/ec020_gen.py
          --out ${CMAKE_CURRENT_BINARY_DIR}/gen_partly ${CMAKE_CURRENT_SOURCE_DIR}/data/partly_covered_family.txt)
set_tests_properties(Ec020Dispatch.GeneratorRefusesOverlapsClaimedOnlyInPart PROPERTIES
  PASS_REGULAR_EXPRESSION "op_second and op_third .* claim the same opcodes with equal mask weight")
