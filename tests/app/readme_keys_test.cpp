// The README's Keys section against the bindings a first start really has: the game's input rows
// and the frontend's default hotkeys, named as the Controls and Hotkeys pages name them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_adapter.h"
#include "frontend/controls.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"

namespace {

using table_row = std::vector<std::string>;

// A cell without its padding, and without the backticks a key name is written in.
std::string cell_text(const std::string& raw) {
    const size_t first = raw.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    std::string s = raw.substr(first, raw.find_last_not_of(' ') - first + 1);
    if (s.size() >= 2 && s.front() == '`' && s.back() == '`') s = s.substr(1, s.size() - 2);
    return s;
}

table_row split_row(const std::string& line) {
    table_row cells;
    size_t start = 1;  // after the leading '|'
    for (size_t bar = line.find('|', start); bar != std::string::npos; bar = line.find('|', start)) {
        cells.push_back(cell_text(line.substr(start, bar - start)));
        start = bar + 1;
    }
    return cells;
}

// The body rows of the table in the README's "## Keys" section whose first header cell is
// `first_header`; empty when there is no such section or table.
std::vector<table_row> keys_table(const std::string& first_header) {
    std::ifstream in(IC_README);
    std::string line;
    bool in_section = false, in_table = false, header_next = false;
    std::vector<table_row> rows;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            if (in_section) break;
            in_section = line == "## Keys";
            continue;
        }
        if (!in_section) continue;
        if (line.empty() || line[0] != '|') {
            if (in_table) break;
            continue;
        }
        const table_row cells = split_row(line);
        if (!in_table && !header_next) {
            if (!cells.empty() && cells[0] == first_header) header_next = true;
        } else if (header_next) {
            header_next = false;  // the |---| line
            in_table = true;
        } else {
            rows.push_back(cells);
        }
    }
    return rows;
}

std::string key_text(int32_t key) {
    char name[64];
    key_name(key, name, sizeof name);
    return name;
}

std::string pad_text(int32_t code) {
    char name[pad_name_capacity];
    pad_code_name(code, name);
    return name;
}

table_row binding_row(const char* label, const InputBinding& b) {
    return {label, key_text(b.key), key_text(b.alt_key), pad_text(b.pad)};
}

TEST(AdapterReadmeKeys, ControlsTableListsEveryInputRowWithItsDefaults) {
    std::vector<table_row> expected;
    for (int32_t i = 0; i < ironclash_game.input_count; ++i) {
        const InputDef& d = ironclash_game.inputs[i];
        expected.push_back(binding_row(d.label, InputBinding{d.default_key, d.default_alt_key, d.default_pad}));
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(keys_table("control"), expected) << "README.md, ## Keys: | control | key | second key | controller |";
}

TEST(AdapterReadmeKeys, HotkeysTableListsEveryHotkeyWithItsDefaults) {
    set_default_hotkeys();
    std::vector<table_row> expected;
    for (int h = 0; h < FE_HOTKEY_COUNT; ++h) expected.push_back(binding_row(hotkey_rows[h].label, fe.hotkey_bindings[h]));
    EXPECT_EQ(keys_table("hotkey"), expected) << "README.md, ## Keys: | hotkey | key | second key | controller |";
}

}  // namespace
