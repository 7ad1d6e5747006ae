/*
 * Holds settings as text entries in a hash-indexed store and moves them between that store, the
 * settings file and the live values in fe. read_settings loads the file into fe.ini and copies the
 * keys it knows into fe; save_settings puts the live values back into the same store, so unknown
 * keys read from the file can survive a rewrite. Defaults must be in place before read_settings,
 * because a missing row keeps the value it finds. The apply functions carry the values on to the
 * window, renderer and picture. fe.settings_file_kept, decided while reading, blocks later writes
 * to the file.
 */
#include "frontend/settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frontend/audio.h"
#include "frontend/dip_switches.h"
#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/menu.h"
#include "frontend/rewind.h"

// ---- IniStore ----

static void copy_field(char* out, size_t cap, const char* begin, size_t len) {
    // cap must be at least 1: with 0, cap - 1 would wrap round and nothing would be cut.
    if (len > cap - 1) len = cap - 1;
    std::memcpy(out, begin, len);
    out[len] = 0;
}

static int32_t clamp_long(long v) {
    // Matters where long is 64 bits wide: 3000000000 becomes 2147483647 instead of wrapping to a
    // negative number in the cast.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static void trim_end(char* s) {
    size_t n = std::strlen(s);
    while (n > 0 && is_space(s[n - 1])) s[--n] = 0;
}
static bool is_trailing_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

namespace {

// These caps count the closing NUL and equal the buffers in IniStore::load, so a text cut there is
// not cut a second time when it is stored.
constexpr size_t section_cap = 48;
constexpr size_t key_cap = 64;
constexpr size_t value_cap = 2048;

size_t cut_length(const char* text, size_t cap) {
    const size_t n = std::strlen(text);
    return n < cap ? n : cap - 1;
}

// FNV-1a over the section, a separator no text holds, and the key.
uint32_t entry_hash(const char* section, const char* key) {
    uint32_t h = 2166136261u;
    const auto mix = [&h](const char* t) {
        for (; *t; t++) h = (h ^ static_cast<uint8_t>(*t)) * 16777619u;
    };
    mix(section);
    // Without the separator, section "ab" with key "c" and section "a" with key "bc" would mix the
    // same bytes and always collide.
    h = (h ^ 0xffu) * 16777619u;
    mix(key);
    return h;
}

// A new block for the three texts of an entry, section first; the texts may lie in the old
// block, which goes only once they are copied. On failure the entry is unchanged.
bool fill_entry(IniEntry& e, const char* section, const char* key, const char* value) {
    const size_t ls = cut_length(section, section_cap), lk = cut_length(key, key_cap),
                 lv = cut_length(value, value_cap);
    // One allocation holds all three texts, the 3 being their NULs. e.section is its start, so
    // freeing e.section frees the key and value too, and those two must never be freed themselves.
    auto* block = static_cast<char*>(std::malloc(ls + lk + lv + 3));
    if (!block) return false;
    char* k = block + ls + 1;
    char* v = k + lk + 1;
    std::memcpy(block, section, ls);
    block[ls] = 0;
    std::memcpy(k, key, lk);
    k[lk] = 0;
    std::memcpy(v, value, lv);
    v[lv] = 0;
    std::free(e.section);
    e.section = block;
    e.key = k;
    e.value = v;
    return true;
}

}  // namespace

// The place of the entry whose section and key equal these exactly, or the free place that
// ends the search. A text longer than its field never equals a stored one, as before the index.
static uint32_t index_place(const IniStore& s, uint32_t hash, const char* section, const char* key) {
    // The mask works because index_size is a power of two (64, then doubled). The search ends
    // because store_entry keeps at least half the places free; index_size must not be 0 here.
    const uint32_t mask = s.index_size - 1;
    for (uint32_t p = hash & mask;; p = (p + 1) & mask) {
        const int32_t i = s.index[p];
        if (i < 0) return p;
        const IniEntry& e = s.entries[i];
        if (e.hash == hash && std::strcmp(e.section, section) == 0 && std::strcmp(e.key, key) == 0) return p;
    }
}

// Does not look for an equal entry: the caller must know the entry is not in the index yet, and
// that a free place exists.
static void index_insert(IniStore& s, int32_t entry) {
    const uint32_t mask = s.index_size - 1;
    uint32_t p = s.entries[entry].hash & mask;
    while (s.index[p] >= 0) p = (p + 1) & mask;
    s.index[p] = entry;
}

// Every place freed, then every entry put back: after the index grows or entries go.
static void rebuild_index(IniStore& s) {
    for (uint32_t p = 0; p < s.index_size; p++) s.index[p] = -1;
    for (int32_t i = 0; i < s.count; i++) index_insert(s, i);
}

// Doubles the index (64 places at first) and puts every entry back.
static bool grow_index(IniStore& s) {
    const uint32_t size = s.index_size ? s.index_size * 2 : 64;
    // Doubling 2^31 wraps to 0 in 32 bits, which this refuses.
    if (size <= s.index_size) return false;
    auto* places = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size));
    if (!places) return false;
    std::free(s.index);
    s.index = places;
    s.index_size = size;
    rebuild_index(s);
    return true;
}

// set, for the program (from_file false) or for the file being read (true).
static int32_t store_entry(IniStore& s, const char* section, const char* key, const char* value, bool from_file) {
    if (!section) section = "";
    if (!key) key = "";
    if (!value) value = "";
    // Keeps the index at most half full, and creates it on first use: with 64 places, the 33rd
    // entry asks for 66 and the index grows to 128. It comes before the search, which needs a free
    // place to stop at.
    if (2 * (static_cast<uint64_t>(s.count) + 1) > s.index_size && !grow_index(s)) return 0;
    const int32_t found = s.index[index_place(s, entry_hash(section, key), section, key)];
    if (found >= 0) {
        IniEntry& e = s.entries[found];
        if (!fill_entry(e, e.section, e.key, value)) return 0;
        // An entry the program sets loses its file mark, which protects it from fit_within. A key
        // repeated in the file keeps its first place in the order and takes the last value.
        e.from_file = from_file;
        return 1;
    }
    if (s.count == s.capacity) {
        int32_t grown = s.capacity ? s.capacity * 2 : 64;
        if (grown <= s.capacity) return 0;
        auto* more = static_cast<IniEntry*>(std::realloc(s.entries, sizeof(IniEntry) * static_cast<size_t>(grown)));
        if (!more) return 0;
        s.entries = more;
        s.capacity = grown;
    }
    IniEntry& e = s.entries[s.count];
    // The slot may hold raw memory from realloc or a stale copy left by fit_within, and fill_entry
    // frees e.section, so the entry must be emptied first.
    e = IniEntry{};
    if (!fill_entry(e, section, key, value)) return 0;
    e.hash = entry_hash(e.section, e.key);   // of the texts as stored, which lookups compare
    e.from_file = from_file;
    // The count rises only once the texts are stored, so a failure above leaves the store with the
    // entries it had.
    index_insert(s, s.count++);
    return 1;
}

int32_t IniStore::set(const char* section, const char* key, const char* value) {
    return store_entry(*this, section, key, value, false);
}

int32_t IniStore::set_int(const char* section, const char* key, int32_t value) {
    // The longest text, "-2147483648", takes 12 bytes with its NUL.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return set(section, key, text);
}

// The pointer returned lies in the entry's block: it is good until that entry is set again,
// dropped by fit_within, or the store is cleared.
const char* IniStore::get(const char* section, const char* key) const {
    if (!index_size || !section || !key) return nullptr;
    const int32_t i = index[index_place(*this, entry_hash(section, key), section, key)];
    return i < 0 ? nullptr : entries[i].value;
}

int32_t IniStore::get_int(const char* section, const char* key, int32_t fallback) const {
    const char* v = get(section, key);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    errno = 0;
    // Base 0 reads the "0x%04X" values save_settings writes for the DIP banks. It also takes a
    // leading 0 as octal, so "010" is 8. Text after the number is ignored: "3x" gives 3.
    long n = std::strtol(v, &end, 0);
    if (end == v) return fallback;
    return clamp_long(n);
}

// Adds to what the store already holds rather than clearing it; an equal key is replaced. Returns
// 0 when the file gives no data, and the two out parameters then let read_settings tell the causes
// apart.
int32_t IniStore::load(const char* path, uint64_t* too_large, int* unreadable) {
    size_t length = 0;
    uint8_t* data = read_whole_file(path, &length, largest_text_file, too_large, unreadable);
    if (!data) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const char* end = text + length;
    char section[48] = "";
    const char* line = text;
    while (line < end) {
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* line_end = nl ? nl : end;
        const char* b = line;
        const char* e = line_end;
        line = nl ? nl + 1 : end;
        while (b < e && is_blank(*b)) b++;
        while (e > b && is_trailing_space(e[-1])) e--;
        // Blank lines and comments are not stored, so a later save does not write them back. The
        // marks count only at the start of a line: "colour = #fff" keeps its value.
        if (b == e || *b == '#' || *b == ';') continue;
        if (*b == '[') {
            const char* close = static_cast<const char*>(std::memchr(b, ']', static_cast<size_t>(e - b)));
            // The name is taken as it stands between the brackets, inner spaces included. A header
            // with no closing bracket is skipped, and the keys below it join the section before.
            if (close) copy_field(section, sizeof section, b + 1, static_cast<size_t>(close - b - 1));
            continue;
        }
        // The first "=" splits the line, so "a=b=c" stores "b=c" under "a".
        const char* eq = static_cast<const char*>(std::memchr(b, '=', static_cast<size_t>(e - b)));
        if (!eq) continue;
        const char* kb = b;
        const char* ke = eq;
        while (ke > kb && is_space(ke[-1])) ke--;
        const char* vb = eq + 1;
        while (vb < e && is_blank(*vb)) vb++;
        char key[64];
        char value[2048];
        copy_field(key, sizeof key, kb, static_cast<size_t>(ke - kb));
        copy_field(value, sizeof value, vb, static_cast<size_t>(e - vb));
        // Cutting (or a NUL byte) can leave whitespace at the end, which a rewrite would lose.
        trim_end(key);
        trim_end(value);
        store_entry(*this, section, key, value, true);
    }
    std::free(data);
    return 1;
}

namespace {
// Text buffer for IniStore::save. A failure sticks in failed and turns later calls into no-ops, so
// save needs to test it only once at the end.
struct out_buffer {
    char* data = nullptr;
    size_t size = 0;
    size_t used = 0;
    bool failed = false;

    // Room for an entry line of the two texts with 68 bytes to spare.
    void reserve_for(size_t a, size_t b) {
        if (failed || used + a + b + 68 <= size) return;
        // Sufficient in one step because save starts with at least 4096 bytes: twice the old size
        // covers what is used and the 68 spare bytes, and a + b covers the new texts.
        size_t grown = a + b + size * 2 + 4;
        char* more = static_cast<char*>(std::realloc(data, grown));
        if (!more) {
            failed = true;
            return;
        }
        data = more;
        size = grown;
    }
    void printf_line(const char* fmt, const char* a, const char* b) {
        reserve_for(std::strlen(a), b ? std::strlen(b) : 0);
        if (failed) return;
        int n = b ? std::snprintf(data + used, size - used, fmt, a, b)
                  : std::snprintf(data + used, size - used, fmt, a);
        // snprintf returns the length it wanted, so a value equal to the room left already means
        // the line was cut to fit the NUL.
        if (n < 0 || static_cast<size_t>(n) >= size - used) {
            failed = true;
            return;
        }
        // The NUL is not counted, so the next line starts over it and it never reaches the file.
        used += static_cast<size_t>(n);
    }
};
}  // namespace

namespace {

const char header_line[] = "# Settings written by the frontend. Safe to edit while the game is closed.\n";

// The bytes of an entry's line ("key = value\n") and of a section's header ("\n[section]\n").
uint64_t line_size(const IniEntry& e) { return std::strlen(e.key) + std::strlen(e.value) + 4; }
// The 4 are two line breaks and two brackets: "\n[video]\n" is 5 + 4 = 9 bytes. Both sizes must
// follow the formats used in save, or fit_within would misjudge the file.
uint64_t header_size(std::string_view section) { return section.size() + 4; }

// The entries of each section, by its text.
std::unordered_map<std::string_view, int32_t> section_counts(const IniStore& s) {
    // The keys are views into the entries' own blocks, so no entry may be freed while the map is
    // still being looked up.
    std::unordered_map<std::string_view, int32_t> counts;
    for (int32_t i = 0; i < s.count; i++) counts[s.entries[i].section]++;
    return counts;
}

}  // namespace

// Returns 0 when everything fits already, the number of entries removed when some had to go, or -1
// when even removing all candidates is not enough.
int32_t IniStore::fit_within(uint64_t most) {
    // The bytes save writes: its first line, each section's header and each entry's line.
    auto counts = section_counts(*this);
    uint64_t size = sizeof header_line - 1;
    for (const auto& [section, n] : counts) size += header_size(section);
    for (int32_t i = 0; i < count; i++) size += line_size(entries[i]);
    if (size <= most) return 0;
    std::vector<bool> left_out(static_cast<size_t>(count), false);
    int32_t n = 0;
    // Goes from the end of the store, so the last entries read from the file go first. Entries the
    // program has set are passed over, however large they are.
    for (int32_t i = count - 1; i >= 0 && size > most; i--) {
        if (!entries[i].from_file) continue;
        size -= line_size(entries[i]);
        // A section's header is written only if it has entries, so its bytes go with the last one.
        if (--counts[entries[i].section] == 0) size -= header_size(entries[i].section);
        left_out[static_cast<size_t>(i)] = true;
        n++;
    }
    // Up to here entries were only marked, so giving up leaves the store whole.
    if (size > most) return -1;
    int32_t kept = 0;
    // Closes the gaps while keeping the order. Dropped entries are freed; the others move down
    // with their pointers, so no text is copied.
    for (int32_t i = 0; i < count; i++) {
        if (left_out[static_cast<size_t>(i)])
            std::free(entries[i].section);
        else
            entries[kept++] = entries[i];
    }
    count = kept;
    // The index holds positions, which have shifted, and still names entries that were freed.
    rebuild_index(*this);
    return n;
}

// Returns 1 when written, 0 when the working memory could not be had or the write failed, and -1
// when the text could not be built or exceeds largest_text_file. In the last case the file is not
// touched.
int32_t IniStore::save(const char* path, char* why, size_t why_cap) const {
    out_buffer out;
    out.size = static_cast<size_t>(count) * 160 + 4096;
    out.data = static_cast<char*>(std::malloc(out.size));
    // Each section's entries chained in store order (next), found through a table of sections
    // by their first entry (places, twice the count rounded up to a power of two).
    size_t places_size = 64;
    while (places_size < 2 * static_cast<size_t>(count)) places_size *= 2;
    auto* places = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * places_size));
    // The extra element keeps an empty store from asking malloc for 0 bytes, which may return null
    // and would look like a failure.
    auto* next = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (static_cast<size_t>(count) + 1)));
    auto* last = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (static_cast<size_t>(count) + 1)));
    const auto release = [&] {
        std::free(out.data);
        std::free(places);
        std::free(next);
        std::free(last);
    };
    if (!out.data || !places || !next || !last) {
        release();
        return 0;
    }
    for (size_t p = 0; p < places_size; p++) places[p] = -1;
    for (int32_t i = 0; i < count; i++) {
        next[i] = -1;
        last[i] = -1;   // stays -1 unless this entry opens its section
        // Hashes the section alone, so entries of one section start their search at the same
        // place.
        size_t p = entry_hash(entries[i].section, "") & (places_size - 1);
        while (places[p] >= 0 && std::strcmp(entries[places[p]].section, entries[i].section) != 0)
            p = (p + 1) & (places_size - 1);
        if (places[p] < 0) {
            places[p] = i;   // this entry opens its section
            last[i] = i;
        } else {
            const int32_t first = places[p];
            // With sections ui, input, ui for entries 0 to 2, entry 2 finds first = 0 and sets
            // next[0] = 2 and last[0] = 2, while last[2] stays -1. The loop below then writes ui
            // with entries 0 and 2, followed by input.
            next[last[first]] = i;
            last[first] = i;
        }
    }
    out.printf_line("%s", header_line, nullptr);
    for (int32_t i = 0; i < count && !out.failed; i++) {
        // An entry that did not open its section is written in the chain of the one that did.
        if (last[i] < 0) continue;
        out.printf_line("\n[%s]\n", entries[i].section, nullptr);
        for (int32_t j = i; j >= 0 && !out.failed; j = next[j])
            out.printf_line("%s = %s\n", entries[j].key, entries[j].value);
    }
    // What the program writes it must be able to read again.
    const int32_t result = out.failed || out.used > largest_text_file ? -1
                           : write_file_atomic(path, out.data, out.used, why, why_cap) ? 1
                                                                          : 0;
    release();
    return result;
}

// Leaves a store that can be used again: with capacity and index_size at 0, the next set allocates
// both afresh.
void IniStore::clear() {
    for (int32_t i = 0; i < count; i++) std::free(entries[i].section);
    std::free(entries);
    std::free(index);
    entries = nullptr;
    index = nullptr;
    count = 0;
    capacity = 0;
    index_size = 0;
}

// ---- settings ----

namespace {
// The order matches s.gadgets[0] to [2]; the game's readouts take the elements from 3 on.
const char* const fixed_gadget_keys[3] = {"fps", "frame_time", "input_display"};

void read_row(const SettingRow& row) {
    FrontendSettings& s = fe.settings;
    if (row.member.text) {
        if (const char* v = fe.ini.get(row.section, row.key))
            copy_text(s.*row.member.text, sizeof(s.*row.member.text), v);
        return;
    }
    // The present value is the fallback, so a missing or unreadable number changes nothing.
    int32_t v = fe.ini.get_int(row.section, row.key, s.*row.member.number);
    // Only rows marked clamped, and of these two kinds, are held to lo and hi: with a range of 1
    // to 6, a 9 in the file becomes 6. Other rows take the number as read.
    if (row.read == SettingRead::clamped && (row.kind == SettingKind::listed || row.kind == SettingKind::stepped))
        v = v < row.lo ? row.lo : (v > row.hi ? row.hi : v);
    s.*row.member.number = v;
}

void save_row(const SettingRow& row) {
    const FrontendSettings& s = fe.settings;
    if (row.member.text)
        fe.ini.set(row.section, row.key, s.*row.member.text);
    else
        fe.ini.set_int(row.section, row.key, s.*row.member.number);
}

// For a number, a rule is called when there is one and wins over the fixed value, so such a
// default is worked out at the moment of restoring.
void restore_row(const SettingRow& row) {
    FrontendSettings& s = fe.settings;
    const SettingDefault& d = row.initial;
    if (row.member.text)
        copy_text(s.*row.member.text, sizeof(s.*row.member.text), d.text ? d.text : "");
    else
        s.*row.member.number = d.rule ? d.rule() : d.value;
}

int dip_bank_count() {
    // The count comes from the game and is used to index s.dip_values, so it is held between 0 and
    // FE_MAX_DIP_BANKS.
    int32_t n = fe.game->dip_bank_count;
    return n < 0 ? 0 : (n > FE_MAX_DIP_BANKS ? FE_MAX_DIP_BANKS : n);
}

void read_binding(const char* section, const char* key, InputBinding* b) {
    const char* v = fe.ini.get(section, key);
    int32_t n[3];
    // All or nothing: unless three numbers are read, the binding stays as it was, never half
    // replaced.
    if (v && scan_int_list(v, n, 3) == 3) *b = InputBinding{n[0], n[1], n[2]};
}

void save_binding(const char* section, const char* key, const InputBinding& b) {
    char text[48];
    std::snprintf(text, sizeof text, "%d,%d,%d", b.key, b.alt_key, b.pad);
    fe.ini.set(section, key, text);
}

void read_gadget(const char* key, GadgetConfig* g) {
    const char* v = fe.ini.get("gadgets", key);
    if (!v) return;
    int32_t n[5];
    int got = scan_int_list(v, n, 5);
    int32_t* fields[5] = {&g->enabled, &g->anchor, &g->size, &g->offset_x, &g->offset_y};
    // Unlike a binding, a short list is taken as far as it goes: "1,2" sets enabled and anchor and
    // leaves size and offsets alone.
    for (int i = 0; i < got; i++) *fields[i] = n[i];
}

void save_gadget(const char* key, const GadgetConfig& g) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", g.enabled, g.anchor, g.size, g.offset_x, g.offset_y);
    fe.ini.set("gadgets", key, text);
}
}  // namespace

// Returns how many numbers were read before the first mismatch: "5,6,x" gives 2, with out[2]
// untouched. Spaces may stand before a number but not before a comma, so "1 ,2" gives 1. Text
// after the nth number is ignored.
int scan_int_list(const char* text, int32_t* out, int n) {
    const char* p = text;
    for (int i = 0; i < n; i++) {
        if (i > 0) {
            if (*p != ',') return i;
            p++;
        }
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p) return i;
        out[i] = clamp_long(v);
        p = end;
    }
    return n;
}

// Only the presence of a variable counts, not its value.
int32_t on_steam_deck() { return (std::getenv("SteamDeck") || std::getenv("STEAM_DECK")) ? 1 : 0; }

// Keeps the low two bits, so the result is 0 to 3 quarter turns even for a negative value: -1
// gives 3.
int32_t game_rotation() { return fe.game->default_rotation & 3; }

void restore_default_settings() {
    FrontendSettings& s = fe.settings;
    // Must come first: it clears the members no row covers, and would wipe the defaults if it ran
    // after the loop.
    std::memset(&s, 0, sizeof s);
    for (const SettingRow& row : setting_table::rows) restore_row(row);
    for (int p = 0; p < 4; p++) s.player_controller[p] = p;
    // Set beforehand, so a bank that dip_restore_defaults leaves alone has all its bits set.
    for (auto& v : s.dip_values) v = 0xFFFF;
    dip_restore_defaults(s.dip_values);
    s.gadgets[0] = {0, 1, 1, 0, 0};
    s.gadgets[1] = {0, 0, 1, 0, 0};
    s.gadgets[2] = {0, 3, 1, 0, 0};
    for (int i = 3; i < FE_GADGET_COUNT; i++) s.gadgets[i] = {0, 0, 1, 0, 0};
}

void restore_section_defaults(const char* section) {
    for (const SettingRow& row : setting_table::rows)
        if (std::strcmp(row.section, section) == 0) restore_row(row);
}

void restore_all_defaults() {
    restore_default_settings();
    set_default_input_bindings();
    set_default_hotkeys();
}

// A settings.ini that stands but gives nothing is never lost: one refused for its size is moved
// aside, so that the settings written later do not replace it; one that cannot be read (or
// moved) stays where it is, and this run writes no settings over it.
static Outcome keep_refused_settings(uint64_t too_large, int unreadable) {
    Outcome out;
    const char* name = path_file_name(fe.settings_path);
    if (!too_large) {
        fe.settings_file_kept = 1;
        log_printf("settings file %s cannot be read (%s): the defaults are used, and this run writes no settings "
                   "over it",
                   fe.settings_path, std::strerror(unreadable));
        set_toast(out, "%s cannot be read: the defaults are used, and it is not written over", name);
        return out;
    }
    char why[160];
    describe_too_large(why, sizeof why, name, too_large, largest_text_file);
    log_printf("settings file %s ignored (the defaults are used): %s", fe.settings_path, why);
    char aside[FE_PATH_MAX];
    // After a successful move settings_file_kept stays 0, so the next save may create a fresh file
    // under the usual name.
    if (move_aside(fe.settings_path, aside, sizeof aside)) {
        log_printf("settings file %s kept as %s; the settings are written anew", fe.settings_path, aside);
        set_toast(out, "%s is too large: kept as %s, the defaults are used", name, path_file_name(aside));
        return out;
    }
    // Taken at once, because the logging and formatting calls that follow may change errno.
    const int error = errno;
    fe.settings_file_kept = 1;
    log_printf("settings file %s could not be moved aside (%s), so this run writes no settings", fe.settings_path,
               std::strerror(error));
    set_toast(out, "%s cannot be moved aside: the defaults are used, and it is not written over", name);
    return out;
}

// A settings.ini the user may not write (made read-only, say) is used and kept as it stands:
// this run writes no settings over it, and says so once.
static Outcome keep_unwritable_settings() {
    Outcome out;
    char why[128];
    if (!unwritable_file(fe.settings_path, why, sizeof why)) return out;
    fe.settings_file_kept = 1;
    log_printf("settings file %s cannot be written (%s): its settings are used, and this run writes no settings "
               "over it",
               fe.settings_path, why);
    set_toast(out, "%s cannot be written (%s): settings changed now are not saved", path_file_name(fe.settings_path),
              why);
    return out;
}

Outcome read_settings() {
    Outcome out;
    uint64_t too_large = 0;
    int unreadable = 0;
    // Cleared before the load; the helpers below set it again when the file on disk must be left
    // alone.
    fe.settings_file_kept = 0;
    if (fe.ini.load(fe.settings_path, &too_large, &unreadable)) {
        FrontendSettings& s = fe.settings;
        if (const char* v = fe.ini.get("paths", "rom")) copy_text(fe.rom_path, sizeof fe.rom_path, v);
        if (const char* v = fe.ini.get("paths", "browse_dir"))
            copy_text(fe.browse_dir, sizeof fe.browse_dir, v);
        for (const SettingRow& row : setting_table::rows) read_row(row);
        fe.slot = fe.ini.get_int("ui", "slot", 1);
        for (int p = 0; p < 4; p++) {
            char key[32];
            std::snprintf(key, sizeof key, "p%d_controller", p + 1);
            s.player_controller[p] = fe.ini.get_int("input", key, s.player_controller[p]);
        }
        // An input without an id has no key to be stored under, so its binding keeps its default.
        // save_settings skips the same ones.
        for (int i = 0; i < input_row_count(); i++)
            if (fe.game->inputs[i].id) read_binding("input", fe.game->inputs[i].id, &fe.input_bindings[i]);
        for (int h = 0; h < FE_HOTKEY_COUNT; h++) read_binding("hotkeys", hotkey_rows[h].ini_key, &fe.hotkey_bindings[h]);
        for (int b = 0; b < dip_bank_count(); b++) {
            char key[16];
            std::snprintf(key, sizeof key, "dsw%d", b + 1);
            // Bank 0 is stored as dsw1. The cast keeps the low 16 bits of whatever number the file
            // holds.
            s.dip_values[b] = static_cast<uint16_t>(fe.ini.get_int("gameplay", key, s.dip_values[b]));
        }
        for (int g = 0; g < 3; g++) read_gadget(fixed_gadget_keys[g], &s.gadgets[g]);
        for (int r = 0; r < readout_count(); r++)
            if (fe.game->readouts[r].id) read_gadget(fe.game->readouts[r].id, &s.gadgets[3 + r]);
        out = keep_unwritable_settings();
    }
    else if (too_large || unreadable)
        out = keep_refused_settings(too_large, unreadable);
    // Runs whether or not a file was read, so neither the file nor a default can switch rewind on
    // where the feature is missing.
    if (!fe.features[static_cast<int>(Feature::rewind)]) fe.settings.rewind = 0;
    if (fe.slot < 1 || fe.slot > 10) fe.slot = 1;
    return out;
}

// First brings fe.ini in line with the live values, then tries the file. Each set also marks its
// entry as the program's own, so this must all happen before fit_within chooses what to leave out.
// False means the file was not written.
bool save_settings() {
    const FrontendSettings& s = fe.settings;
    // Only a ROM that loaded is remembered (load_rom_file keeps it from the root); while none is,
    // a refused one included, the one remembered before stays for the next start.
    if (fe.rom_loaded || !fe.ini.get("paths", "rom")) fe.ini.set("paths", "rom", fe.rom_loaded ? fe.rom_path : "");
    fe.ini.set("paths", "browse_dir", fe.browse_dir);
    // The file gathers each section's keys, so the slot set after the table still closes [ui].
    for (const SettingRow& row : setting_table::rows) save_row(row);
    fe.ini.set_int("ui", "slot", fe.slot);
    for (int p = 0; p < 4; p++) {
        char key[32];
        std::snprintf(key, sizeof key, "p%d_controller", p + 1);
        fe.ini.set_int("input", key, s.player_controller[p]);
    }
    for (int i = 0; i < input_row_count(); i++)
        if (fe.game->inputs[i].id) save_binding("input", fe.game->inputs[i].id, fe.input_bindings[i]);
    for (int h = 0; h < FE_HOTKEY_COUNT; h++) save_binding("hotkeys", hotkey_rows[h].ini_key, fe.hotkey_bindings[h]);
    for (int b = 0; b < dip_bank_count(); b++) {
        char key[16], value[16];
        std::snprintf(key, sizeof key, "dsw%d", b + 1);
        std::snprintf(value, sizeof value, "0x%04X", s.dip_values[b]);
        fe.ini.set("gameplay", key, value);
    }
    for (int g = 0; g < 3; g++) save_gadget(fixed_gadget_keys[g], s.gadgets[g]);
    for (int r = 0; r < readout_count(); r++)
        if (fe.game->readouts[r].id) save_gadget(fe.game->readouts[r].id, s.gadgets[3 + r]);
    // Tested after the entries are set, so fe.ini follows the live settings even when the file may
    // not be written.
    if (fe.settings_file_kept) {
        log_printf("settings not written to %s: the file there is kept as it stood at start-up", fe.settings_path);
        return false;
    }
    // The file read may have been near the most a settings file can be, and its lines are
    // written back with spaces around their "=": lines the program does not use make room.
    const int32_t left_out = fe.ini.fit_within(largest_text_file);
    if (left_out > 0)
        log_printf("settings: %d line%s the program does not use left out of %s to keep it within %llu bytes", left_out,
                   left_out == 1 ? "" : "s", fe.settings_path, static_cast<unsigned long long>(largest_text_file));
    char why[160] = "";
    // A -1 from fit_within skips the write and shares the message for settings that do not fit; 0
    // leaves the reason in why.
    const int32_t saved = left_out < 0 ? -1 : fe.ini.save(fe.settings_path, why, sizeof why);
    if (saved <= 0) {
        log_printf("could not write settings to %s (%s)", fe.settings_path,
                   saved < 0 ? "the settings do not fit in memory or in a settings file" : why);
        return false;
    }
    return true;
}

void apply_filter() {
    set_picture_filter(fe.picture, fe.settings.filter);
}

void apply_vsync() {
    if (fe.renderer) SDL_RenderSetVSync(fe.renderer, fe.settings.vsync ? 1 : 0);
}

void fitted_window_size(int display, int* width, int* height) {
    FrontendSettings& s = fe.settings;
    picture_window_size(fe.game->native_height, fe.game->display_aspect, s.window_scale, s.rotation, width, height);
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) return;
    // Lowers the stored window_scale itself, so the smaller scale is what later gets saved. A
    // 960x720 window at scale 3 on a 1280x720 desktop exceeds 720 - 80 = 640, so scale 2 is tried.
    // It stops at scale 1 even if that is still too large; without a desktop mode the size goes
    // out unchecked.
    while (s.window_scale >= 2 && (*width > desktop.w - 40 || *height > desktop.h - 80)) {
        s.window_scale--;
        picture_window_size(fe.game->native_height, fe.game->display_aspect, s.window_scale, s.rotation, width,
                            height);
    }
}

void apply_fullscreen() {
    if (!fe.window) return;
    // Read before the mode is switched, as the flags no longer tell afterwards. It decides whether
    // the remembered size is stored or used.
    const bool was_full = (SDL_GetWindowFlags(fe.window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (fe.settings.fullscreen) {
        // The size the window has, dragged or set, is the one it comes back to.
        if (!was_full) SDL_GetWindowSize(fe.window, &fe.windowed_width, &fe.windowed_height);
        SDL_SetWindowFullscreen(fe.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_SetWindowFullscreen(fe.window, 0);
    int w = fe.windowed_width, h = fe.windowed_height;
    // The remembered size is only for coming back from full screen. A window that was not full, or
    // has no size remembered, is sized from window_scale instead.
    if (!was_full || w <= 0 || h <= 0) {
        // The desktop the window is on now, which need not be the one it started on.
        int display = SDL_GetWindowDisplayIndex(fe.window);
        if (display < 0) display = 0;
        fitted_window_size(display, &w, &h);
    }
    SDL_SetWindowSize(fe.window, w, h);
}

void apply_window_size() {
    // Forgets the remembered size, so a window leaving full screen now or later takes its size
    // from the new scale instead of the old one.
    fe.windowed_width = fe.windowed_height = 0;
    apply_fullscreen();
}

void reopen_audio() {
    // Each attempt without a device would fail and log again for a change that cannot help.
    if (!audio_reopen_needed()) return;
    open_audio();
    // With the menu open, the newly opened device is paused so that it does not play until the
    // menu's closing resumes it.
    if (fe.menu_open && fe.audio_device) SDL_PauseAudioDevice(fe.audio_device, 1);
}

void reset_all_settings() {
    char rom[FE_PATH_MAX];
    // Set aside and put back, so that restoring the defaults cannot lose the path of the current
    // ROM.
    copy_text(rom, sizeof rom, fe.rom_path);
    restore_all_defaults();
    copy_text(fe.rom_path, sizeof fe.rom_path, rom);
    // Rewind is off by default: its ring goes with it, so the Extras page and the hotkey agree.
    follow_rewind_setting();
    fe.picture.colour_table_dirty = true;
    apply_filter();
    apply_vsync();
    apply_window_size();
    reopen_audio();
    // Saved last, because apply_window_size may have lowered window_scale to fit the desktop, and
    // the file should hold the scale in use.
    save_settings();
    show_toast("All settings restored");
}

void restore_default_controls() {
    set_default_input_bindings();
    set_default_hotkeys();
    // The bindings live in arrays of their own, set by the two calls above; this covers the table
    // rows of the same section. Other sections keep their values.
    restore_section_defaults("input");
    save_settings();
    show_toast("Default controls restored");
}
