// Line grouping and the per-group decision: layer order, hiding, sprite masks, blend groups.
// The layer records and line tables are filled by hand for the lines looked at.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/video_rig.h"

namespace {

struct plan_rig : video_rig {
    static constexpr uint32_t line_no = 80;
    plan_rig() {
        start();
        video.sprite_groups_used = 0;
    }
    // Layer k on line_no: mode byte and control word (priority in the low nibble).
    void layer(uint32_t k, uint8_t mode, uint16_t control) {
        video.line_records[k].mode[line_no] = mode;
        video.line_records[k].control[line_no] = control;
    }
    void lines(uint16_t blend_word, uint16_t sprite_priority, uint16_t sprite_blend) {
        video.line_controls->blend_word[line_no] = blend_word;
        video.line_controls->sprite_priority[line_no] = sprite_priority;
        video.line_controls->sprite_blend[line_no] = sprite_blend;
    }
    pell_video::line_group_plan plan() { return video.plan_line_group(line_no); }
    // Drawn layers front to back.
    static std::vector<int> order(const pell_video::line_group_plan& p) {
        std::vector<int> v;
        for (int s = p.first_slot; s < 5; ++s) v.push_back(p.keys[s] & 7);
        return v;
    }
};

}  // namespace

TEST(VideoFrameGroups, UniformLinesFormOneGroup) {
    video_rig rig;
    rig.start();
    uint8_t taken[256] = {};
    int32_t list[233];
    EXPECT_EQ(rig.video.gather_line_group(24, 256, taken, list), -1);
    for (int i = 0; i < 232; ++i) ASSERT_EQ(list[i], 24 + i);
    EXPECT_EQ(list[232], -1);
}

TEST(VideoFrameGroups, EqualLinesAnywhereJoinTheGroup) {
    video_rig rig;
    rig.start();
    // Lines 40-49 and 100-109 share a blend word; line 60 differs in one mode byte only.
    for (int u = 40; u < 50; ++u) rig.video.line_controls->blend_word[u] = 0x1234;
    for (int u = 100; u < 110; ++u) rig.video.line_controls->blend_word[u] = 0x1234;
    rig.video.line_records[3].mode[60] = 1;
    uint8_t taken[256] = {};
    int32_t list[233];
    EXPECT_EQ(rig.video.gather_line_group(24, 256, taken, list), 40);
    std::vector<int32_t> first;
    for (int i = 0; list[i] >= 0; ++i) first.push_back(list[i]);
    EXPECT_EQ(first.size(), 232u - 21u);
    EXPECT_TRUE(std::find(first.begin(), first.end(), 60) == first.end());
    EXPECT_EQ(rig.video.gather_line_group(40, 256, taken, list), 60);
    std::vector<int32_t> second;
    for (int i = 0; list[i] >= 0; ++i) second.push_back(list[i]);
    ASSERT_EQ(second.size(), 20u);
    EXPECT_EQ(second[9], 49);
    EXPECT_EQ(second[10], 100);
    EXPECT_EQ(rig.video.gather_line_group(60, 256, taken, list), -1);
    EXPECT_EQ(list[0], 60);
    EXPECT_EQ(list[1], -1);
}

TEST(VideoFramePriority, OrderByPriorityThenLayerNumber) {
    struct order_case { uint16_t p[5]; std::vector<int> want; };
    const order_case cases[] = {
        {{0, 0, 0, 0, 0}, {4, 3, 2, 1, 0}},   // equal nibbles: the higher layer in front
        {{3, 1, 2, 0, 0}, {0, 2, 1, 4, 3}},
        {{5, 5, 9, 5, 1}, {2, 3, 1, 0, 4}},
    };
    for (const auto& c : cases) {
        plan_rig rig;
        for (uint32_t k = 0; k < 5; ++k) rig.layer(k, 1, static_cast<uint16_t>(0x2000 | c.p[k]));
        rig.lines(0, 0, 0xFF);
        const auto p = rig.plan();
        EXPECT_EQ(p.first_slot, 0);
        EXPECT_EQ(plan_rig::order(p), c.want) << c.p[0] << c.p[1] << c.p[2] << c.p[3] << c.p[4];
    }
}

TEST(VideoFramePriority, OpaqueLayerHidesLowerKeys) {
    plan_rig rig;
    // Layer 2 (priority 3) is opaque edge to edge: layer 1 at the same nibble but lower number
    // and layer 0 below it are hidden; layer 4 (priority 3, higher number) and 3 (5) stay.
    rig.layer(0, 1, 0x2001);
    rig.layer(1, 1, 0x2003);
    rig.layer(2, 0x81, 0x2003);
    rig.layer(3, 1, 0x2005);
    rig.layer(4, 0, 0x2007);   // off
    rig.lines(0, 0, 0xFF);
    const auto p = rig.plan();
    EXPECT_EQ(p.first_slot, 3);
    EXPECT_EQ(plan_rig::order(p), (std::vector<int>{3, 2}));
}

TEST(VideoFramePriority, SpriteMasksAreStrict) {
    plan_rig rig;
    rig.video.sprite_groups_used = 0x0F;
    rig.layer(0, 1, 0x2002);
    rig.layer(1, 1, 0x2004);
    rig.layer(2, 0, 0x2000);
    rig.layer(3, 0, 0x2000);
    rig.layer(4, 0, 0x2000);
    // Groups 0-3 at priorities 0, 4, 5, 3: behind all, behind layer 1 (equal), front, between.
    rig.lines(0, 0x3540, 0xFF);
    const auto p = rig.plan();
    ASSERT_EQ(p.first_slot, 3);
    ASSERT_EQ(plan_rig::order(p), (std::vector<int>{1, 0}));
    EXPECT_EQ(p.masks[3], 0x04);
    EXPECT_EQ(p.masks[4], 0x0A);
    EXPECT_EQ(p.masks[5], 0x01);
    EXPECT_EQ(p.masks[0] | p.masks[1] | p.masks[2], 0);
}

TEST(VideoFrameBlend, FastPathLeavesLevelsAlone) {
    plan_rig rig;
    rig.video.sprite_groups_used = 0x0F;
    for (uint32_t k = 0; k < 5; ++k) rig.layer(k, 1, 0x2000);
    rig.lines(0x1234, 0, 0x00FF);
    rig.plan();
    EXPECT_EQ(rig.video.last_blend_word, 0xFFFF);
    for (uint32_t g : {1, 2, 4, 8}) EXPECT_EQ(rig.video.sprite_blend_group[g], pell_video::no_blend_group);
    for (int s = 0; s < 5; ++s) EXPECT_EQ(rig.video.layer_blend_group[s], 0);
    // The same line with one sprite group blending takes the full path.
    rig.lines(0x1234, 0x1111, 0x00FD);
    rig.plan();
    EXPECT_EQ(rig.video.last_blend_word, 0x1234);
    EXPECT_EQ(rig.video.sprite_blend_group[1], 2);
    for (int s = 0; s < 5; ++s) EXPECT_EQ(rig.video.layer_blend_group[s], 1) << "slot " << s;
}

// Pair settings as blend words: a0/a3 from bits 8-11, a1/a2 from 0-3, a4/a7 from 12-15, a5/a6 from 4-7.
TEST(VideoFrameBlend, ModeSimplification) {
    struct mode_case { uint8_t mode; uint16_t blend_word; uint8_t want_m; const char* what; };
    // A is (a0, a1), B (a4, a5), C (a2, a3), D (a6, a7).
    const mode_case cases[] = {
        {0x12, 0x0F00, 0, "m2 cats1: A hides"},
        {0x12, 0x000F, 1, "m2 cats1: A plain"},
        {0x12, 0x0800, 2, "m2 cats1: A blends"},
        {0x22, 0xF000, 0, "m2 cats2: B hides"},
        {0x22, 0x08F0, 2, "m2 cats2: B plain, A not"},
        {0x22, 0x00FF, 1, "m2 cats2: A and B plain"},
        {0x32, 0x0F00, 2, "m2 cats3: only A hides"},
        {0x32, 0xFF00, 0, "m2 cats3: A and B hide"},
        {0x32, 0x00FF, 1, "m2 cats3: A and B plain"},
        {0x13, 0x000F, 0, "m3 cats1: C hides"},
        {0x13, 0x0F00, 1, "m3 cats1: C plain"},
        {0x13, 0x0800, 3, "m3 cats1: C blends"},
        {0x23, 0x00F0, 0, "m3 cats2: D hides"},
        {0x23, 0xF000, 3, "m3 cats2: D plain, C not"},
        {0x23, 0xFF00, 1, "m3 cats2: C and D plain"},
        {0x33, 0x00FF, 0, "m3 cats3: C and D hide"},
        {0x33, 0x000F, 3, "m3 cats3: only C hides"},
        {0x33, 0xFF00, 1, "m3 cats3: C and D plain"},
    };
    for (const auto& c : cases) {
        plan_rig rig;
        rig.layer(0, c.mode, 0x2001);
        for (uint32_t k = 1; k < 5; ++k) rig.layer(k, 0, 0);
        rig.lines(c.blend_word, 0, 0xFF);
        const auto p = rig.plan();
        if (c.want_m == 0) {
            EXPECT_EQ(p.first_slot, 5) << c.what;
            continue;
        }
        ASSERT_EQ(p.first_slot, 4) << c.what;
        const uint8_t cats = (c.mode >> 4) & 3;
        const uint8_t want_group = c.want_m == 1 ? 0 : static_cast<uint8_t>(2 * cats - 2 + c.want_m);
        EXPECT_EQ(rig.video.layer_blend_group[4], want_group) << c.what;
    }
}

TEST(VideoFrameBlend, FlatteningWhenPairAIsFull) {
    plan_rig rig;
    rig.video.sprite_groups_used = 0x01;
    // Blend word 0x0008: a0 255, a1 224 (pair A neither hides nor is plain), B full.
    rig.layer(0, 0x12, 0x2002);
    rig.layer(1, 1, 0x2001);
    for (uint32_t k = 2; k < 5; ++k) rig.layer(k, 0, 0);
    rig.lines(0x0008, 0x0003, 0x0001);
    rig.plan();
    EXPECT_EQ(rig.video.sprite_blend_group[1], pell_video::no_blend_group);
    EXPECT_EQ(rig.video.layer_blend_group[3], 0);
    EXPECT_EQ(rig.video.layer_blend_group[4], 0);
    // With a0 below 255 nothing is flattened.
    rig.lines(0x0808, 0x0003, 0x0001);
    rig.plan();
    EXPECT_EQ(rig.video.sprite_blend_group[1], 2);
    EXPECT_EQ(rig.video.layer_blend_group[3], 2);
    EXPECT_EQ(rig.video.layer_blend_group[4], 1);
}

TEST(VideoFrameBlend, BlendGroupsAndTheChain) {
    plan_rig rig;
    rig.video.sprite_groups_used = 0x02;
    // Front to back: layer 4 opaque, layer 3 pair C/D by category, layer 2 opaque,
    // layer 1 opaque with a blending sprite group in front of it... and layer 0 opaque.
    rig.layer(4, 1, 0x2009);
    rig.layer(3, 0x33, 0x2008);
    rig.layer(2, 1, 0x2007);
    rig.layer(1, 1, 0x2003);
    rig.layer(0, 1, 0x2001);
    rig.lines(0x8888, 0x0050, 0x0104);
    const auto p = rig.plan();
    ASSERT_EQ(plan_rig::order(p), (std::vector<int>{4, 3, 2, 1, 0}));
    const uint8_t want[5] = {0, 7, 1, 1, 1};
    for (int s = 0; s < 5; ++s) EXPECT_EQ(rig.video.layer_blend_group[s], want[s]) << "slot " << s;
    EXPECT_EQ(p.masks[3], 0x02);
    EXPECT_EQ(rig.video.sprite_blend_group[2], 2);

    // Without the layer pair the chain starts at the slot behind the blending sprite group.
    rig.layer(3, 1, 0x2008);
    rig.plan();
    const uint8_t want2[5] = {0, 0, 0, 1, 1};
    for (int s = 0; s < 5; ++s) EXPECT_EQ(rig.video.layer_blend_group[s], want2[s]) << "slot " << s;
}

TEST(VideoFrameBlend, HiddenSpriteGroupIsGoneForTheFrame) {
    plan_rig rig;
    rig.video.sprite_groups_used = 0x03;
    for (uint32_t k = 0; k < 5; ++k) rig.layer(k, 1, 0x2001);
    // Sprite blend word 0x0001 with a0 = 0, a1 = 255: group 0 blends through a hidden pair.
    rig.lines(0x0F00, 0x0022, 0x0001);
    auto p = rig.plan();
    EXPECT_EQ(rig.video.sprite_groups_used, 0x02);
    EXPECT_EQ(p.masks[0], 0x02);
    // A later group with a plain sprite blend word still has no group 0.
    rig.lines(0x0000, 0x0022, 0x0000);
    p = rig.plan();
    EXPECT_EQ(p.masks[0], 0x02);
    EXPECT_EQ(rig.video.sprite_groups_used, 0x02);
}
