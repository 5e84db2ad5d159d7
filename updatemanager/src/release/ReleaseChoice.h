#pragma once

#include "release/ReleaseDocument.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// Which build of a product a client installs: decided by the client alone, from the
// signed document, the time and an install id that never leaves the machine, so that
// a static server can roll a release out to part of its users.

// 128 random bits that name one installation of the updater.
using InstallId = std::array<std::uint8_t, 16>;

// The install's place in a rollout salted by `salt`: the first 32 bits (big-endian) of
// SHA-256(id ‖ salt) modulo kRolloutBasisPoints, so from 0 to 9999. A new salt gives a
// new, independent order.
std::uint32_t RolloutBucket(const InstallId& id, const std::string& salt);

// The basis points of installs that take the candidate `hours` after the document was
// issued: 0 before the first step, the last step's value from the last step on, and
// between two steps the straight line from one to the other.
double RolloutShare(const std::vector<RolloutStep>& schedule, double hours);

// What is known about the asking install when a build is chosen.
struct ReleaseAsker {
    std::optional<InstallId> install_id;  // none: the install never takes a candidate
    std::time_t now = 0;
    std::string channel;  // "" when none is asked for
    // The version installed now: the highest of what the product says and what this
    // updater installed.
    std::string installed_version;
};

// The span of time a document speaks for: "issued" and "expires" (nothing when absent
// or not a time).
struct ReleaseTimes {
    std::optional<std::time_t> issued;
    std::optional<std::time_t> expires;
};

enum class ReleaseTrack { Stable, Candidate, Channel };

// The build chosen for an install.
struct ReleaseChoice {
    ReleaseTrack track = ReleaseTrack::Stable;
    // The build offered; null when every build the product offers is revoked.
    const ReleaseBuild* build = nullptr;
    // The installed version is revoked and `build` is not newer: it is offered in its
    // place, the one case where an older build is installed.
    bool replaces_revoked = false;
};

// Whether `version` is one of the product's "revoked" versions (compared as versions).
bool IsRevoked(const ReleaseProduct& product, const std::string& version);

// The build of `product` for `asker`: the channel the asker names, when the product has
// it; else the candidate, when it is not halted and the install's bucket lies below the
// rollout's share at the present time (now held within [issued, expires]; never without
// an issued time or an install id); else the stable release. A revoked build is never
// offered: a revoked channel or candidate gives way to the stable release, a revoked
// stable release leaves nothing.
ReleaseChoice ChooseRelease(const ReleaseProduct& product, const ReleaseTimes& times, const ReleaseAsker& asker);

}  // namespace Korvane::UpdateManager
