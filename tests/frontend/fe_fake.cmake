# fe_fake: the frontend driving the fake game, run by the start-up tests as a separate process.
# The fake game is built once, for it, the tests and the benchmarks.
add_library(fe_fake_game STATIC ${CMAKE_CURRENT_SOURCE_DIR}/fake_game.cpp)
target_link_libraries(fe_fake_game PUBLIC ic_frontend)
target_include_directories(fe_fake_game PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
add_executable(fe_fake ${CMAKE_CURRENT_SOURCE_DIR}/fe_fake_main.cpp)
target_link_libraries(fe_fake PRIVATE fe_fake_game)
target_include_directories(fe_fake PRIVATE ${IC_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})

# The harness and the page driver start the fake game.
target_link_libraries(frontend_tests_support PUBLIC fe_fake_game)
if(TARGET frontend_tests)
  add_dependencies(frontend_tests fe_fake ironclash)
  target_compile_definitions(frontend_tests PRIVATE
    FE_FAKE_PATH="$<TARGET_FILE:fe_fake>" IRONCLASH_PATH="$<TARGET_FILE:ironclash>")
endif()

# The fake's "ROM archive" beside fe_fake, where the ROM search looks first, so a plain
# `fe_fake --no-menu --frames 60` plays.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/fake.zip "FAKEROM archive for fe_fake\n")
