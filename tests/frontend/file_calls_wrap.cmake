# The durability tests stand between the frontend and the system calls that put its files on the
# disk: write, fsync, rename and close go to the __wrap_ functions in durability_test.cpp, which
# record what was synced, can make a chosen call fail, and otherwise call the real ones. open goes
# there too: a file named by refuse_reading (support/file_calls.h) cannot be opened for reading, as
# a file of mode 000 cannot by a user other than root (CI runs as root, where the mode alone does
# not make a file unreadable).
target_link_options(frontend_tests PRIVATE -Wl,--wrap=write,--wrap=fsync,--wrap=rename,--wrap=close,--wrap=open)
