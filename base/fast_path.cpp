#include "base/fast_path.h"

#include <algorithm>
#include <mutex>

namespace {

struct switch_register {
    std::mutex lock;
    std::vector<const fast_path_switch*> switches;
};

// Built at the first switch's construction and never destroyed: a switch may outlive every
// static the program destroys at exit (a board held by a static owner is destroyed after
// statics made later, this among them).
switch_register& known_switches() {
    static switch_register* const r = new switch_register;
    return *r;
}

}  // namespace

void fast_path_switch::enlist() {
    switch_register& r = known_switches();
    const std::lock_guard<std::mutex> hold(r.lock);
    r.switches.push_back(this);
}

fast_path_switch::~fast_path_switch() {
    switch_register& r = known_switches();
    const std::lock_guard<std::mutex> hold(r.lock);
    const auto at = std::find(r.switches.rbegin(), r.switches.rend(), this);
    if (at != r.switches.rend()) r.switches.erase(std::next(at).base());
}

std::vector<const fast_path_switch*> fast_path_switch::alive() {
    switch_register& r = known_switches();
    const std::lock_guard<std::mutex> hold(r.lock);
    return r.switches;
}
