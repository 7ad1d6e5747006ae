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

# The description format's own refusals, each with its message, on a small description with one
# broken line (gen_refusals.py holds the cases); "accepts" runs the small description unbroken.
foreach(case accepts UnknownCycleSet CycleSetDefinedTwice CycleSetRefersToItself CycleSetUnused UnknownMode
        DropsAModeTheListLacks RestatesAModesCycles ModeNotADestination DestinationWithoutPlus NumberForAnEaRow
        ListForARowWithoutEa A7FormWrittenOut A7InASizedRow A7WithoutPostincrementOrPredecrement A7InACycleSet
        UnknownSizeField SizeTheFieldLacks SizeBitsOutsideTheMask SizeFieldUnused OverrideForASizeTheRowLacks
        OverrideWithoutSizes OverrideRestatesTheRow OverrideRestatesTheNumber ByteAddressRegister
        ByteCountWithoutSizes UnknownPlaceholder HandlerDescribedTwice ShowUnknownForm)
  add_test(NAME Ec020Generator.${case}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_refusals.py
            ${IC_ROOT}/tools/ec020_gen/ec020_gen.py ${IC_ROOT}/cpu/m68ec020/families ${case})
endforeach()
# --show: every handler of the built pattern table, as the table has it, with file:line that
# hold what they name; one sized row's handlers as worked out by hand, and the marks the
# generated sources carry; the README's quoted rows and --show blocks.
add_test(NAME Ec020Generator.ShowEveryHandler
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_show.py ${IC_ROOT}/tools/ec020_gen/ec020_gen.py
          ${IC_ROOT}/cpu/m68ec020/families every ${CMAKE_BINARY_DIR}/generated/cpu/m68ec020/ec020_tables.cpp)
add_test(NAME Ec020Generator.SizedRowExpansion
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_show.py ${IC_ROOT}/tools/ec020_gen/ec020_gen.py
          ${IC_ROOT}/cpu/m68ec020/families expansion)
add_test(NAME Ec020Generator.ReadmeExamples
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_show.py ${IC_ROOT}/tools/ec020_gen/ec020_gen.py
          ${IC_ROOT}/cpu/m68ec020/families readme)
