// updater-publish: publishes a release into a static resources tree, signs it, re-signs
// a tree, prints the public key of a signing key, and reads outcome reports back from
// access logs.
#include "AccessLogStats.h"
#include "Publisher.h"

#include <cstdint>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: updater-publish --out DIR --base-url URL --sku SKU --version VERSION --installer FILE\n"
    "                       [--type soft] [--platform windows] [--name NAME] [--release-notes FILE.html]\n"
    "                       [--product-page URL] [--platform-min X.Y[.SP]] [--platform-max X.Y[.SP]]\n"
    "                       [--component KIND=FILE ...] [--force] [--deltas N]\n"
    "                       [--installer-kind inno|nsis|msi | --installer-kind custom --silent-args ARGS]\n"
    "                       [--rollout HOURS:BASIS_POINTS,... | --channel NAME] [--revoke VERSION ...]\n"
    "                       [--report URL|off [--report-sample BASIS_POINTS]]\n"
    "                       [--sign-key KEY.pem ... [--expires-days N] | --unsigned]\n"
    "       updater-publish --out DIR --sku SKU [--type soft] [--platform windows]\n"
    "                       [--halt] [--rollout HOURS:BASIS_POINTS,...] [--revoke VERSION ...]\n"
    "                       [--report URL|off [--report-sample BASIS_POINTS]]\n"
    "                       [--sign-key KEY.pem ... [--expires-days N] | --unsigned]\n"
    "       updater-publish --resign --out DIR --sign-key KEY.pem [--sign-key KEY.pem ...]\n"
    "                       [--trusted-key BASE64 ...] [--expires-days N]\n"
    "       updater-publish --public-key KEY.pem\n"
    "       updater-publish stats [--sku SKU] [--candidate VERSION --against VERSION [--margin POINTS]\n"
    "                       [--min-count N]] [--json] LOG...\n"
    "       updater-publish --help\n";

// What --help adds to the usage.
constexpr const char* kOptions =
    "\n"
    "  --force               publish VERSION although it does not order after the published version,\n"
    "                        for example to republish the same version's files. Clients that accepted\n"
    "                        a newer version refuse it: to step back to an older release, publish its\n"
    "                        installer under a new, higher version instead.\n"
    "  --deltas N            make a patch from the installer of each of the N newest versions published\n"
    "                        before (0 to 16; default 3), and from each component of the same kind,\n"
    "                        kept when at most half the compressed file; clients that kept one of\n"
    "                        those files fetch the patch instead\n"
    "  --installer-kind K    how clients run the installer without asking anything: inno (the default,\n"
    "                        /VERYSILENT /NORESTART), nsis (/S), msi (msiexec /i FILE /qn /norestart)\n"
    "                        or custom\n"
    "  --silent-args ARGS    with --installer-kind custom: the installer's arguments for a silent run,\n"
    "                        one text of at most 1024 bytes without control characters\n"
    "  --rollout SCHEDULE    publish VERSION as the candidate, taken by the share of installs that the\n"
    "                        schedule gives at each time: HOURS:BASIS_POINTS pairs, hours since the\n"
    "                        document was issued, 100 basis points = 1 % (0:100,24:1000,72:5000,120:10000);\n"
    "                        the stable release stays for everyone else. Without --version: give the\n"
    "                        published candidate this schedule from now on (same installs first)\n"
    "  --channel NAME        publish VERSION as the release of channel NAME, which installs started\n"
    "                        with --affinity NAME take\n"
    "  --halt                without --version: halt the published candidate; installs that took it\n"
    "                        keep it, the others stay on the stable release\n"
    "  --revoke VERSION      never offer VERSION again; installs that have it are offered the stable\n"
    "                        release even when it is older (repeatable)\n"
    "  --report URL          updaters send one GET to URL at the end of each run, saying how it ended\n"
    "                        (http:// or https://; off stops the reports; kept until changed)\n"
    "  --report-sample BP    only this share of installs report, in basis points (default 10000: all)\n"
    "  --sign-key KEY.pem    sign the documents with this Ed25519 private key (repeatable)\n"
    "  --expires-days N      signed documents expire N days from now (1 to 3650; default 30)\n"
    "  --unsigned            publish without --sign-key also into a tree whose documents are signed\n"
    "                        (clients built with trusted keys refuse the release)\n"
    "  --resign              renew the expiry and signature of every published latest whose signature\n"
    "                        verifies under a --sign-key or --trusted-key and whose files are intact\n"
    "  --trusted-key BASE64  with --resign: also accept signatures by this public key, as --public-key\n"
    "                        prints it (repeatable)\n"
    "  --public-key KEY.pem  print the UPDATER_TRUSTED_KEYS entry of the key\n"
    "\n"
    "stats reads the outcome reports in access logs (nginx or Apache, common or combined format,\n"
    "plain or gzip) and prints per SKU, channel and version the attempts, installs, failures by\n"
    "outcome, median and 95th-percentile duration and the share of deltas:\n"
    "  --sku SKU             only the reports about SKU\n"
    "  --candidate VERSION   compare the failure rate of VERSION with that of --against VERSION; exit 1\n"
    "                        when it is higher by more than the margin, beyond chance, and both have\n"
    "                        at least --min-count attempts\n"
    "  --margin POINTS       percentage points (default 2)\n"
    "  --min-count N         attempts each version needs to be judged (default 500)\n"
    "  --json                one JSON object instead of the table\n";

int Fail(const std::string& message) {
    std::cerr << "updater-publish: " << message << '\n';
    return 2;
}

// The number `text` writes in decimal digits (at most five); -1 for anything else.
int DecimalCount(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoi(text);
}

// The number `text` writes as digits with at most two decimals ("2", "0.5"), from 0 to
// 100; nothing for anything else.
std::optional<double> Points(const std::string& text) {
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string part = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 3 || whole.find_first_not_of("0123456789") != std::string::npos ||
        (dot != std::string::npos && (part.empty() || part.size() > 2)) ||
        part.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const double points = std::stod(text);
    return points <= 100 ? std::optional<double>(points) : std::nullopt;
}

// `updater-publish stats ARGUMENTS`: 0, 1 when the candidate is flagged, 2 on an error.
int Stats(const std::vector<std::string>& arguments) {
    std::string sku, candidate, against;
    double margin = 2;
    std::int64_t minCount = 500;
    bool json = false;
    std::vector<std::string> logs;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--json") {
            json = true;
            continue;
        }
        if (option.rfind("--", 0) != 0) {
            logs.push_back(option);
            continue;
        }
        if (i + 1 >= arguments.size()) {
            std::cerr << kUsage;
            return Fail("missing value for " + option);
        }
        const std::string& value = arguments[++i];
        if (option == "--sku") {
            sku = value;
        } else if (option == "--candidate") {
            candidate = value;
        } else if (option == "--against") {
            against = value;
        } else if (option == "--margin") {
            const std::optional<double> points = Points(value);
            if (!points) {
                return Fail("--margin takes percentage points from 0 to 100, not " + value);
            }
            margin = *points;
        } else if (option == "--min-count") {
            if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) {
                return Fail("--min-count takes a count of attempts, not " + value);
            }
            minCount = std::stoll(value);
        } else {
            std::cerr << kUsage;
            return Fail("unknown option for stats: " + option);
        }
    }
    if (logs.empty()) {
        std::cerr << kUsage;
        return Fail("stats needs at least one log file");
    }
    if (candidate.empty() != against.empty()) {
        std::cerr << kUsage;
        return Fail("--candidate and --against go together");
    }
    Korvane::Tools::AccessLogStats stats(sku);
    try {
        for (const std::string& log : logs) {
            stats.AddFile(log);
        }
    } catch (const std::runtime_error& error) {
        return Fail(error.what());
    }
    std::optional<Korvane::Tools::Comparison> comparison;
    if (!candidate.empty()) {
        comparison = Korvane::Tools::Compare(stats, candidate, against, margin, minCount);
    }
    if (json) {
        std::cout << Korvane::Tools::StatsJson(stats, comparison) << '\n';
    } else {
        std::cout << Korvane::Tools::StatsTable(stats) << stats.Reports() << " reports in " << stats.Lines()
                  << " lines\n";
        if (comparison) {
            std::cout << (comparison->flagged ? "flagged: " : "not flagged: ") << comparison->verdict << '\n';
        }
    }
    return comparison && comparison->flagged ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "stats") {
        return Stats(std::vector<std::string>(argv + 2, argv + argc));
    }
    using Korvane::Tools::Release;
    Release release;
    bool resign = false;
    std::string publicKeyFile;
    std::vector<std::string> trustedKeys;
    const std::map<std::string, std::string Release::*> texts = {
        {"--out", &Release::outputFolder},   {"--base-url", &Release::baseUrl},
        {"--sku", &Release::sku},            {"--version", &Release::version},
        {"--installer", &Release::installer}, {"--type", &Release::type},
        {"--platform", &Release::platform},  {"--name", &Release::name},
        {"--release-notes", &Release::releaseNotes}, {"--product-page", &Release::productPage},
        {"--platform-min", &Release::platformMin},   {"--platform-max", &Release::platformMax},
        {"--installer-kind", &Release::installerKind},
        {"--rollout", &Release::rollout},    {"--channel", &Release::channel}};
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage << kOptions;
            return 0;
        }
        if (option == "--force" || option == "--resign" || option == "--unsigned" || option == "--halt") {
            (option == "--force"    ? release.force
             : option == "--resign" ? resign
             : option == "--halt"   ? release.halt
                                    : release.unsignedAllowed) = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << kUsage;
            return Fail("missing value for " + option);
        }
        const std::string value = argv[++i];
        if (option == "--component") {
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos) {
                return Fail("--component takes KIND=FILE, not " + value);
            }
            release.components.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (option == "--sign-key") {
            release.signingKeys.push_back(value);
        } else if (option == "--revoke") {
            release.revoke.push_back(value);
        } else if (option == "--trusted-key") {
            trustedKeys.push_back(value);
        } else if (option == "--expires-days") {
            release.expiresDays = DecimalCount(value);
        } else if (option == "--deltas") {
            release.deltas = DecimalCount(value);
        } else if (option == "--report") {
            release.report = value;
        } else if (option == "--report-sample") {
            const int sample = DecimalCount(value);
            if (sample < 0) {
                return Fail("--report-sample takes basis points from 0 to 10000, not " + value);
            }
            release.reportSample = static_cast<std::uint32_t>(sample);
        } else if (option == "--silent-args") {
            release.silentArguments = value;
        } else if (option == "--public-key") {
            publicKeyFile = value;
        } else if (const auto text = texts.find(option); text != texts.end()) {
            release.*(text->second) = value;
        } else {
            std::cerr << kUsage;
            return Fail("unknown option " + option);
        }
    }
    try {
        if (!publicKeyFile.empty()) {
            std::cout << Korvane::Tools::PublicKeyText(publicKeyFile) << '\n';
            return 0;
        }
        if (resign) {
            if (release.outputFolder.empty()) {
                std::cerr << kUsage;
                return Fail("--out is required");
            }
            for (const std::string& latest : Korvane::Tools::Resign(release.outputFolder, release.signingKeys,
                                                                    trustedKeys, release.expiresDays)) {
                std::cout << "re-signed " << latest << '\n';
            }
            return 0;
        }
        if (!trustedKeys.empty()) {
            std::cerr << kUsage;
            return Fail("--trusted-key is for --resign only");
        }
        if (release.version.empty() && release.installer.empty() &&
            (release.halt || !release.rollout.empty() || !release.revoke.empty() || release.report ||
             release.reportSample)) {
            for (const auto& [option, member] :
                 {std::pair{"--out", &Release::outputFolder}, {"--sku", &Release::sku}}) {
                if ((release.*member).empty()) {
                    std::cerr << kUsage;
                    return Fail(std::string(option) + " is required");
                }
            }
            const std::string latest = Korvane::Tools::Republish(release);
            std::cout << "republished " << release.sku << ": " << latest << '\n';
            return 0;
        }
        if (release.halt) {
            std::cerr << kUsage;
            return Fail("--halt republishes the published release: give no --version or --installer");
        }
        for (const auto& [option, member] :
             {std::pair{"--out", &Release::outputFolder}, {"--base-url", &Release::baseUrl},
              {"--sku", &Release::sku}, {"--version", &Release::version}, {"--installer", &Release::installer}}) {
            if ((release.*member).empty()) {
                std::cerr << kUsage;
                return Fail(std::string(option) + " is required");
            }
        }
        std::vector<std::string> warnings;
        const std::string latest = Korvane::Tools::Publish(release, &warnings);
        for (const std::string& warning : warnings) {
            std::cerr << "updater-publish: warning: " << warning << '\n';
        }
        if (release.signingKeys.empty()) {
            std::cerr << "updater-publish: warning: published " << release.type << "/" << release.sku << " "
                      << release.version << " unsigned; clients built with trusted keys will refuse it\n";
        }
        std::cout << "published " << release.sku << " " << release.version << ": " << latest << '\n';
        return 0;
    } catch (const Korvane::Tools::PublishError& error) {
        return Fail(error.what());
    }
}
