// The proxy setting every request goes through, what the user is told of it, and the kinds of failure the client
// reports.
#include "Adapter/Http.h"

#include "com/Settings.h"
#include "support/FixtureServer.h"
#include "support/LoopbackPorts.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <map>
#include <string>

using test_support::Answer;
using test_support::FixtureServer;
using test_support::SilentServer;

namespace {

const char* const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy",
                                       "ALL_PROXY",   "no_proxy",    "NO_PROXY"};

// Each test starts without the setting and without proxy variables, and leaves things as it found them.
class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kProxyVariables) {
            if (qEnvironmentVariableIsSet(name))
                saved_[name] = qgetenv(name);
            qunsetenv(name);
        }
        settings().remove(NETWORK_PROXY_KEY);
    }
    void TearDown() override {
        settings().remove(NETWORK_PROXY_KEY);
        for (const char* name : kProxyVariables)
            qunsetenv(name);
        for (const auto& [name, value] : saved_)
            qputenv(name.c_str(), value);
    }

    std::map<std::string, QByteArray> saved_;
};

TEST_F(ProxyTest, EveryRequestGoesThroughTheProxyOfTheSetting) {
    FixtureServer proxy;
    proxy.route(QStringLiteral("/search.php"), Answer::bytes("through the proxy", "text/plain"));
    settings().set_value(NETWORK_PROXY_KEY, proxy.base_url());
    HttpClient client;
    // A name that resolves nowhere: only the proxy can answer it.
    const Result<HttpResponse> answer =
        client.get(QStringLiteral("http://books.example.invalid/search.php?q=1"),
                   HeaderSet{{QStringLiteral("Host"), QStringLiteral("books.example.invalid")}});
    ASSERT_TRUE(answer) << answer.error().toStdString();
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_EQ(proxy.requests().first().header(QStringLiteral("Host")), QStringLiteral("books.example.invalid"));
    EXPECT_EQ(client.last_failure(), HttpFailure::None);
}

TEST_F(ProxyTest, WithoutTheSettingTheEnvironmentsProxyIsUsed) {
    FixtureServer proxy;
    qputenv("http_proxy", proxy.base_url().toUtf8());
    HttpClient client;
    const Result<HttpResponse> answer = client.get(QStringLiteral("http://books.example.invalid/a.html"), HeaderSet{});
    ASSERT_TRUE(answer) << answer.error().toStdString();
    EXPECT_EQ(proxy.requests().size(), 1);
    EXPECT_EQ(proxy_in_use().origin, QStringLiteral("http_proxy"));
}

TEST_F(ProxyTest, AddressWithAnotherSchemeFailsEveryRequestInsteadOfGoingDirect) {
    FixtureServer site;
    settings().set_value(NETWORK_PROXY_KEY, QStringLiteral("ftp://127.0.0.1:21"));
    HttpClient client;
    const Result<HttpResponse> answer = client.get(site.base_url() + QStringLiteral("/a.html"), HeaderSet{});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().contains(NETWORK_PROXY_KEY)) << answer.error().toStdString();
    EXPECT_TRUE(site.requests().isEmpty());
}

TEST_F(ProxyTest, UserIsToldWhichProxyWithoutItsPassword) {
    EXPECT_FALSE(proxy_in_use().used());

    qputenv("HTTPS_PROXY", "socks5://10.0.0.7:1080");
    EXPECT_EQ(proxy_in_use().address, QStringLiteral("socks5://10.0.0.7:1080"));
    EXPECT_EQ(proxy_in_use().origin, QStringLiteral("HTTPS_PROXY"));

    settings().set_value(NETWORK_PROXY_KEY, QStringLiteral(" http://reader:secret@10.0.0.8:3128 "));
    const ProxyUse use = proxy_in_use(); // the setting wins over the environment
    EXPECT_EQ(use.address, QStringLiteral("http://10.0.0.8:3128"));
    EXPECT_EQ(use.origin, QStringLiteral("network/proxy"));
    EXPECT_TRUE(use.used());
}

TEST_F(ProxyTest, FailuresAreToldByKind) {
    HttpClient client;
    EXPECT_FALSE(client.get(test_support::refused_address() + QStringLiteral("/"), HeaderSet{}));
    EXPECT_EQ(client.last_failure(), HttpFailure::Connection);

    SilentServer silent;
    EXPECT_FALSE(client.get(silent.base_url() + QStringLiteral("/"), HeaderSet{}, true, 1));
    EXPECT_EQ(client.last_failure(), HttpFailure::TimeOut);

    FixtureServer site;
    site.route(QStringLiteral("/missing"), Answer::status(404));
    EXPECT_TRUE(client.get(site.base_url() + QStringLiteral("/missing"), HeaderSet{})); // an answer, if not a page
    EXPECT_EQ(client.last_failure(), HttpFailure::None);
}

} // namespace
