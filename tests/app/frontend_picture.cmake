# The frontend with the real game in this process: the frontend tests' session harness (fake
# clock and keyboard, the window renderer read back) and the fake game it also knows, the one
# library the frontend tests build of it.
if(TARGET app_tests)
  target_sources(app_tests PRIVATE ${IC_ROOT}/tests/frontend/support/fe_harness.cpp)
  target_link_libraries(app_tests PRIVATE fe_fake_game)
  target_include_directories(app_tests PRIVATE ${IC_ROOT}/tests/frontend)
endif()
