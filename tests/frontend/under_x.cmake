# Renderer tests again in a virtual X display, where SDL can make its GL renderers too. Each
# session closes the display; without -noreset the server resets when its last client goes, and
# a session opening the display during the reset is refused. ic_test_under_x(name target filter)
# adds one such run of a test program's cases; the app tests use it too.
find_program(XVFB_RUN xvfb-run)
function(ic_test_under_x name target filter)
  if(NOT XVFB_RUN OR NOT TARGET ${target})
    return()
  endif()
  set(env "SDL_VIDEODRIVER=x11;SDL_AUDIODRIVER=dummy")
  # The GL driver and the system libraries it loads keep memory to the end; the same tests under
  # the dummy video driver keep the leak check for ours.
  if(IC_SANITIZE)
    list(APPEND env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  add_test(NAME ${name}
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24 -noreset"
                   $<TARGET_FILE:${target}> --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()

ic_test_under_x(FeRenderersUnderX.SettingsActionsFromTheMainMenuKeepTheText frontend_tests "FeRenderers.*")
ic_test_under_x(FeWindowUnderX.RotationTurnsTheWindowAtOnce frontend_tests "FeWindowFit.RotationTurnsTheWindowAtOnce")
