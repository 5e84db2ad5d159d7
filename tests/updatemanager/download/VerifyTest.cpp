// The checks of a downloaded file: the announced size and the expected MD5.
#include "DownloadFixture.h"
#include "TlsSetUp.h"

#include <boost/algorithm/string/case_conv.hpp>

namespace Korvane::Testing {
namespace {

class VerifyTest : public DownloadTest {
protected:
    // Log lines written since the first `count` ones.
    std::string LinesAfter(std::size_t count) const {
        const std::vector<std::string> lines = sink.Lines();
        std::string text;
        for (std::size_t i = count; i < lines.size(); ++i) {
            text += lines[i];
        }
        return text;
    }

    const std::string content = Content(100000);
};

// Verify checks the file at a path against what the server announced for the last
// transfer: after one real download, the file is changed in the ways that matter.
TEST_F(VerifyTest, SizeAndChecksumAreBothChecked) {
    const DownloadItem downloaded = Serve("verify.bin", content);
    downloader.Launch(downloaded, true);
    ASSERT_EQ(WaitForEnd(), DownloadStatus::Complete) << LogText();
    const std::string path = downloaded.destination;
    std::string flipped = content;
    flipped[5000] ^= 1;

    struct Case {
        std::string name;
        std::string file;  // what the file holds when checked
        std::string expectedChecksum;
        std::string url;
        DownloadStatus result;
        std::vector<std::string> logged;
        std::vector<std::string> notLogged;
        std::string recorded;
    };
    const std::string sizeLine = "The size of " + path + " is ";
    const std::string badLine = "Bad checksum for " + path;
    const std::string http = downloaded.url;
    const std::string https = "https://127.0.0.1/files/verify.bin";
    const Case cases[] = {
        {"intact", content, Md5(content), http, DownloadStatus::Complete,
         {"Checksum : '" + Md5(content) + "'. Expected: '" + Md5(content) + "'"}, {sizeLine, badLine}, Md5(content)},
        {"longer", content + "x", Md5(content), http, DownloadStatus::Error,
         {sizeLine + "100001 while 100000 is expected", badLine}, {}, Md5(content + "x")},
        {"missing", "", Md5(content), http, DownloadStatus::Error,
         {sizeLine + "0 while 100000 is expected", badLine}, {}, ""},
        {"flipped", flipped, Md5(content), http, DownloadStatus::Error,
         {"Checksum : '" + Md5(flipped) + "'. Expected: '" + Md5(content) + "'", badLine}, {sizeLine}, Md5(flipped)},
        {"uppercase", content, boost::algorithm::to_upper_copy(Md5(content)), http, DownloadStatus::Error,
         {badLine}, {sizeLine}, Md5(content)},
        {"unchecked-https", content, "", https, DownloadStatus::Complete,
         {"No expected checksum for " + path + ". Can't verify download."}, {badLine}, ""},
        {"unchecked-http", content, "", http, DownloadStatus::Error,
         {"No expected checksum for " + path + ". Can't verify download fetched over plain http; refused."}, {badLine},
         ""},
    };
    for (const Case& c : cases) {
        boost::filesystem::remove(path);
        if (c.name != "missing") {
            WriteFile(path, c.file);
        }
        DownloadItem item = downloaded;
        item.url = c.url;
        item.expectedChecksum = c.expectedChecksum;
        const std::size_t before = sink.Lines().size();
        EXPECT_EQ(downloader.Verify(item, -1, path), c.result) << c.name;
        const std::string logged = LinesAfter(before);
        for (const std::string& text : c.logged) {
            EXPECT_NE(logged.find(text), std::string::npos) << c.name << ": " << text << "\n" << logged;
        }
        for (const std::string& text : c.notLogged) {
            EXPECT_EQ(logged.find(text), std::string::npos) << c.name << ": " << text << "\n" << logged;
        }
        EXPECT_EQ(downloader.Checksum(), c.recorded) << c.name;
    }
}

TEST_F(VerifyTest, RecordsTheDigestInLowercaseHexadecimal) {
    const std::string text = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    DownloadItem item = Serve("rfc1321.txt", text);
    item.expectedChecksum = "57edf4a22be3c955ac49da2e2107b67a";
    downloader.Launch(item, true);
    ASSERT_EQ(WaitForEnd(), DownloadStatus::Complete) << LogText();
    EXPECT_EQ(downloader.Checksum(), "57edf4a22be3c955ac49da2e2107b67a");
}

// Without an expected checksum only TLS vouches for the file: it is accepted when it
// came over https and refused over plain http.
TEST_F(VerifyTest, UncheckedDownloadIsAcceptedOnlyOverHttps) {
    const TlsMaterial& material = SharedTlsMaterial();
    material.TrustTestCaByDefault();
    const Poco::Korvane::SSLContextInitializer tls;
    TestHttpServer secure(material.Trusted().certificateFile, material.Trusted().privateKeyFile);
    secure.RouteContent("/files/unchecked.exe", content);
    DownloadItem item = Serve("unchecked.exe", content);
    item.expectedChecksum.clear();
    const std::string noChecksum = "No expected checksum for " + item.destination + ". Can't verify download";

    const std::string plainUrl = item.url;
    item.url = secure.Url("/files/unchecked.exe");
    downloader.Launch(item, true);
    EXPECT_EQ(WaitForEnd(), DownloadStatus::Complete) << LogText();
    EXPECT_TRUE(Logged(noChecksum + "."));
    EXPECT_EQ(ReadFile(item.destination), content);
    EXPECT_TRUE(downloader.Checksum().empty());

    // Fetching from the plain server also ends the connection to the secure one, which
    // then is no longer in use when it stops.
    boost::filesystem::remove(item.destination);
    item.url = plainUrl;
    downloader.Launch(item, true);
    EXPECT_EQ(WaitForEnd(), DownloadStatus::Error) << LogText();
    EXPECT_TRUE(Logged(noChecksum + " fetched over plain http; refused."));
}

// A body without Content-Length is held to the described size, and its checksum
// decides about what the file holds.
TEST_F(VerifyTest, WithoutContentLengthSizeAndChecksumDecide) {
    DownloadItem item = ItemFor("chunked.bin", content);
    std::string changed = content;
    changed[changed.size() / 2] ^= 1;
    server->Route("/files/chunked.bin", [changed](const ReceivedRequest&) {
        Reply reply;
        reply.body = changed;
        reply.framing = Reply::Framing::Chunked;
        return reply;
    });
    downloader.Launch(item, true);
    ASSERT_EQ(WaitForEnd(), DownloadStatus::Error) << LogText();
    EXPECT_TRUE(Logged("Bad checksum for " + item.destination));
    EXPECT_FALSE(Logged("The size of "));
    EXPECT_EQ(ReadFile(item.destination), changed);
}

}  // namespace
}  // namespace Korvane::Testing
