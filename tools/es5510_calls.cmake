# Lists of calls on one ES5510, as text (tools/es5510_calls/es5510_calls.h): the library that reads,
# writes and runs them against the plain steps, which the effects processor's differential fuzz
# target shares, and es5510-replay, which runs a kept list again with the written code on and off.
add_library(es5510_calls STATIC ${CMAKE_CURRENT_SOURCE_DIR}/es5510_calls/es5510_calls.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/es5510_calls/es5510_calls_made.cpp)
target_link_libraries(es5510_calls PUBLIC ic_es5510)
add_executable(es5510-replay ${CMAKE_CURRENT_SOURCE_DIR}/es5510_calls/replay_main.cpp)
target_link_libraries(es5510-replay PRIVATE es5510_calls)
