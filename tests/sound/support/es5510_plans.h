// Comparing the ES5510's step plans made two ways (word by word, or for the whole program at
// once), for the tests of the planner and of the code made from its plans.
#pragma once

#include "sound/es5510.h"

#include <gtest/gtest.h>

#include <string>

// The fields in which two positions' plans differ, by name; empty when they are alike.
inline std::string differing_plan_fields(const es5510_step_plan& a, const es5510_step_plan& b) {
    std::string out;
    const auto note = [&](const char* name, bool same) {
        if (!same) out += std::string(name) + " ";
    };
    note("run", a.run == b.run);
    note("shaped", a.shaped == b.shaped);
    note("accumulate_mask", a.accumulate_mask == b.accumulate_mask);
    note("x", a.x == b.x);
    note("y", a.y == b.y);
    note("a", a.a == b.a);
    note("b", a.b == b.b);
    note("mac_dest", a.mac_dest == b.mac_dest);
    note("alu_dest", a.alu_dest == b.alu_dest);
    note("table_base", a.table_base == b.table_base);
    note("dil_source", a.dil_source == b.dil_source);
    note("position", a.position == b.position);
    note("operation", a.operation == b.operation);
    note("serial_dest", a.serial_dest == b.serial_dest);
    note("early", a.early == b.early);
    note("conditional", a.conditional == b.conditional);
    note("keeps_latches", a.keeps_latches == b.keeps_latches);
    note("mac_push", a.mac_push == b.mac_push);
    note("two_operand", a.two_operand == b.two_operand);
    note("reads_computed", a.reads_computed == b.reads_computed);
    note("keeps_codes", a.keeps_codes == b.keeps_codes);
    note("mac_special", a.mac_special == b.mac_special);
    note("mac_register", a.mac_register == b.mac_register);
    note("takes_handed", a.takes_handed == b.takes_handed);
    note("replaces", a.replaces == b.replaces);
    note("hands", a.hands == b.hands);
    note("turns", a.turns == b.turns);
    return out;
}

// The replanned chip's plans against those a chip loaded from its state plans at once for the
// same program: the first position whose plan differs, with the fields, or the exit and count.
inline testing::AssertionResult plans_alike(const es5510_dsp& replanned, const es5510_dsp& whole) {
    if (replanned.planned_exit() != whole.planned_exit())
        return testing::AssertionFailure() << "exit " << int(replanned.planned_exit()) << " against " << int(whole.planned_exit());
    if (replanned.shaped_steps() != whole.shaped_steps())
        return testing::AssertionFailure() << "shaped steps " << int(replanned.shaped_steps()) << " against "
                                           << int(whole.shaped_steps());
    for (int k = 0; k < es5510_dsp::program_size; ++k) {
        const std::string fields = differing_plan_fields(replanned.step_plans()[k], whole.step_plans()[k]);
        if (!fields.empty()) return testing::AssertionFailure() << "position " << k << ": " << fields;
    }
    return testing::AssertionSuccess();
}
