# fe_fake: the frontend driving the fake game, run by the start-up tests as a separate process.
add_executable(fe_fake ${CMAKE_CURRENT_SOURCE_DIR}/fe_fake_main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/fake_game.cpp)
target_link_libraries(fe_fake PRIVATE ic_frontend)
target_include_directories(fe_fake PRIVATE ${IC_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})

if(TARGET frontend_tests)
  target_sources(frontend_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fake_game.cpp)
  add_dependencies(frontend_tests fe_fake ironclash)
  target_compile_definitions(frontend_tests PRIVATE
    FE_FAKE_PATH="$<TARGET_FILE:fe_fake>" IRONCLASH_PATH="$<TARGET_FILE:ironclash>")
endif()
if(TARGET frontend_tests_bench)
  target_sources(frontend_tests_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fake_game.cpp)
endif()

# The fake's "ROM archive" beside fe_fake, where the ROM search looks first, so a plain
# `fe_fake --no-menu --frames 60` plays.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/fake.zip "FAKEROM archive for fe_fake\n")
