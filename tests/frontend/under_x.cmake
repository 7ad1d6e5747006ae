# The renderer tests again in a virtual X display, where SDL can make its GL renderers too. Each
# session closes the display; without -noreset the server resets when its last client goes, and
# a session opening the display during the reset is refused.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN AND TARGET frontend_tests)
  set(_ic_x_env "SDL_VIDEODRIVER=x11;SDL_AUDIODRIVER=dummy")
  # The GL driver and the system libraries it loads keep memory to the end; the same tests under
  # the dummy video driver keep the leak check for ours.
  if(IC_SANITIZE)
    list(APPEND _ic_x_env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  add_test(NAME FeRenderersUnderX.SettingsActionsFromTheMainMenuKeepTheText
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24 -noreset"
                   $<TARGET_FILE:frontend_tests> --gtest_filter=FeRenderers.*)
  set_tests_properties(FeRenderersUnderX.SettingsActionsFromTheMainMenuKeepTheText PROPERTIES
                       ENVIRONMENT "${_ic_x_env}" TIMEOUT 300)
endif()
