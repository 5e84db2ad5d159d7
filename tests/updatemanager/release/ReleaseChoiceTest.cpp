// Which build an install takes: a simulated fleet against rollout schedules, and the
// choice among stable, candidate and channel builds with halts and revoked versions.
#include "release/ReleaseChoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace Korvane::UpdateManager;

constexpr std::time_t kIssued = 1799884800;  // 2027-01-14T00:00:00Z
constexpr std::time_t kHour = 3600;

// `count` install ids, the same for every run.
std::vector<InstallId> Fleet(std::size_t count) {
    // The seed is fixed and the C++ standard defines this generator's output exactly, so the ids
    // are the same on every platform. A standard distribution object would not promise that, which
    // is why bytes are cut straight from the draws.
    std::mt19937_64 random(20261216);
    std::vector<InstallId> ids(count);
    for (InstallId& id : ids) {
        for (std::uint8_t& byte : id) {
            byte = static_cast<std::uint8_t>(random());
        }
    }
    return ids;
}

// Stable is 2.0 and the candidate 2.1, so the version or track chosen tells which build won.
ReleaseProduct Product(const std::vector<RolloutStep>& schedule, const std::string& salt = "first") {
    ReleaseProduct product;
    product.product_sku = "app";
    product.version = "2.0";
    product.permalink = "https://h/2.0/Setup.exe";
    ReleaseCandidate candidate;
    candidate.version = "2.1";
    candidate.permalink = "https://h/2.1/Setup.exe";
    candidate.rollout = Rollout{salt, schedule, false};
    product.candidate = candidate;
    return product;
}

// Asks for an install that names no channel and already has 2.0. The document counts as issued at
// kIssued, so now - kIssued is the age of the rollout.
ReleaseTrack Track(const ReleaseProduct& product, const InstallId& id, std::time_t now,
                   std::optional<std::time_t> expires = std::nullopt) {
    return ChooseRelease(product, ReleaseTimes{kIssued, expires}, ReleaseAsker{id, now, "", "2.0"}).track;
}

// 100,000 installs: at each of ten times the share that takes the candidate is within
// 0.3 percentage points of the schedule, and asking again gives the same answers.
TEST(ReleaseChoiceTest, AFleetFollowsTheSchedule) {
    const std::vector<InstallId> fleet = Fleet(100000);
    // Each step pairs hours since issue with basis points, and the share moves in a straight line
    // between steps. Six hours is a quarter of the way from 100 to 1000, so 100 + 0.25 * 900 =
    // 325, or 3.25 percent. After the last step the share stays where it is.
    const ReleaseProduct product = Product({{0, 100}, {24, 1000}, {72, 5000}, {120, 10000}});
    const struct {
        double hours;
        double percent;
    } times[] = {{0, 1},      {6, 3.25},  {12, 5.5},  {24, 10},    {36, 20},
                 {48, 30},    {72, 50},   {96, 75},   {108, 87.5}, {500, 100}};
    for (const auto& at : times) {
        const std::time_t now = kIssued + static_cast<std::time_t>(at.hours * kHour);
        std::size_t taken = 0;
        for (const InstallId& id : fleet) {
            const ReleaseTrack track = Track(product, id, now);
            taken += track == ReleaseTrack::Candidate ? 1 : 0;
            // ASSERT stops at the first install whose answer changes, where EXPECT could print a
            // failure for each of 100,000.
            ASSERT_EQ(Track(product, id, now), track);
        }
        // At 50 percent the standard deviation for 100,000 random installs is about 0.16 points,
        // so 0.3 is less than two of them. The fixed fleet keeps this steady; another seed could
        // miss the margin by chance alone.
        EXPECT_NEAR(100.0 * taken / fleet.size(), at.percent, 0.3) << at.hours << " hours";
        EXPECT_NEAR(RolloutShare(product.candidate->rollout.schedule, at.hours), at.percent * 100, 1e-9);
    }
}

// Buckets under two salts are unrelated: who went first once says nothing of the next
// time.
TEST(ReleaseChoiceTest, SaltsGiveIndependentOrders) {
    const std::vector<InstallId> fleet = Fleet(100000);
    double sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
    for (const InstallId& id : fleet) {
        const double x = RolloutBucket(id, "2.1 first");
        const double y = RolloutBucket(id, "2.1 second");
        ASSERT_LT(x, kRolloutBasisPoints);
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumYY += y * y;
        sumXY += x * y;
    }
    const double n = static_cast<double>(fleet.size());
    // Pearson's correlation from the running sums. For unrelated values its standard deviation is
    // about 1 / sqrt(100000) = 0.003, so 0.02 leaves ample room, while the same order under both
    // salts would give 1.
    const double correlation =
        (n * sumXY - sumX * sumY) / std::sqrt((n * sumXX - sumX * sumX) * (n * sumYY - sumY * sumY));
    EXPECT_LT(std::abs(correlation), 0.02);
}

TEST(ReleaseChoiceTest, ScheduleValuesBetweenAndBeyondItsSteps) {
    // A later step may lower the share: 15 hours is halfway from 2000 to 1000, which gives 1500.
    // Before the first step the share is 0 and does not climb towards it, so it jumps from 0 at
    // 9.99 hours to 2000 at 10.
    const std::vector<RolloutStep> late = {{10, 2000}, {20, 1000}};
    const std::pair<double, double> cases[] = {{0, 0}, {9.99, 0}, {10, 2000}, {15, 1500}, {20, 1000}, {1e6, 1000}};
    for (const auto& [hours, share] : cases) {
        EXPECT_NEAR(RolloutShare(late, hours), share, 1e-9) << hours;
    }
    EXPECT_EQ(RolloutShare({}, 5), 0.0);
}

// The build one install gets, by what the document offers and what the install says.
TEST(ReleaseChoiceTest, ChannelCandidateOrStable) {
    const InstallId id{};
    // The schedules in this test hold only shares of 0 or 10000, so no result depends on the
    // bucket the id falls in.
    const ReleaseProduct everyone = Product({{0, 10000}});
    ReleaseProduct halted = everyone;
    halted.candidate->rollout.halted = true;
    ReleaseProduct later = Product({{48, 10000}});
    ReleaseProduct channels = Product({{0, 0}});
    ReleaseChannel beta;
    beta.name = "beta";
    beta.version = "3.0";
    channels.channels = {beta};
    ReleaseProduct revokedCandidate = everyone;
    revokedCandidate.revoked = {"2.1"};
    ReleaseProduct revokedBeta = channels;
    revokedBeta.revoked = {"3.0"};
    ReleaseProduct revokedStable = Product({{0, 0}});
    revokedStable.revoked = {"2.0"};
    ReleaseProduct revokedInstalled = Product({{0, 0}});
    // The install that reports 2.1 must match this entry, so a trailing .0 makes no difference
    // when versions are compared.
    revokedInstalled.revoked = {"2.1.0"};

    // The rows hold references, so the products have to be the named objects above. In the expiry
    // row the first step is at 48 hours and the expiry at 24; although 99 hours have passed, time
    // counts as 24 and the candidate is not yet due. A clock before the issue time still gets a
    // step that lies at hour 0.
    const struct {
        const char* name;
        const ReleaseProduct& product;
        ReleaseTimes times;
        ReleaseAsker asker;
        const char* version;  // of the build chosen; "" for none
        bool replacesRevoked;
    } cases[] = {
        {"every install takes the candidate", everyone, {kIssued, {}}, {id, kIssued, "", "2.0"}, "2.1", false},
        {"halted", halted, {kIssued, {}}, {id, kIssued, "", "2.0"}, "2.0", false},
        {"no install id", everyone, {kIssued, {}}, {std::nullopt, kIssued, "", "2.0"}, "2.0", false},
        {"no issued time", everyone, {{}, {}}, {id, kIssued, "", "2.0"}, "2.0", false},
        {"before the first step", later, {kIssued, {}}, {id, kIssued + 47 * kHour, "", ""}, "2.0", false},
        {"at the first step", later, {kIssued, {}}, {id, kIssued + 48 * kHour, "", ""}, "2.1", false},
        {"a clock behind the issue time", everyone, {kIssued, {}}, {id, 0, "", ""}, "2.1", false},
        {"now held at the expiry", later, {kIssued, kIssued + 24 * kHour}, {id, kIssued + 99 * kHour, "", ""}, "2.0",
         false},
        {"the channel asked for", channels, {kIssued, {}}, {id, kIssued, "beta", ""}, "3.0", false},
        {"a channel the product lacks", channels, {kIssued, {}}, {id, kIssued, "alpha", ""}, "2.0", false},
        {"revoked candidate", revokedCandidate, {kIssued, {}}, {id, kIssued, "", ""}, "2.0", false},
        {"revoked channel", revokedBeta, {kIssued, {}}, {id, kIssued, "beta", ""}, "2.0", false},
        {"revoked stable", revokedStable, {kIssued, {}}, {id, kIssued, "", ""}, "", false},
        {"installed version revoked", revokedInstalled, {kIssued, {}}, {id, kIssued, "", "2.1"}, "2.0", true},
        {"installed version not revoked", channels, {kIssued, {}}, {id, kIssued, "", "2.1"}, "2.0", false},
        {"revoked, the same version offered", revokedInstalled, {kIssued, {}}, {id, kIssued, "", "2.0"}, "2.0",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReleaseChoice choice = ChooseRelease(c.product, c.times, c.asker);
        // No build compares as an empty version, which is what a revoked stable build with nobody
        // in the rollout must give.
        EXPECT_EQ(choice.build ? choice.build->version : "", c.version);
        EXPECT_EQ(choice.replaces_revoked, c.replacesRevoked);
    }
}

}  // namespace
