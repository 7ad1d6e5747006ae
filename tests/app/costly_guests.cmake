# The costly guests' table, for the frame benchmark that measures each of its rows
# (tests/board/costly_guests.cmake assembles their programs).
target_sources(app_tests_support PRIVATE ${IC_ROOT}/tests/board/support/costly_guests.cpp
                                         ${IC_ROOT}/tests/board/support/costly_effects.cpp)
target_link_libraries(app_tests_support PUBLIC es5510_calls)

# The counting tool (tools/costly_guest_counts.py) runs each row under callgrind by a benchmark
# filter of its name: each must take that row's benchmark alone.
add_test(NAME CostlyGuestCounts.EachRowsFilterTakesItAlone
         COMMAND ${Python3_EXECUTABLE} ${IC_ROOT}/tools/costly_guest_counts.py --check-filters
                 --bench $<TARGET_FILE:app_tests_bench>)
