# The frontend with the real game in this process: the frontend tests' session harness (fake
# clock and keyboard, the window renderer read back) and the fake game it also knows, the one
# library the frontend tests build of it.
if(TARGET app_tests)
  target_sources(app_tests PRIVATE ${IC_ROOT}/tests/frontend/support/fe_harness.cpp)
  target_link_libraries(app_tests PRIVATE fe_fake_game)
  target_include_directories(app_tests PRIVATE ${IC_ROOT}/tests/frontend)
endif()

# The same pictures in a real window, of a virtual X display, with the renderer the program
# chooses there.
if(COMMAND ic_test_under_x)
  ic_test_under_x(AdapterFrontendPictureUnderX.RewindAndLoadsShowTheMomentLoaded app_tests "AdapterFrontendPicture.*")
endif()
