// Signed releases as a vendor publishes them: trees written by updater-publish with
// keys from `openssl genpkey`, served file by file from 127.0.0.1 and read by an update
// manager that trusts two of the keys. Each attack changes the served tree the way a
// hostile server or a hop on the plain-http path could.
#include "UpdateManagerFixture.h"

#include "Environment.h"
#include "OpenSslTool.h"
#include "ShellCommand.h"
#include "core/RollbackState.h"
#include "platform/NoFollowFile.h"
#include "platform/SystemPrograms.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <cctype>
#include <functional>

namespace Korvane::Testing {
namespace {

namespace fs = boost::filesystem;
using UpdateManager::ProductStatus;

class SignedReleaseTest : public UpdateManagerTest {
protected:
    SignedReleaseTest() { Trust({TrustedKeyText(first), TrustedKeyText(second)}); }

    void SetUp() override { WriteFile(folder.File("Setup.exe"), ReadFile(ArgvRecorderPath())); }

    // An Ed25519 private key file made by openssl, readable by its owner only.
    std::string NewKey(const std::string& name) {
        const std::string path = folder.File(name + ".pem");
        MakeSigningKey(path);
        return path;
    }

    // The served installer of `version` and its compressed form replaced by files of
    // their sizes, as a hostile server would.
    void ReplaceServedInstaller(const std::string& version) {
        const fs::path files = tree / "files/soft/app/windows" / version;
        for (const char* name : {"Setup.exe", "Setup.exe.zst"}) {
            const std::string served = (files / name).string();
            WriteFile(served, std::string(ReadFile(served).size(), 'x'));
        }
    }

    // A new update manager (a new run of the program) that trusts `keys`.
    void Trust(const std::vector<std::string>& keys) {
        events.reset();
        manager = std::make_unique<UpdateManager::UpdateManager>("", server.Url(""));
        events = std::make_unique<EventLog>(*manager);
        UpdateManager::UpdateSettings settings = manager->Settings();
        settings.trusted_keys = keys;
        settings.state_folder = state.string();
        manager->Configure(settings);
        trusted = keys;
    }

    // updater-publish publishes Setup.exe as `version` of "app" signed by `keys`; then
    // the tree is served.
    void PublishRelease(const std::string& version, const std::vector<std::string>& keys,
                        const std::string& options = "") {
        std::string command = ShellQuoted(UPDATER_PUBLISH_PATH) + " --out " + ShellQuoted(tree.string()) +
                              " --base-url " + server.Url("/") + " --sku app --version " + version + " --installer " +
                              ShellQuoted(folder.File("Setup.exe")) + " " + options;
        for (const std::string& key : keys) {
            command += " --sign-key " + ShellQuoted(key);
        }
        const CommandResult run = RunShellCommand(command);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ServeFolder(server, tree.string());
    }

    std::string KeysDigest() const { return UpdateManager::RollbackState::KeysDigest(trusted); }
    std::string Latest() const { return (tree / "api/resources/soft/app/windows/latest").string(); }
    // Where the signatures of the document now at `path` live, by sha256sum.
    static std::string SignaturePath(const std::string& path) { return path + "." + Sha256Sum(path) + ".sig"; }
    // Replaces the latest document by `text` and signs it with `key` at its address.
    void PutSignedLatest(const std::string& text, const std::string& key) {
        WriteFile(Latest(), text);
        WriteFile(SignaturePath(Latest()), SignatureOf(Latest(), key) + "\n");
        ServeFolder(server, tree.string());
    }
    // The latest document with every `from` replaced by `to`.
    std::string EditedLatest(const std::string& from, const std::string& to) const {
        std::string text = ReadFile(Latest());
        EXPECT_NE(text.find(from), std::string::npos) << from;
        boost::replace_all(text, from, to);
        return text;
    }

    // Adds "app" as the updater does, downloads the installer and runs it; false as
    // soon as a step fails.
    bool UpdateRuns() {
        AddProduct("app");
        if (Status("app") != ProductStatus::UpdateNeeded || !manager->LaunchDownload(key, 1) ||
            !Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }) ||
            Status("app") != ProductStatus::InstallerAvailable || !manager->LaunchInstall(key, true, "", "")) {
            return false;
        }
        return Pump([&] { return !events->Starting("installed").empty(); }) && fs::exists(record);
    }

    // Removes what an earlier run downloaded and what its installer recorded.
    void ForgetRun() {
        for (const std::string& path : {Downloads("Setup.exe"), Downloads("Setup.exe.confirm"), record}) {
            fs::remove(path);
        }
    }
    // The version the rollback state of the test server records for "app"; "" for none.
    std::string RecordedVersion() const {
        const UpdateManager::RollbackState recorded(state.string(), server.Url(""), KeysDigest());
        return recorded.Damaged() ? "damaged" : recorded.Accepted("soft", "app");
    }

    // Adds "app" and expects its release refused for `reason`, with nothing downloaded or run.
    void ExpectRefused(const std::string& reason) {
        log.Clear();
        AddProduct("app");
        EXPECT_EQ(Status("app"), ProductStatus::Error);
        EXPECT_EQ(log.Count("Release refused for soft/app: " + reason), 1u) << reason;
        EXPECT_EQ(log.Count("Release refused"), 1u);
        EXPECT_FALSE(manager->LaunchDownload(key, 1));
        EXPECT_FALSE(fs::exists(Downloads("Setup.exe")));
        EXPECT_FALSE(fs::exists(record));
    }

    fs::path tree = folder.Path() / "tree";
    fs::path state = folder.Path() / "accepted";
    std::string first = NewKey("first");
    std::string second = NewKey("second");
    std::string untrusted = NewKey("untrusted");
    std::string record = folder.File("installer-arguments.txt");
    ScopedVariable recordFile{"ARGV_RECORD_FILE", record};
    ScopedVariable exitCode{"ARGV_EXIT_CODE", std::nullopt};
    const ProductKey key{"app", "soft"};
    std::vector<std::string> trusted;
};

TEST_F(SignedReleaseTest, SignedReleaseInstallsAndItsSignatureIsAskedForByTheDocumentsDigest) {
    PublishRelease("2.0", {first});
    ASSERT_TRUE(UpdateRuns()) << log.Lines().back();
    // The document, then its signature; again when the finished install refreshes it.
    ASSERT_TRUE(Pump([&] { return !manager->Refreshing(key); }));
    const std::string document = "/api/resources/soft/app/windows/latest";
    const std::string signature = document + "." + Sha256Sum(Latest()) + ".sig";
    std::vector<std::string> asked;
    for (const ReceivedRequest& request : server.RequestsStartingWith("/api/")) {
        asked.push_back(request.target);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{document, signature, document, signature}));
    EXPECT_EQ(log.Count("Release refused"), 0u);
}

TEST_F(SignedReleaseTest, ReleaseSignedByTheSecondTrustedKeyInstalls) {
    PublishRelease("2.0", {second});
    EXPECT_TRUE(UpdateRuns()) << log.Lines().back();
}

TEST_F(SignedReleaseTest, SignatureInUpperCaseHexThatMatchesIsAccepted) {
    PublishRelease("2.0", {first});
    const std::string digest = Sha256Sum(folder.File("Setup.exe"));
    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    ASSERT_NE(upper, digest);
    PutSignedLatest(EditedLatest(digest, upper), first);
    EXPECT_TRUE(UpdateRuns()) << log.Lines().back();
}

TEST_F(SignedReleaseTest, DocumentsThatAreNotAuthenticAreRefused) {
    const auto republishWithOldSignature = [this] {
        PublishRelease("1.0", {first});
        const std::string old = ReadFile(SignaturePath(Latest()));
        PublishRelease("2.0", {first});
        WriteFile(SignaturePath(Latest()), old);
    };
    const auto changeOneByte = [this] {
        PublishRelease("2.0", {first});
        const std::string signature = ReadFile(SignaturePath(Latest()));
        WriteFile(Latest(), EditedLatest("\"version\": \"2.0\"", "\"version\": \"3.0\""));
        WriteFile(SignaturePath(Latest()), signature);
    };
    const auto garbageLines = [this] {
        PublishRelease("2.0", {first});
        // Not base64; then base64 of 64 bytes that sign nothing.
        WriteFile(SignaturePath(Latest()), "garbage\n" + std::string(86, 'A') + "==\n");
    };
    const auto oversizedSignatureFile = [this] {
        PublishRelease("2.0", {first});
        // The valid line comes after more than the 16 KiB read of a signature file.
        const std::string signatures = ReadFile(SignaturePath(Latest()));
        WriteFile(SignaturePath(Latest()), std::string(16384, '\n') + signatures);
    };
    const struct {
        const char* attack;
        std::function<void()> serve;
        std::string reason;
    } cases[] = {
        {"missing signature file", [this] { PublishRelease("2.0", {first}); fs::remove(SignaturePath(Latest())); },
         "no valid signature by a trusted key"},
        {"signature of the old latest at the new address", republishWithOldSignature,
         "no valid signature by a trusted key"},
        {"signed by an untrusted key", [this] { PublishRelease("2.0", {untrusted}); },
         "no valid signature by a trusted key"},
        {"one byte changed after signing", changeOneByte, "no valid signature by a trusted key"},
        {"garbage signature lines", garbageLines, "no valid signature by a trusted key"},
        {"oversized signature file", oversizedSignatureFile, "no valid signature by a trusted key"},
        {"expired", [this] {
             PublishRelease("2.0", {first});
             const std::string expires = ReadFile(Latest()).substr(ReadFile(Latest()).find("\"expires\": \"") + 12, 20);
             PutSignedLatest(EditedLatest(expires, "2021-03-04T05:06:07Z"), first);
         },
         "expired at 2021-03-04T05:06:07Z"},
        {"no expiry date", [this] {
             PublishRelease("2.0", {first});
             PutSignedLatest(EditedLatest("\"expires\"", "\"expired\""), first);
         },
         "no expiry date"},
        {"silent arguments added after signing", [this] {
             PublishRelease("2.0", {first}, "--installer-kind nsis");
             const std::string signature = ReadFile(SignaturePath(Latest()));
             WriteFile(Latest(), EditedLatest("\"installer_kind\": \"nsis\"",
                                              "\"installer_kind\": \"custom\", \"silent_arguments\": \"/D=/tmp\""));
             WriteFile(SignaturePath(Latest()), signature);
         },
         "no valid signature by a trusted key"},
        {"no SHA-256 for the installer", [this] {
             PublishRelease("2.0", {first});
             PutSignedLatest(EditedLatest("\"sha256\"", "\"sha-256\""), first);
         },
         "no SHA-256 and size for " + server.Url("/files/soft/app/windows/2.0/Setup.exe")},
    };
    for (const auto& attack : cases) {
        SCOPED_TRACE(attack.attack);
        fs::remove_all(tree);
        fs::remove_all(state);
        attack.serve();
        Trust({TrustedKeyText(first), TrustedKeyText(second)});
        ExpectRefused(attack.reason);
    }
}

// Correctly signed documents of the same vendor for another platform or type, with a
// higher version, served at the address of the Windows release: nothing of them is
// used or recorded, and the genuine release installs afterwards.
TEST_F(SignedReleaseTest, DocumentsForAnotherPlatformOrTypeAreRefusedAndRecordNothing) {
    const struct {
        const char* options;
        const char* address;
        const char* reason;
    } cases[] = {
        {"--platform mac", "api/resources/soft/app/mac/latest", "the document is for platform mac, not windows"},
        {"--type beta", "api/resources/beta/app/windows/latest", "the document is for type beta, not soft"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        fs::remove_all(tree);
        fs::remove_all(state);
        ForgetRun();
        PublishRelease("2.0", {first});
        PublishRelease("9.0", {first}, c.options);
        const std::string other = (tree / c.address).string();
        WriteFile(Latest(), ReadFile(other));
        WriteFile(SignaturePath(Latest()), ReadFile(SignaturePath(other)));
        ServeFolder(server, tree.string());

        Trust({TrustedKeyText(first)});
        ExpectRefused(c.reason);
        EXPECT_EQ(manager->GetProduct(key).description.latest_version, "");
        EXPECT_FALSE(fs::exists(state));

        PublishRelease("2.0", {first}, "--force");
        Trust({TrustedKeyText(first)});
        EXPECT_TRUE(UpdateRuns()) << log.Lines().back();
        EXPECT_EQ(RecordedVersion(), "2.0");
    }
}

// A version counts as accepted only once its file was verified: a release whose
// download fails its check pins nothing.
TEST_F(SignedReleaseTest, DownloadThatFailsVerificationRecordsNothing) {
    PublishRelease("9.0", {first});
    ReplaceServedInstaller("9.0");
    AddProduct("app");
    ASSERT_EQ(Status("app"), ProductStatus::UpdateNeeded);
    EXPECT_EQ(RecordedVersion(), "");
    ASSERT_TRUE(manager->LaunchDownload(key, 1));
    ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
    ASSERT_EQ(Status("app"), ProductStatus::Error);
    EXPECT_EQ(RecordedVersion(), "");

    ForgetRun();
    PublishRelease("2.0", {first}, "--force");
    Trust({TrustedKeyText(first)});
    EXPECT_TRUE(UpdateRuns()) << log.Lines().back();
    EXPECT_EQ(RecordedVersion(), "2.0");
}

// The version installed is the floor: the same release again, or an older one published
// later, is not installed (up to date, nothing refused, nothing downloaded); a newer one is.
TEST_F(SignedReleaseTest, ReleasesNotNewerThanTheInstalledOneAreUpToDate) {
    PublishRelease("2.0", {first});
    ASSERT_TRUE(UpdateRuns()) << log.Lines().back();
    ASSERT_EQ(RecordedVersion(), "2.0");
    for (const char* version : {"2.0", "1.9"}) {
        SCOPED_TRACE(version);
        ForgetRun();
        PublishRelease(version, {first}, "--force");
        Trust({TrustedKeyText(first), TrustedKeyText(second)});
        log.Clear();
        AddProduct("app");
        EXPECT_EQ(Status("app"), ProductStatus::UpToDate);
        EXPECT_EQ(log.Count("Release refused"), 0u);
        EXPECT_FALSE(fs::exists(Downloads("Setup.exe")));
    }
    ForgetRun();
    PublishRelease("2.1", {first});
    Trust({TrustedKeyText(first), TrustedKeyText(second)});
    EXPECT_TRUE(UpdateRuns()) << log.Lines().back();
    EXPECT_EQ(RecordedVersion(), "2.1");
}

// The "sequence" of the document that was served, as a number.
std::uint64_t SequenceIn(const std::string& text) {
    const std::size_t at = text.find("\"sequence\": \"");
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + 13));
}

// A document once accepted cannot be served again in place of a later one, nor can a
// different document come with the same number: both are replays or re-signings of
// something else than what was published.
TEST_F(SignedReleaseTest, ReplayedOrRenumberedDocumentsAreRefused) {
    PublishRelease("2.0", {first});
    const std::string old = ReadFile(Latest());
    const std::string oldSignature = ReadFile(SignaturePath(Latest()));
    PublishRelease("2.1", {first});
    const std::string accepted = ReadFile(Latest());
    ASSERT_LT(SequenceIn(old), SequenceIn(accepted));
    AddProduct("app");
    ASSERT_EQ(Status("app"), ProductStatus::UpdateNeeded);

    const struct {
        const char* attack;
        std::function<void()> serve;
        std::string reason;
    } cases[] = {
        {"the older document and its signature replayed",
         [&] {
             WriteFile(Latest(), old);
             WriteFile(SignaturePath(Latest()), oldSignature);
             ServeFolder(server, tree.string());
         },
         "sequence " + std::to_string(SequenceIn(old)) + " is lower than " + std::to_string(SequenceIn(accepted)) +
             " accepted before"},
        {"another document signed under the same sequence",
         [&] { PutSignedLatest(EditedLatest("\"name\": \"app\"", "\"name\": \"App\""), first); },
         "sequence " + std::to_string(SequenceIn(accepted)) + " was accepted before with other content"},
        {"no sequence", [&] { PutSignedLatest(EditedLatest("\"sequence\"", "\"number\""), first); },
         "the document names no sequence number"},
    };
    for (const auto& attack : cases) {
        SCOPED_TRACE(attack.attack);
        WriteFile(Latest(), accepted);
        attack.serve();
        Trust({TrustedKeyText(first), TrustedKeyText(second)});
        ExpectRefused(attack.reason);
    }
    // The document accepted is still good, and so is any later one.
    WriteFile(Latest(), accepted);
    PublishRelease("2.1", {first}, "--force");
    Trust({TrustedKeyText(first), TrustedKeyText(second)});
    EXPECT_TRUE(UpdateRuns()) << log.Lines().back();
}

// A client built with other keys starts from what they let in: the sequences and the
// version floor that the old keys pinned are reset, with one line.
TEST_F(SignedReleaseTest, OtherTrustedKeysResetTheFloorAndTheSequences) {
    PublishRelease("2.0", {first});
    const std::string old = ReadFile(Latest());
    const std::string oldSignature = ReadFile(SignaturePath(Latest()));
    PublishRelease("9.0", {first});
    ASSERT_TRUE(UpdateRuns()) << log.Lines().back();
    ASSERT_EQ(RecordedVersion(), "9.0");
    ForgetRun();
    WriteFile(Latest(), old);
    WriteFile(SignaturePath(Latest()), oldSignature);
    ServeFolder(server, tree.string());

    Trust({TrustedKeyText(first)});
    log.Clear();
    EXPECT_TRUE(UpdateRuns()) << log.Lines().back();
    EXPECT_EQ(log.Count("The trusted keys differ from those the versions and sequences in"), 1u);
    EXPECT_EQ(RecordedVersion(), "2.0");
}

// Documents published before they were numbered are refused by a keyed client until
// they are re-signed, which numbers them.
TEST_F(SignedReleaseTest, AnOldTreeReSignedInstalls) {
    PublishRelease("2.0", {first});
    std::string unnumbered = ReadFile(Latest());
    const std::size_t at = unnumbered.find("    \"sequence\"");
    unnumbered.erase(at, unnumbered.find('\n', at) + 1 - at);
    PutSignedLatest(unnumbered, first);
    ExpectRefused("the document names no sequence number");

    const CommandResult run = RunShellCommand(ShellQuoted(UPDATER_PUBLISH_PATH) + " --resign --out " +
                                              ShellQuoted(tree.string()) + " --sign-key " + ShellQuoted(first));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GT(SequenceIn(ReadFile(Latest())), 0u);
    ServeFolder(server, tree.string());
    Trust({TrustedKeyText(first), TrustedKeyText(second)});
    EXPECT_TRUE(UpdateRuns()) << log.Lines().back();
}

TEST_F(SignedReleaseTest, DamagedStateFileRefusesInsteadOfForgetting) {
    PublishRelease("2.0", {first});
    ASSERT_TRUE(UpdateRuns()) << log.Lines().back();
    ForgetRun();
    // Beside the installer kept for later patches (base-soft_app and its record).
    std::vector<fs::path> files;
    for (const fs::path& file : fs::directory_iterator(state)) {
        if (file.filename().string().rfind("base-", 0) != 0) {
            files.push_back(file);
        }
    }
    ASSERT_EQ(files.size(), 1u);
    WriteFile(files[0].string(), "{\"server\": ");

    Trust({TrustedKeyText(first)});
    ExpectRefused("the accepted versions in " + files[0].string() + " cannot be read");
}

// A state file emptied, or replaced by a link to nowhere, holds nothing: it is removed
// with one warning and the update goes on, recording afresh.
TEST_F(SignedReleaseTest, EmptyOrLinkedStateFileHealsWithOneWarning) {
    const std::string path = UpdateManager::RollbackState(state.string(), server.Url(""), KeysDigest()).Path();
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"empty", [&] { WriteFile(path, ""); }},
        {"dangling link", [&] { fs::create_symlink(folder.File("nowhere.json"), path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tree);
        fs::remove_all(state);
        ForgetRun();
        PublishRelease("2.0", {first});
        fs::create_directories(state);
        c.damage();

        Trust({TrustedKeyText(first)});
        log.Clear();
        EXPECT_TRUE(UpdateRuns()) << log.Lines().back();
        EXPECT_EQ(log.Count("The accepted versions in " + path + " cannot be read ("), 1u);
        EXPECT_EQ(log.Lines("update_manager", "warning").size(), 1u);
        EXPECT_EQ(log.Count("Release refused"), 0u);
        EXPECT_EQ(Platform::EntryKindOf(path), Platform::EntryKind::RegularFile);
        EXPECT_EQ(RecordedVersion(), "2.0");
        EXPECT_FALSE(fs::exists(folder.File("nowhere.json")));
    }
}

TEST_F(SignedReleaseTest, InstallerReplacedBySameSizeFileIsRefusedAndNotRun) {
    PublishRelease("2.0", {first});
    ReplaceServedInstaller("2.0");
    AddProduct("app");
    ASSERT_EQ(Status("app"), ProductStatus::UpdateNeeded);
    ASSERT_TRUE(manager->LaunchDownload(key, 1));
    ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
    EXPECT_EQ(Status("app"), ProductStatus::Error);
    EXPECT_EQ(log.Count("Release refused for soft/app: SHA-256 mismatch for " + Downloads("Setup.exe")), 1u);
    EXPECT_FALSE(manager->LaunchInstall(key, true, "", ""));
    manager->Update();
    EXPECT_FALSE(fs::exists(record));
}

// The signed document says how its installer runs: each kind gets its own command
// line, a package through the package installer.
TEST_F(SignedReleaseTest, TheInstallerRunsAsTheSignedDocumentSaysItsKindRuns) {
    const std::string msiexec = folder.File("msiexec");
    WriteFile(msiexec, ReadFile(ArgvRecorderPath()));
    Platform::SetPackageInstallerProgram(msiexec);
    const std::string installer = Downloads("Setup.exe");
    const struct {
        std::string options;
        std::string received;  // by the program started, one argument a line
    } cases[] = {
        {"", installer + "\n/VERYSILENT\n/NORESTART\n"},
        {"--installer-kind nsis", installer + "\n/S\n"},
        {"--installer-kind msi", msiexec + "\n/i\n" + installer + "\n/qn\n/norestart\n"},
        {"--installer-kind custom --silent-args " + ShellQuoted("--mode unattended --prefix=\"/opt/My App\""),
         installer + "\n--mode\nunattended\n--prefix=/opt/My App\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        fs::remove_all(tree);
        fs::remove_all(state);
        ForgetRun();
        PublishRelease("2.0", {first}, c.options);
        Trust({TrustedKeyText(first)});
        ASSERT_TRUE(UpdateRuns()) << log.Lines().back();
        EXPECT_EQ(ReadFile(record), c.received);
    }
    Platform::SetPackageInstallerProgram("");
}

TEST_F(SignedReleaseTest, WithoutTrustedKeysDocumentsAreTakenAsBefore) {
    // A signature that verifies nothing changes nothing, and none is asked for.
    PublishRelease("2.0", {untrusted});
    Trust({});
    EXPECT_TRUE(UpdateRuns()) << log.Lines().back();
    for (const ReceivedRequest& request : server.RequestsStartingWith("/api/")) {
        EXPECT_EQ(request.target, "/api/resources/soft/app/windows/latest");
    }
    EXPECT_EQ(RecordedVersion(), "2.0");  // what was installed, the floor of later runs
}

}  // namespace
}  // namespace Korvane::Testing
