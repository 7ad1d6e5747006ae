// The log shared by copies of the program running on one data folder: every line whole and
// present, the previous run's log kept aside only by a run that starts alone, and a bound on size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/files.h"
#include "support/fe_harness.h"

namespace {

// Another copy of the program on the same data folder: a child process that opens the log (its
// standard error to /dev/null), logs `lines` when told to, and keeps the log open until it is
// told to end.
class other_copy {
public:
    other_copy(const std::string& path, std::function<void()> lines) {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(to_child[1]);
            close(from_child[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            log_open(path.c_str());
            char c = 1;
            bool ok = write(from_child[1], &c, 1) == 1 && read(to_child[0], &c, 1) == 1;
            if (ok) {
                lines();
                ok = write(from_child[1], &c, 1) == 1;
            }
            while (ok && read(to_child[0], &c, 1) > 0) {
            }
            log_close();
            _exit(0);
        }
        close(to_child[0]);
        close(from_child[1]);
        go_ = to_child[1];
        said_ = from_child[0];
        char c;
        opened_ = pid_ > 0 && read(said_, &c, 1) == 1;
    }
    ~other_copy() { end(); }
    bool opened() const { return opened_; }
    // Starts its lines, without waiting for them.
    void log() {
        const char c = 1;
        if (write(go_, &c, 1) != 1) opened_ = false;
    }
    // Waits until its lines are written.
    bool logged() {
        char c;
        return read(said_, &c, 1) == 1;
    }
    // Closes its log and ends; the child's exit status.
    int end() {
        if (pid_ <= 0) return -1;
        close(go_);
        close(said_);
        int status = -1;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1, said_ = -1;
    bool opened_ = false;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The line of copy `who` numbered i: its length varies with i, so that a line cut or joined to
// another never passes for a whole one.
std::string numbered_line(char who, int i) {
    return std::string("copy ") + who + " line " + std::to_string(i) + " " + std::string(size_t(i * 37 % 97), who) +
           " end";
}

}  // namespace

// Two copies logging at once: every line of both is in the file once, whole, and the lines the
// first logged before the second started are still there.
TEST(FeLog, TwoCopiesAtOnceKeepEveryLineWhole) {
    constexpr int count = 10000;
    temp_dir d;
    const std::string path = d.file("frontend.log");
    write_text(path, "from an earlier run\n");
    log_open(path.c_str());
    testing::internal::CaptureStderr();
    log_printf("first copy started");
    other_copy second(path, [] {
        for (int i = 0; i < count; i++) log_printf("%s", numbered_line('C', i).c_str());
    });
    ASSERT_TRUE(second.opened());
    second.log();
    for (int i = 0; i < count; i++) log_printf("%s", numbered_line('P', i).c_str());
    EXPECT_TRUE(second.logged());
    EXPECT_EQ(second.end(), 0);
    log_close();
    testing::internal::GetCapturedStderr();

    const std::vector<std::string> lines = lines_of(read_text(path));
    const std::regex stamp("\\[[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\] (.*)");
    std::map<std::string, int> seen;
    int bad = 0, turns = 0;
    char last = 0;
    for (const auto& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, stamp)) {
            if (bad++ < 3) ADD_FAILURE() << "not a log line: " << line.substr(0, 80);
            continue;
        }
        seen[m[1]]++;
        const char who = m[1].str().size() > 5 ? m[1].str()[5] : 0;
        turns += last && who != last;
        last = who;
    }
    std::printf("the two copies' lines take turns %d times\n", turns);
    EXPECT_EQ(lines.size(), size_t(2 * count + 1));
    EXPECT_EQ(seen["first copy started"], 1);
    int missing = 0;
    for (char who : {'P', 'C'}) {
        for (int i = 0; i < count; i++) {
            if (seen[numbered_line(who, i)] == 1) continue;
            if (missing++ < 3) ADD_FAILURE() << "not once: " << numbered_line(who, i);
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(read_text(path + ".1"), "from an earlier run\n") << "kept by the first copy, alone at its start";
}

// A run that starts alone keeps the previous log as frontend.log.1 and begins an empty one; a run
// that starts while another holds the log adds to it and moves nothing; an empty log is not kept.
TEST(FeLog, OnlyARunStartingAloneKeepsThePreviousLogAside) {
    temp_dir d;
    const std::string path = d.file("frontend.log"), kept = path + ".1";
    write_text(path, "last run\n");
    write_text(kept, "the run before\n");
    testing::internal::CaptureStderr();
    log_open(path.c_str());
    EXPECT_EQ(read_text(kept), "last run\n");
    EXPECT_EQ(read_text(path), "");
    log_printf("this run");
    log_close();

    log_open(path.c_str());
    log_printf("next run");
    EXPECT_EQ(lines_of(read_text(kept)).size(), 1u);
    EXPECT_NE(read_text(kept).find("] this run\n"), std::string::npos);
    {
        // A second copy starting now shares the log; this one, started again meanwhile, too.
        other_copy second(path, [] { log_printf("second copy"); });
        ASSERT_TRUE(second.opened());
        second.log();
        EXPECT_TRUE(second.logged());
        log_close();
        log_open(path.c_str());
        log_printf("started again beside it");
        EXPECT_EQ(second.end(), 0);
    }
    const std::vector<std::string> shared = lines_of(read_text(path));
    ASSERT_EQ(shared.size(), 3u);
    EXPECT_NE(shared[0].find("] next run"), std::string::npos);
    EXPECT_NE(shared[1].find("] second copy"), std::string::npos);
    EXPECT_NE(shared[2].find("] started again beside it"), std::string::npos);
    EXPECT_NE(read_text(kept).find("] this run\n"), std::string::npos) << "nothing moved meanwhile";
    log_close();

    // Alone again: the shared log is kept aside whole.
    const std::string whole = read_text(path);
    log_open(path.c_str());
    EXPECT_EQ(read_text(kept), whole);
    EXPECT_EQ(read_text(path), "");
    // An empty log is not kept aside over the last one.
    log_close();
    log_open(path.c_str());
    EXPECT_EQ(read_text(kept), whole);
    log_close();
    testing::internal::GetCapturedStderr();
}

// The file stops taking lines once it reaches 4 MiB, saying so in its last line; the lines still
// reach standard error, and the next start begins a new log.
TEST(FeLog, AFullLogTakesNoMoreLines) {
    temp_dir d;
    const std::string path = d.file("frontend.log");
    log_open(path.c_str());
    const std::string body(2000, 'x');
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2200; i++) log_printf("%s", body.c_str());
    log_printf("the last");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_of(err).size(), 2201u);
    EXPECT_NE(err.find("] the last\n"), std::string::npos);

    // Each line "[hh:mm:ss] " and 2000 bytes and a line feed: 2012 bytes. Lines go in while the
    // file is below 4194304 bytes: 2084 lines make 4193008, the 2085th passes the bound.
    const std::vector<std::string> lines = lines_of(read_text(path));
    ASSERT_EQ(lines.size(), 2086u);
    for (size_t i = 0; i < 2085; i++) ASSERT_EQ(lines[i].substr(11), body) << i;
    EXPECT_EQ(lines[2085].substr(10), " the log is full: further lines go to standard error only");
    EXPECT_EQ(read_text(path).size(), 2085u * 2012 + lines[2085].size() + 1);
    log_close();

    testing::internal::CaptureStderr();
    log_open(path.c_str());
    log_printf("a new run");
    testing::internal::GetCapturedStderr();
    log_close();
    EXPECT_EQ(lines_of(read_text(path + ".1")).size(), 2086u);
    EXPECT_EQ(lines_of(read_text(path)).size(), 1u);
}

// A frontend.log that is a symbolic link to the user's own file outside the data folder, with a
// ".1" of the user's beside that file: a start appends its lines to the file the link names and
// moves, empties or replaces nothing: the link stays a link, and the user's files keep every
// byte. The next run's log opening does the same. A link to a link, and a second name (a hard
// link) of a file elsewhere, are added to alike. The program's own log, a regular file in the data
// folder, is still moved aside to frontend.log.1.
TEST(FeLog, ALinkedLogIsAppendedToAndNothingIsMovedThroughIt) {
    namespace fs = std::filesystem;
    for (const std::string how : {"a symbolic link", "a link to a link", "a second name"}) {
        temp_dir outside;
        const std::string notes = outside.file("notes.txt"), older = notes + ".1";
        write_text(notes, "my notes\n");
        write_text(older, "my older notes\n");
        std::string log;
        fe_session s({"--no-menu"}, false, nullptr, [&](const std::string& home) {
            const std::string data = fake_data_dir(home);
            fs::create_directories(data);
            log = data + "/frontend.log";
            write_text(log + ".1", "the program's own older log\n");
            if (how == "a symbolic link") {
                fs::create_symlink(notes, log);
            } else if (how == "a link to a link") {
                fs::create_symlink(notes, outside.file("via"));
                fs::create_symlink(outside.file("via"), log);
            } else {
                fs::create_hard_link(notes, log);
            }
        });
        ASSERT_TRUE(s.running()) << how;
        s.shutdown();
        testing::internal::CaptureStderr();
        log_open(log.c_str());   // the next run
        log_printf("the next run");
        log_close();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::is_symlink(log), how != "a second name") << how;
        EXPECT_EQ(read_text(log + ".1"), "the program's own older log\n") << how;
        EXPECT_EQ(read_text(older), "my older notes\n") << how;
        const std::string text = read_text(notes);
        EXPECT_EQ(text.rfind("my notes\n", 0), 0u) << how << ": " << text.substr(0, 200);
        EXPECT_NE(text.find("starting; data folder"), std::string::npos) << how;
        EXPECT_NE(text.find("] the next run\n"), std::string::npos) << how;
        EXPECT_EQ(fs::hard_link_count(notes), how == "a second name" ? 2u : 1u) << how;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(outside.path)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        const std::vector<std::string> want = how == "a link to a link"
                                                  ? std::vector<std::string>{"notes.txt", "notes.txt.1", "via"}
                                                  : std::vector<std::string>{"notes.txt", "notes.txt.1"};
        EXPECT_EQ(names, want) << how;
    }
}
