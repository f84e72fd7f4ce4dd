#pragma once

// The sources of the fan-out benchmarks: each source's search makes a real HTTP request through the shared client to
// a loopback site of its own, which answers "ok" after the source's delay; a search whose site answered "ok" gives
// one hit titled "ok", any other gives none. The sources are registered in a family of their own while this lives.

#include "Adapter/Http.h"
#include "Sources/Registry.h"
#include "support/FixtureServer.h"

#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace bench {

class LoopbackSources {
public:
    // One source per delay, named prefix01, prefix02, ...
    LoopbackSources(QString family, const QString& prefix, const std::vector<int>& delays_ms)
        : family_(std::move(family)) {
        for (std::size_t i = 0; i < delays_ms.size(); ++i) {
            servers_.push_back(std::make_unique<test_support::FixtureServer>());
            servers_.back()->route(QStringLiteral("/search.php"),
                                   test_support::Answer::bytes("ok", "text/plain").with_delay(delays_ms[i]));
            const QString class_name = prefix + QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
            const QString address = servers_.back()->base_url();
            register_adapter_for_tests(family_, class_name,
                                       [address](AdapterSinks) { return std::make_unique<Adapter>(address); });
            class_names_.append(class_name);
        }
    }
    ~LoopbackSources() {
        for (const QString& class_name : class_names_)
            register_adapter_for_tests(family_, class_name, {});
    }
    LoopbackSources(const LoopbackSources&) = delete;
    LoopbackSources& operator=(const LoopbackSources&) = delete;

    const QString& family() const { return family_; }
    const QStringList& class_names() const { return class_names_; }

private:
    class Adapter : public SourceAdapter {
    public:
        explicit Adapter(QString address) : address_(std::move(address)) {}

        QString class_name() const override { return QStringLiteral("测试书源"); }
        SearchAnswer search(const QString& name, int, const ExtendParam&) override {
            SearchAnswer answer;
            const Result<HttpResponse> response = client_.get(
                address_ + QStringLiteral("/search.php?q=") + QString::fromLatin1(name.toUtf8().toPercentEncoding()),
                HeaderSet{{QStringLiteral("Referer"), address_ + QStringLiteral("/")}});
            answer.status = response ? response->status : 0;
            if (response && response->body == "ok") {
                SearchHit hit;
                hit.source = class_name();
                hit.title = QStringLiteral("ok");
                answer.result = SearchHits{hit};
            }
            return answer;
        }
        LatestDownloadResult latest_download(const QString&, const BookRef&, int) override { return {}; }

    private:
        QString address_;
        HttpClient client_;
    };

    QString family_;
    std::vector<std::unique_ptr<test_support::FixtureServer>> servers_;
    QStringList class_names_;
};

} // namespace bench
