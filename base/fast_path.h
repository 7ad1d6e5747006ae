// The switch of a fast path: a faster way to do some work, kept beside the plain way it stands
// in for, which must give the same results. On (the default) the fast path is taken. Every fast
// path is switched by one of these, so that each switch alive can be found (alive()): the tests
// check that the lists of fast paths (board/fast_paths.h, app/fast_paths.h) have a row for
// every switch a board or the program holds. Nothing saves a switch; copying an object copies
// the settings of its switches.
#pragma once

#include <vector>

class fast_path_switch {
public:
    fast_path_switch() { enlist(); }
    explicit fast_path_switch(bool on) : on_(on) { enlist(); }
    fast_path_switch(const fast_path_switch& other) : on_(other.on_) { enlist(); }
    fast_path_switch& operator=(const fast_path_switch& other) {
        on_ = other.on_;
        return *this;
    }
    ~fast_path_switch();

    fast_path_switch& operator=(bool on) {
        on_ = on;
        return *this;
    }
    explicit operator bool() const { return on_; }

    // Every switch that exists now, wherever it is (a member of a live object or a global).
    static std::vector<const fast_path_switch*> alive();

private:
    void enlist();
    // One byte, read as a bool where a fast path chooses: an object that clears itself with
    // memset after construction stays enlisted and sets its switches again.
    bool on_ = true;
};
