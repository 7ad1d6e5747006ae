#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#if defined(IC_M68K_RUN) && defined(IC_M68K_PROGRAMS)

namespace {

struct run_result {
    std::string out;
    int status;
};

run_result run_program(const std::string& args) {
    const std::string cmd = std::string(IC_M68K_RUN) + " " + args;
    run_result r{"", -1};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) r.out += buf;
    const int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

const std::string programs = IC_M68K_PROGRAMS;

}  // namespace

TEST(Ec020RunLoop, HarnessRunsACompiledProgram) {
    // The illegal-instruction frame lands on the harness's ports: format word 0x0010 on the
    // exit port, the opcode's address 0x1000 on the output port.
    const run_result r = run_program("--cpu 68ec020 " + programs + "/illegal_frame.elf");
    EXPECT_EQ(r.out, "out 0x00001000\n");
    EXPECT_EQ(r.status, 16);
}

TEST(Ec020RunLoop, HarnessTimesOutAndPrintsRegisters) {
    const run_result r = run_program("--cpu 68ec020 --cycles 1000 --regs " + programs + "/stop_forever.elf");
    EXPECT_EQ(r.status, 124);
    EXPECT_NE(r.out.find("timeout\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("A7 0x00FFF000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SR 0x00002700\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PC 0x00001004\n"), std::string::npos) << r.out;
    // 4 for the reset, then STOP drops the rest of the budget and charges its own 8.
    EXPECT_NE(r.out.find("cycles 0x000003F0\n"), std::string::npos) << r.out;
}

TEST(Ec020RunLoop, StartFileReportsAnUnexpectedException) {
    // Vector 4 (offset 0x10, format 0), then the PC of the ILLEGAL opcode in the program's code.
    const run_result r = run_program("--cpu 68ec020 " + programs + "/unexpected_trap.elf");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.rfind("out 0x0000600D\nout 0xEEEE0010\nout 0x00001", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("0x00000BAD"), std::string::npos) << r.out;
}

TEST(Ec020RunLoop, HarnessReportsCyclesAndHostTimeOnStderr) {
    // stdout goes away: the figures must come on stderr alone.
    const run_result r = run_program("--cpu 68ec020 --cycles 1000 --stats " + programs + "/stop_forever.elf 2>&1 >/dev/null");
    EXPECT_EQ(r.status, 124);
    EXPECT_EQ(r.out.rfind("emulated cycles 1008\nhost seconds ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nemulated MHz "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nemulated instructions 1\n"), std::string::npos) << r.out;  // the STOP
}

// Without its fast paths the core is the plain interpreter: the same output, registers, cycles
// and status.
TEST(Ec020RunLoop, HarnessRunsTheSameWithoutFastPaths) {
    for (const char* program : {"bench_frames_O2", "recursion_Os", "strings_O0", "illegal_frame"}) {
        const std::string path = programs + "/" + program + ".elf";
        const run_result fast = run_program("--cpu 68ec020 --regs " + path);
        const run_result plain = run_program("--cpu 68ec020 --regs --no-fast-paths " + path);
        EXPECT_EQ(fast.out, plain.out) << program;
        EXPECT_EQ(fast.status, plain.status) << program;
        EXPECT_NE(fast.out.find("\ncycles 0x"), std::string::npos) << program;
    }
}

TEST(Ec020RunLoop, HarnessRefusesBadInput) {
    EXPECT_EQ(run_program("--cpu 68ec020 /dev/null 2>/dev/null").status, 2);
    EXPECT_EQ(run_program("--cpu z80 " + programs + "/stop_forever.elf 2>/dev/null").status, 2);
}

#endif
