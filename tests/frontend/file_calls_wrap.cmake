# The durability tests see every fsync the frontend makes: calls go to __wrap_fsync in
# durability_test.cpp, which records the path and calls the real one.
target_link_options(frontend_tests PRIVATE -Wl,--wrap=fsync)
