# The whole program on the reference ROM set: 120 frames without a menu, then a screenshot.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME AdapterEndToEnd.ProgramRunsAndWritesScreenshot
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/run_end_to_end.py
                 $<TARGET_FILE:ironclash> ${CMAKE_BINARY_DIR}/refset/vorthane.zip)
set_tests_properties(AdapterEndToEnd.ProgramRunsAndWritesScreenshot PROPERTIES TIMEOUT 300)
# The tests run the program; tools/refset.cmake makes them depend on the reference set.
if(TARGET app_tests)
  add_dependencies(app_tests ironclash)
endif()
# Rewind stays within its memory budget: 600 frames with it on against the same run with it off.
# Not under the sanitizers, whose shadow memory and quarantine of freed blocks are what such a
# run would measure.
if(NOT IC_SANITIZE)
  add_test(NAME AdapterEndToEnd.RewindStaysWithinItsBudget
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/run_rewind_memory.py
                   $<TARGET_FILE:ironclash> ${CMAKE_BINARY_DIR}/refset/vorthane.zip)
  set_tests_properties(AdapterEndToEnd.RewindStaysWithinItsBudget PROPERTIES TIMEOUT 300)
endif()
# A minute of real play against the audio device depends on the host keeping real time, so it is
# the tool audio-minute (tools/audio_minute.cmake), not a test; FeAudioPacing checks the pacing
# trim against a simulated device by a fake clock.
