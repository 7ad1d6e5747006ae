// The ES5510's pipeline as the plain and the decoded steps run it: construction, single steps, a
// sample (through the written code where it runs) and the ALU on its own. The step itself is in
// es5510_step.h, an instruction word taken apart in es5510_decode.cpp.
#include "sound/es5510.h"
#include "sound/es5510_step.h"

#include <algorithm>
#include <array>

// Construction is here, above decode (es5510_decode.cpp), which it calls: the registers' source calls
// nothing above it.
es5510_dsp::es5510_dsp() : dram(dram_size, 0) {
    // An entry as constructed is not word 0 taken apart, yet it holds word 0: decode them all.
    for (int i = 0; i < program_size; ++i) decode(uint8_t(i));
}

uint32_t es5510_dsp::alu(uint8_t operation, uint32_t a, uint32_t b, uint8_t& cc) {
    return alu_operation(operation, a, b, cc);
}

void es5510_dsp::run_steps() {
    if (steps_left > 0) code_.ran_elsewhere();
    while (steps_left > 0) {
        if (decoded_programs) step<true>();
        else step<false>();
        --steps_left;
    }
}

void es5510_dsp::run_sample() {
    if (!decoded_programs) {
        code_.ran_elsewhere();
        run_sample_from<false>();
        return;
    }
    ++decoded_samples;
    if (written_code && code_.run_sample(*this)) return;
    code_.ran_elsewhere();
    run_sample_from<true>();
}
