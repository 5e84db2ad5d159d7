// Requests through HTTP proxies: a real tinyproxy on 127.0.0.1, and a proxy in this
// process where the proxy itself must misbehave (TLS interception).
#include "BodyRecorder.h"
#include "DivertingProxy.h"
#include "LogRecorder.h"
#include "ProxyEnvironment.h"
#include "TestHttpServer.h"
#include "Tinyproxy.h"
#include "TlsSetUp.h"
#include "web/WebClient.h"

#include <Poco/Base64Encoder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace Korvane::Testing {
namespace {

using UpdateManager::RequestState;
using UpdateManager::WebClient;

std::string Base64(const std::string& text) {
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder << text;
    encoder.close();
    return out.str();
}

// A plain and a TLS origin serving the same installer, and a client whose https
// trusts the test CA; each test sets the proxy variables (ProxyEnvironment) it needs.
class WebClientProxyTest : public ::testing::Test {
protected:
    WebClientProxyTest() {
        for (TestHttpServer* origin : {&plain, &secure}) {
            origin->RouteContent("/files/setup.exe", installer);
        }
    }

    // The http origin, then the https one.
    std::vector<TestHttpServer*> Origins() { return {&plain, &secure}; }
    std::string Installer(TestHttpServer& origin) { return origin.Url("/files/setup.exe"); }
    // Fetches `url` as `request` says (with `headers`), into `got`.
    void Send(const std::string& url, UpdateManager::Request::Headers headers = {}) {
        request.url = url;
        request.headers = std::move(headers);
        got = FetchAll(client, request);
    }
    // The body, after `already`.
    std::string Read(const std::string& already = "") const { return already + got.body; }
    // Both schemes through the proxy `url`.
    static std::map<std::string, std::string> Through(const std::string& url) {
        return {{"http_proxy", url}, {"https_proxy", url}};
    }

    const TlsMaterial& material = SharedTlsMaterial();
    const std::string installer = std::string(70000, 'i') + std::string(30000, 'j');
    LogRecorder log;
    std::unique_ptr<Poco::Korvane::SSLContextInitializer> tls = TlsSetUpTrustingTestCa();
    TestHttpServer plain;
    TestHttpServer secure{material.Trusted().certificateFile, material.Trusted().privateKeyFile};
    WebClient client;
    UpdateManager::Request request = Get("");
    Fetched got;
};

// What tinyproxy logs for a request of `path` on `origin`: the absolute form for http,
// the tunnel for https.
std::string ProxyRequest(const TestHttpServer& origin, const std::string& path, bool secure) {
    const std::string authority = "127.0.0.1:" + std::to_string(origin.Port());
    return secure ? "CONNECT " + authority + " HTTP/1.1" : "GET http://" + authority + path + " HTTP/1.1";
}

TEST_F(WebClientProxyTest, HttpGoesThroughTheProxyInAbsoluteForm) {
    Tinyproxy proxy;
    ProxyEnvironment environment({{"http_proxy", proxy.Url()}});
    Send(Installer(plain));
    ASSERT_TRUE(got.answer.ok);
    EXPECT_EQ(Read(), installer);
    EXPECT_EQ(got.answer.state, RequestState::Complete);

    EXPECT_EQ(proxy.Requests(), std::vector<std::string>{ProxyRequest(plain, "/files/setup.exe", false)});
    ASSERT_EQ(plain.Requests().size(), 1u);
    EXPECT_EQ(plain.Requests()[0].target, "/files/setup.exe");
    const std::string origin = "http://127.0.0.1:" + std::to_string(plain.Port());
    EXPECT_TRUE(log.Contains("| debug  | Proxy for " + origin + ": " + proxy.Url() + " (http_proxy)"));
    EXPECT_TRUE(log.Contains("| info   | Request URI: /files/setup.exe (via proxy " + proxy.Url() + ")"));
}

TEST_F(WebClientProxyTest, HttpsGoesThroughOneTunnelWithTlsToTheOrigin) {
    Tinyproxy proxy;
    ProxyEnvironment environment({{"https_proxy", proxy.Url()}});
    for (int i = 0; i < 2; ++i) {
        Send(Installer(secure));
        ASSERT_TRUE(got.answer.ok);
        EXPECT_EQ(Read(), installer);
        EXPECT_EQ(got.answer.state, RequestState::Complete);
    }
    // One tunnel, one TLS connection, kept alive for the second request.
    EXPECT_EQ(proxy.Requests(), std::vector<std::string>{ProxyRequest(secure, "", true)});
    const auto requests = secure.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].client, requests[1].client);
    for (const auto& request : requests) {
        EXPECT_EQ(request.target, "/files/setup.exe");
        EXPECT_FALSE(request.HasHeader("Proxy-Authorization"));
        EXPECT_FALSE(request.HasHeader("Proxy-Connection"));
    }
    EXPECT_FALSE(log.Contains("Certificate rejected"));
    EXPECT_EQ(log.Count("Request URI: /files/setup.exe (via proxy " + proxy.Url() + ")"), 2u);
}

TEST_F(WebClientProxyTest, RedirectsRangesAnd416AsWithoutAProxy) {
    Tinyproxy proxy;
    ProxyEnvironment environment(Through(proxy.Url()));
    for (TestHttpServer* origin : Origins()) {
        SCOPED_TRACE(origin->Url(""));
        origin->Route("/latest", [](const ReceivedRequest&) { return RedirectTo(302, "/files/setup.exe"); });
        request.rangeStart = 1000;
        Send(origin->Url("/latest"));
        ASSERT_TRUE(got.answer.ok);
        EXPECT_EQ(got.answer.status, 206);
        EXPECT_EQ(Read(), installer.substr(1000));
        EXPECT_EQ(origin->RequestsStartingWith("/files/").back().Header("Range"), "bytes=1000-");

        request.rangeStart = static_cast<std::int64_t>(installer.size());
        Send(Installer(*origin));
        EXPECT_EQ(got.answer.status, 416);
        EXPECT_TRUE(got.answer.ok);
        EXPECT_EQ(got.answer.contentLength, 0);
        EXPECT_EQ(got.body, "");
        EXPECT_EQ(got.answer.state, RequestState::Complete);
        request.rangeStart = 0;
    }
    const auto requests = proxy.Requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), ProxyRequest(plain, "/latest", false)), requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), ProxyRequest(plain, "/files/setup.exe", false)), requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), ProxyRequest(secure, "", true)), requests.end());
}

TEST_F(WebClientProxyTest, NoProxyMatchGoesDirect) {
    const std::string unused = "http://127.0.0.1:" + std::to_string(UnusedPort());
    const struct {
        const char* variable;
        const char* list;
        const char* host;
        const char* entry;
    } cases[] = {
        {"no_proxy", "updates.example.com, LOCALHOST", "localhost", "LOCALHOST"},
        {"NO_PROXY", ".example.com,127.0.0.1", "127.0.0.1", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        auto variables = Through(unused);  // nothing listens there: only direct works
        variables.emplace(c.variable, c.list);
        ProxyEnvironment environment(variables);
        for (TestHttpServer* origin : Origins()) {
            WebClient fresh;
            const Fetched fetched = FetchAll(fresh, Get(origin->Url("/files/setup.exe", c.host)));
            EXPECT_TRUE(fetched.answer.ok);
            const std::string scheme = origin == &secure ? "https" : "http";
            EXPECT_TRUE(log.Contains("| debug  | Direct connection to " + scheme + "://" + c.host + ":" +
                                     std::to_string(origin->Port()) + " (" + c.variable + " entry " + c.entry + ")"));
        }
        EXPECT_TRUE(log.Contains("Request URI: /files/setup.exe (direct)"));
    }
}

TEST_F(WebClientProxyTest, TlsInterceptingProxyIsRefused) {
    // The proxy answers the tunnel with a TLS server of its own: with a certificate
    // from a CA nobody trusts, or a trusted one for another name.
    for (const TlsMaterial::Identity* identity : {&material.Untrusted(), &material.OtherName()}) {
        TestHttpServer interceptor(identity->certificateFile, identity->privateKeyFile);
        interceptor.RouteContent("/files/setup.exe", "not the installer");
        DivertingProxy proxy(interceptor.Port());
        ProxyEnvironment environment({{"https_proxy", proxy.Url()}});
        WebClient fresh;
        log.Clear();
        const Fetched fetched = FetchAll(fresh, Get(Installer(secure)));
        EXPECT_FALSE(fetched.answer.ok);
        EXPECT_EQ(fetched.answer.state, RequestState::ConnectionFailed);
        EXPECT_EQ(fetched.body, "");
        ASSERT_EQ(proxy.Requests().size(), 1u);
        EXPECT_EQ(proxy.Requests()[0].rfind(ProxyRequest(secure, "", true) + "\r\n", 0), 0u);
        EXPECT_TRUE(interceptor.Requests().empty());
        EXPECT_TRUE(log.Contains("| error  | Error connecting to " + Installer(secure) + ": "));
        EXPECT_TRUE(log.Contains("(via proxy " + proxy.Url() + ")"));
    }
    EXPECT_TRUE(secure.Requests().empty());
}

TEST_F(WebClientProxyTest, ProxyAuthenticationRequiredFailsTheRequest) {
    Tinyproxy proxy("alice", "pa55-w0rd.x");
    ProxyEnvironment environment(Through(proxy.Url()));
    for (TestHttpServer* origin : Origins()) {
        SCOPED_TRACE(origin->Url(""));
        log.Clear();
        Send(Installer(*origin));
        EXPECT_FALSE(got.answer.ok);
        EXPECT_EQ(got.answer.status, 407);
        EXPECT_EQ(got.answer.state, RequestState::Failed);
        EXPECT_EQ(got.body, "");
        EXPECT_TRUE(log.Contains("| error  | Proxy " + proxy.Url() +
                                 " refused the request for /files/setup.exe: 407 Proxy Authentication Required"));
        EXPECT_TRUE(origin->Requests().empty());
    }
}

TEST_F(WebClientProxyTest, CredentialsGoToTheProxyAndNeverToTheLog) {
    const std::string password = "pa55-w0rd.x";
    Tinyproxy proxy("alice", password);
    ProxyEnvironment environment(Through(proxy.Url("alice:" + password + "@")));
    for (TestHttpServer* origin : Origins()) {
        SCOPED_TRACE(origin->Url(""));
        WebClient fresh;
        const Fetched fetched = FetchAll(fresh, Get(Installer(*origin)));
        ASSERT_TRUE(fetched.answer.ok);
        EXPECT_EQ(fetched.body, installer);
        ASSERT_EQ(origin->Requests().size(), 1u);
        EXPECT_FALSE(origin->Requests()[0].HasHeader("Proxy-Authorization"));
    }
    EXPECT_EQ(proxy.Requests().size(), 2u);
    EXPECT_TRUE(log.Contains("(via proxy " + proxy.Url() + ")"));
    EXPECT_TRUE(log.Contains(", with credentials)"));
    EXPECT_FALSE(log.Contains(password));
    EXPECT_FALSE(log.Contains(Base64("alice:" + password)));

    // Percent-encoded credentials are decoded before they are sent.
    DivertingProxy recorder(secure.Port());
    ProxyEnvironment encoded({{"https_proxy", "http://al%69ce:p%40ss%20w@" + recorder.Url().substr(7)}});
    WebClient fresh;
    const Fetched fetched = FetchAll(fresh, Get(Installer(secure)));
    EXPECT_TRUE(fetched.answer.ok);
    ASSERT_EQ(recorder.Requests().size(), 1u);
    EXPECT_NE(recorder.Requests()[0].find("\r\nProxy-Authorization: Basic " + Base64("alice:p@ss w") + "\r\n"),
              std::string::npos);
    EXPECT_FALSE(log.Contains("p@ss"));
}

TEST_F(WebClientProxyTest, RefusingAndUnusableProxiesFailTheConnection) {
    const std::string unused = "http://127.0.0.1:" + std::to_string(UnusedPort());
    const struct {
        std::string setting;
        std::string logged;
    } cases[] = {
        {unused, "(via proxy " + unused + ")"},
        {"socks5://bob:hunter2@127.0.0.1:1080",
         "unusable proxy setting (http_proxy): a socks5:// proxy; only http:// proxies are supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ProxyEnvironment environment({{"http_proxy", c.setting}});
        WebClient fresh;
        log.Clear();
        const Fetched fetched = FetchAll(fresh, Get(Installer(plain)));
        EXPECT_FALSE(fetched.answer.ok);
        EXPECT_EQ(fetched.answer.state, RequestState::ConnectionFailed);
        EXPECT_TRUE(log.Contains("| error  | Error connecting to " + Installer(plain) + ": "));
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_FALSE(log.Contains("hunter2"));
    }
    EXPECT_TRUE(plain.Requests().empty());
}

TEST_F(WebClientProxyTest, CutDuringAProxiedDownloadResumesThroughTheProxy) {
    Tinyproxy proxy;
    ProxyEnvironment environment(Through(proxy.Url()));
    const std::string content = installer;
    for (TestHttpServer* origin : Origins()) {
        SCOPED_TRACE(origin->Url(""));
        origin->Route("/cut.bin", [content](const ReceivedRequest& request) {
            Reply reply = ServeContent(content, request);
            if (!request.HasHeader("Range")) {
                reply.closeAfter = 30000;
            }
            return reply;
        });
        request.rangeStart = 0;
        Send(origin->Url("/cut.bin"));
        ASSERT_TRUE(got.answer.ok);
        const std::string first = Read();
        EXPECT_EQ(got.answer.state, RequestState::Interrupted);
        ASSERT_GT(first.size(), 0u);
        ASSERT_LT(first.size(), content.size());

        request.rangeStart = static_cast<std::int64_t>(first.size());
        Send(origin->Url("/cut.bin"));
        ASSERT_TRUE(got.answer.ok);
        EXPECT_EQ(Read(first), content);
        EXPECT_EQ(got.answer.state, RequestState::Complete);
        const auto transfers = origin->RequestsStartingWith("/cut.bin");
        ASSERT_EQ(transfers.size(), 2u);
        EXPECT_EQ(transfers[1].Header("Range"), "bytes=" + std::to_string(first.size()) + "-");
    }
    const auto requests = proxy.Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), ProxyRequest(plain, "/cut.bin", false)), 2);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), ProxyRequest(secure, "", true)), 2);
}

TEST_F(WebClientProxyTest, StalledOriginBehindTheProxyRunsIntoTheTimeOut) {
    request.limits.connectTimeout = std::chrono::seconds(1);
    request.limits.sendReceiveTimeout = std::chrono::seconds(1);
    Tinyproxy proxy;
    ProxyEnvironment environment(Through(proxy.Url()));
    for (TestHttpServer* origin : Origins()) {
        SCOPED_TRACE(origin->Url(""));
        origin->Route("/stall", [](const ReceivedRequest&) {
            Reply reply = Respond(200, "late");
            reply.headDelay = std::chrono::seconds(20);
            return reply;
        });
        Send(origin->Url("/stall"));
        EXPECT_FALSE(got.answer.ok);
        EXPECT_EQ(got.answer.state, RequestState::ConnectionFailed);
        EXPECT_TRUE(log.Contains("| error  | Error connecting to " + origin->Url("/stall") + ": "));
    }
}

}  // namespace
}  // namespace Korvane::Testing
