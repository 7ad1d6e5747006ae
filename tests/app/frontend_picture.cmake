# The frontend with the real game in this process: the frontend tests' session harness (fake
# clock and keyboard, the window renderer read back) and the fake game it also knows.
if(TARGET app_tests)
  target_sources(app_tests PRIVATE ${IC_ROOT}/tests/frontend/support/fe_harness.cpp
                                   ${IC_ROOT}/tests/frontend/fake_game.cpp)
  target_include_directories(app_tests PRIVATE ${IC_ROOT}/tests/frontend)
endif()
