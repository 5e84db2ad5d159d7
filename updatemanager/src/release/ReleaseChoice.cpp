/*
 * Picks the build for one install from its arguments alone, so equal inputs give equal answers.
 * ChooseRelease tries the named channel, then the candidate, then the stable release, passing over
 * a revoked one. The candidate also needs the install's hashed bucket to lie below the share its
 * schedule gives for the clamped time. The chosen build is a pointer into the product passed in,
 * so the product must outlive the choice.
 */
#include "release/ReleaseChoice.h"

#include "Sha256.h"
#include "Version.h"

#include <algorithm>

namespace Korvane::UpdateManager {

namespace {

// Whether the install takes the candidate at the asker's time.
bool TakesCandidate(const ReleaseCandidate& candidate, const ReleaseTimes& times, const ReleaseAsker& asker) {
    if (candidate.rollout.halted || !times.issued || !asker.install_id) {
        return false;
    }
    // A clock behind the issue time counts as hour 0. The inner max below does the same for an
    // expiry earlier than the issue time, so the hours are never negative.
    std::time_t now = std::max(asker.now, *times.issued);
    if (times.expires) {
        now = std::min(now, std::max(*times.expires, *times.issued));
    }
    const double hours = static_cast<double>(now - *times.issued) / 3600.0;
    return RolloutBucket(*asker.install_id, candidate.rollout.salt) < RolloutShare(candidate.rollout.schedule, hours);
}

}  // namespace

std::uint32_t RolloutBucket(const InstallId& id, const std::string& salt) {
    const std::string digest = Sha256Hex(std::string(id.begin(), id.end()) + salt);
    if (digest.size() < 8) {
        return kRolloutBasisPoints;  // in no rollout's share
    }
    // Eight hex digits fit in 32 bits: "0001e240" is 123456, which gives bucket 3456.
    return static_cast<std::uint32_t>(std::stoul(digest.substr(0, 8), nullptr, 16) % kRolloutBasisPoints);
}

double RolloutShare(const std::vector<RolloutStep>& schedule, double hours) {
    if (schedule.empty() || hours < schedule.front().hours) {
        return 0.0;
    }
    for (std::size_t i = 1; i < schedule.size(); ++i) {
        const RolloutStep& before = schedule[i - 1];
        const RolloutStep& after = schedule[i];
        if (hours < after.hours) {
            // Steps (0 h, 100) and (24 h, 1000) at 6 hours give 100 + 0.25 * 900 = 325.
            // ReadReleaseProduct accepts only increasing hours, so the divisor is not zero.
            const double part = (hours - before.hours) / (double(after.hours) - double(before.hours));
            return before.basis_points + part * (double(after.basis_points) - double(before.basis_points));
        }
    }
    return schedule.back().basis_points;
}

bool IsRevoked(const ReleaseProduct& product, const std::string& version) {
    const std::uint64_t packed = PackVersion(version);
    return std::any_of(product.revoked.begin(), product.revoked.end(), [&](const std::string& revoked) {
        // A version that packs to 0 matches only by its exact text; otherwise any two such
        // versions would count as equal.
        return revoked == version || (packed != 0 && PackVersion(revoked) == packed);
    });
}

ReleaseChoice ChooseRelease(const ReleaseProduct& product, const ReleaseTimes& times, const ReleaseAsker& asker) {
    ReleaseChoice choice;
    const auto channel = std::find_if(product.channels.begin(), product.channels.end(),
                                      [&](const ReleaseChannel& named) { return named.name == asker.channel; });
    if (!asker.channel.empty() && channel != product.channels.end() && !IsRevoked(product, channel->version)) {
        choice.track = ReleaseTrack::Channel;
        choice.build = &*channel;
    } else if (product.candidate && !IsRevoked(product, product.candidate->version) &&
               TakesCandidate(*product.candidate, times, asker)) {
        choice.track = ReleaseTrack::Candidate;
        choice.build = &*product.candidate;
    } else if (!IsRevoked(product, product.version)) {
        choice.build = &product;
    }
    // With 2.1 installed and revoked, an offered 2.0 sets this, while 2.2 is an ordinary update
    // and leaves it false.
    choice.replaces_revoked = choice.build != nullptr && IsRevoked(product, asker.installed_version) &&
                              PackVersion(choice.build->version) <= PackVersion(asker.installed_version) &&
                              PackVersion(choice.build->version) != 0;
    return choice;
}

}  // namespace Korvane::UpdateManager
