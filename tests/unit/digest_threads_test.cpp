// The digests side by side: how the selected digests are grouped for the CPUs available,
// and that a block fed lane by lane on several threads, or on one when a thread cannot be
// started, gives every digest exactly what feeding them one after another gives.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "job/digest_threads.h"
#include "test_support.h"

using namespace test_support;

namespace {

constexpr uint32_t M5 = DIGEST_MD5, M4 = DIGEST_MD4, S1 = DIGEST_SHA1, E2 = DIGEST_ED2K,
                   S2 = DIGEST_SHA256;
constexpr uint32_t EVERY = M5 | M4 | S1 | S2 | E2;

std::multiset<uint32_t> lane_masks(const digest_spread& s) {
    std::multiset<uint32_t> masks;
    for (int l = 0; l < s.lanes; l++) masks.insert(s.lane[l].mask & EVERY);
    return masks;
}

}  // namespace

TEST(DigestSpread, LanesFollowTheCpus) {
    struct plan_case {
        uint32_t mask;
        int cpus;
        std::multiset<uint32_t> lanes;
        uint32_t own;  // the job's thread's lane: the slowest
    };
    const uint32_t all = M5 | M4 | S1 | E2;
    const plan_case cases[] = {
        {DIGEST_DEFAULT, 1, {all}, all},
        {DIGEST_ALL, 1, {EVERY}, EVERY},
        {M5, 8, {M5}, M5},
        // Two CPUs: the best two-way splits of the one-core times.
        {DIGEST_DEFAULT, 2, {M5 | S1, M4 | E2}, M5 | S1},
        {DIGEST_ALL, 2, {M5 | S2, M4 | S1 | E2}, M4 | S1 | E2},
        {M5 | M4 | S1, 2, {M5, M4 | S1}, M5},
        {M4 | S1, 2, {M4, S1}, M4},
        {M5 | S2, 2, {M5, S2}, M5},
        {S2 | E2, 2, {S2, E2}, E2},
        // As many CPUs as digests, or more: one lane each.
        {DIGEST_DEFAULT, 4, {M5, M4, S1, E2}, M5},
        {DIGEST_DEFAULT, 64, {M5, M4, S1, E2}, M5},
        {DIGEST_ALL, 5, {M5, M4, S1, S2, E2}, M5},
        {M5 | M4 | S1, 3, {M5, M4, S1}, M5},
        {M5 | E2, 0, {M5 | E2}, M5 | E2},
    };
    for (const plan_case& c : cases) {
        digest_spread s;
        digest_set set;
        plan_spread(&s, &set, c.mask, c.cpus);
        EXPECT_EQ(lane_masks(s), c.lanes) << c.mask << " on " << c.cpus;
        EXPECT_EQ(s.lane[0].mask & EVERY, c.own) << c.mask << " on " << c.cpus;
    }
    // Fewer CPUs than digests, more than one: as many lanes as CPUs, M5 (the slowest) alone
    // in its own, and no lane slower than the best split's (ties may fall either way).
    const struct {
        uint32_t mask;
        int cpus;
        unsigned slowest;
    } ties[] = {{DIGEST_DEFAULT, 3, 150}, {DIGEST_ALL, 3, 151}, {DIGEST_ALL, 4, 150}};
    for (const auto& t : ties) {
        digest_spread s;
        digest_set set;
        plan_spread(&s, &set, t.mask, t.cpus);
        std::multiset<uint32_t> lanes = lane_masks(s);
        EXPECT_EQ(lanes.size(), static_cast<size_t>(t.cpus)) << t.mask;
        EXPECT_EQ(lanes.count(M5), 1u) << t.mask;
        uint32_t covered = 0;
        for (uint32_t m : lanes) {
            covered += m;  // each digest in exactly one lane
            unsigned cost = 0;
            for (const digest_info& d : DIGESTS) cost += m & d.bit ? d.cost : 0;
            EXPECT_LE(cost, t.slowest) << t.mask << " on " << t.cpus;
        }
        EXPECT_EQ(covered, t.mask & EVERY);
    }
}

TEST(DigestSpread, SameDigestsAsFedOneAfterAnother) {
    // Random data across one ed2k chunk boundary, in blocks on both sides of the size from
    // which blocks are spread.
    const size_t n = 9728000 + 300001;
    std::vector<unsigned char> data(n);
    std::mt19937 rng(11);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    std::string expected[DIGEST_COUNT];
    expected[row(M5)] = ref_md5(data.data(), n);
    expected[row(M4)] = ref_md4(data.data(), n);
    expected[row(S1)] = ref_sha1(data.data(), n);
    expected[row(S2)] = ref_sha256(data.data(), n);
    expected[row(E2)] = ref_ed2k(data.data(), n);
    const size_t blocks[] = {SPREAD_MIN_BLOCK - 1, SPREAD_MIN_BLOCK, 1, 3 << 20, 4096};

    struct feed_case {
        int cpus;
        int fail_nth_digest_thread;  // 0: every thread starts
    };
    std::vector<std::pair<uint32_t, feed_case>> rows;
    for (uint32_t mask = 1; mask <= EVERY; mask++)
        for (feed_case c : {feed_case{1, 0}, feed_case{2, 0}, feed_case{3, 0}, feed_case{4, 0}})
            rows.push_back({mask, c});
    rows.push_back({DIGEST_ALL, {4, 2}});  // the second lane's thread fails on the first block
    rows.push_back({DIGEST_ALL, {2, 3}});  // on the third block

    for (auto [mask, c] : rows) {
        const int starts_before = platform_thread_starts(digest_lane_thread);
        platform_fail_thread_start_at(c.fail_nth_digest_thread, digest_lane_thread);
        digest_set set;
        digest_set_start(&set);
        digest_spread s;
        plan_spread(&s, &set, mask, c.cpus);
        size_t off = 0;
        for (int i = 0; off < n; i++) {
            const unsigned char* buf = data.data() + off;
            uint32_t len = static_cast<uint32_t>(std::min(blocks[i % 5], n - off));
            feed_block_spread(&s, buf, len);
            EXPECT_EQ(buf, nullptr);
            EXPECT_EQ(len, 0u);
            off += blocks[i % 5];
        }
        platform_fail_thread_start_at(0);
        for (int d = 0; d < DIGEST_COUNT; d++) {
            if (!(mask & DIGESTS[d].bit)) continue;
            char out[MAX_HEX_SIZE];
            EXPECT_EQ(render_digest(&set, d, out), expected[d])
                << DIGESTS[d].label << ", mask " << mask << " on " << c.cpus;
        }
        // Only the spread blocks start threads, one per lane beyond the caller's.
        int lanes = s.lanes;
        int spread_blocks = 0;
        for (size_t o = 0, i = 0; o < n; o += blocks[i % 5], i++)
            spread_blocks += std::min(blocks[i % 5], n - o) >= SPREAD_MIN_BLOCK;
        EXPECT_EQ(platform_thread_starts(digest_lane_thread) - starts_before,
                  (lanes - 1) * spread_blocks - (c.fail_nth_digest_thread ? 1 : 0))
            << "mask " << mask << " on " << c.cpus;
    }
}
