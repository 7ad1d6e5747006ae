# The state generator refuses broken tables and descriptions, each with its own message: a
# generator that failed for another reason (a crash, a missing file) does not pass them.
foreach(case accepts WrongTotal PointsOutOfOrder MissingEnd UnknownStep Overlap DecodeRowWithoutPattern
        UndescribedStateWithNumbers DescribedStateWithoutNumbers ErrorInsideAMacro MissingArgument
        UnknownParameter IfWithoutEndif NamedPointMissing PointNamedTwice PathsDiffer
        FormNotInTheTable DescribedTwice LoopWithoutEndloop LoopThatBranches LoopCounted
        UnknownProfile TwoProfiles UnknownPlace PlaceLacksArgument PlaceDefinedTwice PlaceInNoSequence
        ProfileNamesUnknownPlace ProfileExtendsUnknown ProfileUnused ProfileEntryUnreached ProfileEntryTaken)
  add_test(NAME M68000Generator.${case}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_refusals.py
            ${IC_ROOT}/tools/m68000_states/gen_states.py ${IC_ROOT}/cpu/m68000/states ${case})
endforeach()
# --show prints every state of the table as the generator expands it.
add_test(NAME M68000Generator.ShowEveryForm
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_show.py
          ${IC_ROOT}/tools/m68000_states/gen_states.py ${IC_ROOT}/cpu/m68000/states)
# The README's examples quote the table and the descriptions as they are, and its --show
# example is what --show prints.
add_test(NAME M68000Generator.ReadmeExamples
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/readme_examples.py
          ${IC_ROOT}/tools/m68000_states/gen_states.py ${IC_ROOT}/cpu/m68000/states)
