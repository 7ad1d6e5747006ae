/*
 * Pins down what the profile reader accepts, the values it stores and the exact message of a
 * refusal. Most tests are tables of small texts run through a local helper that passes a string's
 * bytes and length to the reader; calls that need another length go to it directly, and the
 * byte-order mark is also tried through a real file. Messages with a line number come from reading
 * the text, those without one from range checks on the finished values. Several tests fill the
 * struct with junk first, so a value counts only if the reader wrote it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/profile.h"

namespace {

// The inner text lands in the innermost array: a count of 2 with "1" gives [[1]].
std::string nested_arrays(int count, const std::string& inner = "") {
    return std::string(count, '[') + inner + std::string(count, ']');
}

// Passes the length explicitly, so the reader does not depend on a terminator.
bool parse(GameProfile& p, const std::string& text) { return parse_profile(p, text.data(), text.size()); }

// The text is an owned string because some rows are joined at run time; the messages are literals
// and outlive the table.
struct rejected_case {
    std::string text;
    const char* message;
};

}  // namespace

TEST(FeProfileReader, RefusesWithTheFirstProblemAndItsLine) {
    const rejected_case cases[] = {
        {"", "line 1: expected an object"},
        {"  \n\n  ", "line 3: expected an object"},
        {"[]", "line 1: expected an object"},
        {"{\"title\": \"x\",}", "line 1: expected a string"},
        {"{\"title\": \"x\",\n}", "line 2: expected a string"},
        {"{title: 1}", "line 1: expected a string"},
        {"{\"title\" \"x\"}", "line 1: expected ':'"},
        {"{\"title\"", "line 1: expected ':'"},
        {"{\"title\": \"x\" \"id\": \"y\"}", "line 1: expected ',' or '}'"},
        {"{\"title\": \"x\"", "line 1: expected ',' or '}'"},
        {"{\"title\": \"abc", "line 1: unterminated string"},
        {"{\"title\": \"abc\\", "line 1: unterminated string"},
        {"{\"title\": 5}", "line 1: expected a string"},
        {"{\"players\": \"2\"}", "line 1: expected a number"},
        {"{\"players\": -}", "line 1: expected a number"},
        {"{\"display\": 1}", "line 1: expected an object"},
        {"{\"display\": {\"integer_scale\": 1}}", "line 1: expected true or false"},
        {"{\"display\": {\"integer_scale\": tru}}", "line 1: expected true or false"},
        {"{\"features\": {\"rewind\": \"no\"}}", "line 1: expected true or false"},
        {"{\"other\":", "line 1: unexpected end"},
        {"{\"other\": }", "line 1: expected a number"},
        {"{\"other\": [1 2]}", "line 1: expected ',' or a closing bracket"},
        {"{\"other\": [1,]}", "line 1: expected a number"},
        {"{\"other\": {\"a\" 1}}", "line 1: expected ':'"},
        {"{\"other\": {1: 2}}", "line 1: expected a string"},
        {"{\"other\": {\"a\": 1,}}", "line 1: expected a string"},
        {"{\"other\": [1", "line 1: expected ',' or a closing bracket"},
        // A word needs no delimiter after it: the rest is left to the object.
        {"{\"other\": truex}", "line 1: expected ',' or '}'"},
        {"{}\n\n{}", "line 3: trailing data after the profile object"},
        {"{} x", "line 1: trailing data after the profile object"},
        {"{\n\"display\": {\n\"aspect\": \"4/3\"}}", "line 3: display.aspect must look like \"4:3\""},
        {"{\"display\": {\"aspect\": \"0:3\"}}", "line 1: display.aspect must look like \"4:3\""},
        {"{\"display\": {\"aspect\": \"4:-3\"}}", "line 1: display.aspect must look like \"4:3\""},
        {"{\"display\": {\"aspect\": 5}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": -0.5}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": \"9:1\"}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": nan}}", "display.aspect is out of range"},
        {"{\"display\": {\"aspect\": 1e999}}", "display.aspect is out of range"},
        {"{\"players\": 9}", "players must be 1-8"},
        {"{\"players\": -1}", "players must be 1-8"},
        // Values checked after reading: a reading failure earlier in the text wins.
        {"{\"players\": 9, \"x\": [}", "line 1: expected a number"},
        // Integers that do not fit an int are refused rather than converted.
        {"{\"players\": 1e20}", "line 1: number is out of range"},
        {"{\"players\": -1e20}", "line 1: number is out of range"},
        {"{\"display\": {\"rotation\": inf}}", "line 1: number is out of range"},
        {"{\"display\": {\"rotation\": -infinity}}", "line 1: number is out of range"},
        {"{\"display\": {\"rotation\": nan}}", "line 1: number is out of range"},
        {"{\"display\": {\"rotation\": 1e999}}", "line 1: number is out of range"},
        {"{\"display\": {\"rotation\": 2147483648}}", "line 1: number is out of range"},
        {"{\"display\": {\"rotation\": -2147483649}}", "line 1: number is out of range"},
        {"{\"year\": 1e20}", "line 1: number is out of range"},
        {"{\"x\": " + nested_arrays(34) + "}", "line 1: nesting too deep"},
        {"{\"x\": " + nested_arrays(33, "1") + "}", "line 1: nesting too deep"},
        {"{\"display\": {\"x\": " + nested_arrays(34) + "}}", "line 1: nesting too deep"},
    };
    for (const auto& c : cases) {
        GameProfile p;
        // Makes valid nonzero beforehand, so the check for 0 below proves that a refusal clears
        // it.
        std::memset(&p, 0x5a, sizeof p);
        EXPECT_FALSE(parse(p, c.text)) << c.text;
        EXPECT_STREQ(p.message, c.message) << c.text;
        EXPECT_EQ(p.valid, 0) << c.text;
    }
}

TEST(FeProfileReader, EmptyObjectSetsTheNotGivenValues) {
    GameProfile p;
    std::memset(&p, 0x5a, sizeof p);
    // Vertical tab and form feed count as blanks here, though the JSON standard does not allow
    // them.
    ASSERT_TRUE(parse(p, " \t\r\n\v\f{ \n } \n")) << p.message;
    EXPECT_EQ(p.valid, 1);
    EXPECT_STREQ(p.id, "");
    EXPECT_STREQ(p.title, "");
    EXPECT_STREQ(p.year, "");
    EXPECT_STREQ(p.path, "");
    EXPECT_STREQ(p.message, "");
    EXPECT_EQ(p.aspect, 0.0);
    // Not given is -1 where 0 is a real value, as for rotation and the switches. For aspect and
    // players it is 0, so a text that gives 0 there reads the same as one that leaves the key out.
    EXPECT_EQ(p.rotation, -1);
    EXPECT_EQ(p.players, 0);
    EXPECT_EQ(p.integer_scale, -1);
    for (int i = 0; i < feature_count; ++i) EXPECT_EQ(p.features[i], -1) << i;
}

TEST(FeProfileReader, ReadsEveryKnownKey) {
    // Unknown keys sit at the top level, in display and in features, with values of different
    // kinds. They must be skipped whole, without disturbing the known keys after them. The year is
    // given as a string here and is kept as written, question mark included.
    const std::string text = R"({
        "id": "vorthane", "title": "Ironclash DX", "subtitle": "Second Edition",
        "manufacturer": "Veltrin", "year": "1994?", "rom_hint": "vorthane2.zip", "players": 8,
        "display": {"aspect": "16:9", "rotation": 270, "integer_scale": false, "other": {"a": [1, "b", null]}},
        "features": {"save_states": true, "rewind": false, "nvram": null, "widescreen": true, "later": 3},
        "notes": ["anything", {"goes": true}], "flag": false, "nothing": null, "n": -1.5e3
    })";
    GameProfile p;
    ASSERT_TRUE(parse(p, text)) << p.message;
    EXPECT_STREQ(p.id, "vorthane");
    EXPECT_STREQ(p.title, "Ironclash DX");
    EXPECT_STREQ(p.subtitle, "Second Edition");
    EXPECT_STREQ(p.manufacturer, "Veltrin");
    EXPECT_STREQ(p.year, "1994?");
    EXPECT_STREQ(p.rom_hint, "vorthane2.zip");
    EXPECT_EQ(p.players, 8);
    EXPECT_DOUBLE_EQ(p.aspect, 16.0 / 9.0);
    EXPECT_EQ(p.rotation, 270);
    EXPECT_EQ(p.integer_scale, 0);
    // Indexed in the order of the feature names. The null for nvram gives -1, the same as the
    // features that are not mentioned, and the unknown "later" takes no place.
    const int32_t want[feature_count] = {1, 0, -1, -1, -1, -1, -1, 1};
    for (int i = 0; i < feature_count; ++i) EXPECT_EQ(p.features[i], want[i]) << feature_name(i);
}

TEST(FeProfileReader, NumbersFollowStrtodAndTruncate) {
    struct number_case { const char* text; int32_t rotation; const char* year; };
    // Fractions are cut toward zero, so 269.99 gives 269 and -0.7 gives a year of "0" without a
    // sign. The range applies to the cut value: 2147483647.9 still fits an int, while 2147483648
    // is refused in the table of refusals. Hexadecimal works too: 0x10E is 256 + 14 = 270.
    const number_case cases[] = {
        {"{\"display\": {\"rotation\": 0x10E}, \"year\": 1994.9}", 270, "1994"},
        {"{\"display\": {\"rotation\": 269.99}, \"year\": -0.7}", 269, "0"},
        {"{\"display\": {\"rotation\": +9e1}, \"year\": -1994.9}", 90, "-1994"},
        {"{\"display\": {\"rotation\": 2147483647.9}, \"year\": 2147483647}", 2147483647, "2147483647"},
        {"{\"display\": {\"rotation\": -2147483648.9}}", -2147483647 - 1, ""},
    };
    for (const auto& c : cases) {
        GameProfile p;
        ASSERT_TRUE(parse(p, c.text)) << c.text << ": " << p.message;
        EXPECT_EQ(p.rotation, c.rotation) << c.text;
        EXPECT_STREQ(p.year, c.year) << c.text;
    }
}

TEST(FeProfileReader, AspectFormsAndLimits) {
    struct aspect_case { const char* value; double want; };
    // A string is a ratio, width divided by height, and a bare number is the aspect itself. Both
    // limits are included: 4:1 gives exactly 4.0 and passes. A plain 0 is accepted as well,
    // although a ratio with a zero in front is refused.
    const aspect_case cases[] = {
        {"\"16:9\"", 16.0 / 9.0}, {"\"4:3\"", 4.0 / 3.0}, {"\" 3: 4\"", 0.75},  // %lf skips leading spaces
        {"\"4:1\"", 4.0},         {"0", 0.0},           {"4", 4.0},
        {"1.25", 1.25},
    };
    for (const auto& c : cases) {
        GameProfile p;
        // The value is pasted in as it stands, so a row's own quotes decide whether the reader
        // sees a string or a number.
        std::string text = std::string("{\"display\": {\"aspect\": ") + c.value + "}}";
        ASSERT_TRUE(parse(p, text)) << c.value << ": " << p.message;
        EXPECT_DOUBLE_EQ(p.aspect, c.want) << c.value;
    }
}

TEST(FeProfileReader, StringEscapesAndCuts) {
    struct string_case { const char* json; const char* want; };
    const string_case cases[] = {
        {R"("a\nb\rc\td")", "a\nb\rc\td"},
        {R"("\"\\\/")", "\"\\/"},
        {R"("\b\f\q")", "bfq"},                 // unknown escapes stand for themselves
        {R"("\u0041\u007a\u007A")", "Azz"},
        {R"("\u00e9")", "?"},                    // not plain ASCII
        {R"("\u20AC!")", "?!"},
        {R"("\u004g")", "P"},                  // 'g' counts 103 - 87 = 16: 4 * 16 + 16 = 80
        {R"("\u!!!!x")", "?x"},                 // codes below zero are not ASCII either
    };
    for (const auto& c : cases) {
        GameProfile p;
        std::string text = std::string("{\"title\": ") + c.json + "}";
        ASSERT_TRUE(parse(p, text)) << c.json << ": " << p.message;
        EXPECT_STREQ(p.title, c.want) << c.json;
    }

    // Strings keep size - 1 bytes; the rest is read and dropped, and reading goes on after it.
    GameProfile p;
    std::string long_id(40, 'i');
    std::string long_title(200, 't');
    ASSERT_TRUE(parse(p, "{\"id\": \"" + long_id + "\", \"title\": \"" + long_title + "\", \"players\": 2}"));
    // The id field has room for 32 bytes and the title for 96, each including the terminator,
    // hence 31 and 95.
    EXPECT_EQ(std::string(p.id), std::string(31, 'i'));
    EXPECT_EQ(std::string(p.title), std::string(95, 't'));
    EXPECT_EQ(p.players, 2);

    // An escape cut short by the end of the text leaves the string unterminated.
    EXPECT_FALSE(parse(p, "{\"title\": \"\\u00"));
    EXPECT_STREQ(p.message, "line 1: unterminated string");
}

TEST(FeProfileReader, NestingLimitOfSkippedValues) {
    GameProfile p;
    // A value inside the innermost array is a level of its own. So 33 empty arrays and 32 arrays
    // around a number both reach the limit of 33, and one more array in either form is refused.
    EXPECT_TRUE(parse(p, "{\"x\": " + nested_arrays(33) + "}")) << p.message;
    EXPECT_TRUE(parse(p, "{\"x\": " + nested_arrays(32, "1") + "}")) << p.message;
    // Objects count like arrays.
    std::string objects;
    // Opens 32 objects. An empty object inside them is level 33 and passes; an object holding a
    // number puts that number on level 34.
    for (int i = 0; i < 32; ++i) objects += "{\"k\": ";
    EXPECT_TRUE(parse(p, "{\"x\": " + objects + "{}" + std::string(32, '}') + "}")) << p.message;
    EXPECT_FALSE(parse(p, "{\"x\": " + objects + "{\"k\": 1}" + std::string(32, '}') + "}"));
    EXPECT_STREQ(p.message, "line 1: nesting too deep");
}

// Zero is accepted and equals the value for a missing key; the refusals on both sides, -1 and 9,
// are in the table above.
TEST(FeProfileReader, PlayersBounds) {
    for (int players = 0; players <= 8; ++players) {
        GameProfile p;
        std::string text = "{\"players\": " + std::to_string(players) + "}";
        EXPECT_TRUE(parse(p, text)) << players << ": " << p.message;
        EXPECT_EQ(p.players, players);
    }
}

TEST(FeProfileReader, ReadsOnlyTheGivenLength) {
    GameProfile p;
    const char text[] = "{}trailing";
    // Two bytes cover just the braces. With a length of 3 the first letter after them is seen and
    // refused as trailing data.
    EXPECT_TRUE(parse_profile(p, text, 2)) << p.message;
    EXPECT_FALSE(parse_profile(p, text, 3));
    EXPECT_STREQ(p.message, "line 1: trailing data after the profile object");
    // A number at the very end of the given bytes stops there, whatever follows in memory.
    const char cut[] = "{\"players\": 3}";
    // The text has 14 characters, so 13 ends right after the digit and leaves out the closing
    // brace.
    EXPECT_FALSE(parse_profile(p, cut, 13));
    EXPECT_STREQ(p.message, "line 1: expected ',' or '}'");
    // A refusal does not undo what was already read, so callers must go by the result and not by
    // the fields.
    EXPECT_EQ(p.players, 3);
    // A NUL byte inside the text is a byte like any other.
    const char nul[] = "{\"title\": \"a\0b\"}";
    // sizeof minus 1 leaves out the literal's terminator but keeps the zero byte within the title.
    EXPECT_TRUE(parse_profile(p, nul, sizeof nul - 1)) << p.message;
    EXPECT_STREQ(p.title, "a");
    // A null pointer with length 0 is treated as an empty text and gets the same message.
    EXPECT_FALSE(parse_profile(p, nullptr, 0));
    EXPECT_STREQ(p.message, "line 1: expected an object");
}

TEST(FeProfileReader, FeatureNames) {
    const char* const want[] = {"save_states", "rewind", "nvram", "input_movies", "gadgets",
                                "input_display", "screenshots", "widescreen"};
    // These positions also index the features array, so a reordered name would make the tests
    // above read the wrong switch.
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(feature_name(i), want[i]);
    // An index outside the list, on either side, gives a placeholder instead of a null pointer.
    EXPECT_STREQ(feature_name(8), "?");
    EXPECT_STREQ(feature_name(-1), "?");
    EXPECT_EQ(static_cast<int>(Feature::input_movies), 3);
    EXPECT_EQ(static_cast<int>(Feature::widescreen), 7);
}

// One leading UTF-8 byte-order mark is skipped, from a file as from memory; a second one, or
// one later in the text, is not a mark but data.
TEST(FeProfileReader, SkipsOneLeadingByteOrderMark) {
    const std::string bom = "\xEF\xBB\xBF";
    GameProfile p;
    EXPECT_TRUE(parse(p, bom + "{\"title\": \"Marked\", \"players\": 2}")) << p.message;
    EXPECT_STREQ(p.title, "Marked");
    EXPECT_EQ(p.players, 2);
    EXPECT_TRUE(parse(p, bom + "\n  {}")) << p.message;
    // Only a complete mark at the very first byte is skipped. After a blank, cut to two bytes or
    // repeated, its bytes stand where the opening brace should be; after the object they are
    // trailing data.
    const rejected_case cases[] = {
        {bom, "line 1: expected an object"},
        {bom + bom + "{}", "line 1: expected an object"},
        {" " + bom + "{}", "line 1: expected an object"},
        {"\xEF\xBB{}", "line 1: expected an object"},
        {bom + "{}\n" + bom, "line 2: trailing data after the profile object"},
    };
    for (const rejected_case& c : cases) {
        EXPECT_FALSE(parse(p, c.text)) << c.message;
        EXPECT_STREQ(p.message, c.message);
    }
    // A writable array, because mkstemp replaces the X characters with the name it chose.
    char path[] = "/tmp/ic_profile_bom_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string file = bom + "{\"id\": \"vorthane\"}\n";
    ASSERT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
    // Closed before loading, since load_profile is given the path and not this descriptor.
    close(fd);
    // A failure here does not end the test, so the temporary file is still removed below.
    EXPECT_TRUE(load_profile(p, path)) << p.message;
    EXPECT_STREQ(p.id, "vorthane");
    unlink(path);
}
