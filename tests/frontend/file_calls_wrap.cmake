# The durability tests stand between the frontend and the system calls that put its files on the
# disk: write, fsync, rename and close go to the __wrap_ functions in durability_test.cpp, which
# record what was synced, can make a chosen call fail, and otherwise call the real ones.
target_link_options(frontend_tests PRIVATE -Wl,--wrap=write,--wrap=fsync,--wrap=rename,--wrap=close)
