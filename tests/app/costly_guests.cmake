# The costly guests' table, for the frame benchmark that measures each of its rows
# (tests/board/costly_guests.cmake assembles their programs).
target_sources(app_tests_support PRIVATE ${IC_ROOT}/tests/board/support/costly_guests.cpp
                                         ${IC_ROOT}/tests/board/support/costly_effects.cpp)
