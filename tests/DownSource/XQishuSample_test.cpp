// The sample 新奇书网 and 宅男小说网 of the demo (their folders and routes, served as the sample-sites program
// serves them) carry the adapters through search, the newest chapters and the whole book.

#include "DownSource/XQishu.h"
#include "DownSource/ZhaiNan.h"

#include "Adapter/Charset.h"
#include "Adapter/SafeFileName.h"
#include "support/FixtureServer.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using test_support::FixtureServer;

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SampleSite : public ::testing::Test {
protected:
    void serve(const QString& class_key) {
        const QString demo = FixtureServer::sites_dir() + QLatin1Char('/') + class_key + QStringLiteral("/demo");
        server.serve_folder(demo);
        ASSERT_TRUE(server.load_routes(demo + QStringLiteral("/routes.txt")).value_or(0) > 0);
        for (const QString& field : {QStringLiteral("url"), QStringLiteral("down_url"), QStringLiteral("read_url")})
            test_support::point_source(class_key, field, server.base_url());
        ASSERT_TRUE(folder.isValid());
    }
    BookRef found(SourceAdapter& adapter) {
        const SearchAnswer answer = adapter.search(QStringLiteral("星河"), 0, {});
        EXPECT_TRUE(answer.has_hits() && answer.hits().size() == 1);
        EXPECT_EQ(answer.last, 1);
        return answer.has_hits() ? BookRef::from_hit(answer.hits().value(0)) : BookRef{};
    }
    QString served_text(const QString& class_key) const {
        return decode_with(read_bytes(FixtureServer::sites_dir() + QLatin1Char('/') + class_key +
                                      QStringLiteral("/demo/down/1234.txt")),
                           QStringLiteral("gbk"))
            .value();
    }

    FixtureServer server;
    QTemporaryDir folder;
};

TEST_F(SampleSite, XQishuNewestChaptersAndTheWholeBookWithoutTheSitesLines) {
    serve(QStringLiteral("XQishu"));
    XQishu adapter;
    const BookRef book = found(adapter);
    EXPECT_EQ(book.title, QStringLiteral("星河尽头"));
    ASSERT_TRUE(adapter.latest_download(folder.path(), book, 20).ok);
    const QString text = QString::fromUtf8(read_bytes(latest_file_path(folder.path(), book.title, 20)));
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n第1章 标题1\n"))) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("第5章 标题5")));

    const DownloadResult result = adapter.download(folder.path(), book);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    const QString saved =
        decode_with(read_bytes(whole_book_file_path(folder.path(), book.title)), QStringLiteral("gbk")).value();
    EXPECT_FALSE(saved.contains(QStringLiteral("新奇书网")));
    EXPECT_TRUE(served_text(QStringLiteral("XQishu")).contains(QStringLiteral("新奇书网")));
    EXPECT_TRUE(saved.contains(QStringLiteral("第5章 标题5")));
}

TEST_F(SampleSite, ZhaiNanWholeBookAsSent) {
    serve(QStringLiteral("ZhaiNan"));
    ZhaiNan adapter;
    const BookRef book = found(adapter);
    const DownloadResult result = adapter.download(folder.path(), book);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(read_bytes(whole_book_file_path(folder.path(), book.title)),
              read_bytes(FixtureServer::sites_dir() + QStringLiteral("/ZhaiNan/demo/down/1234.txt")));
}

} // namespace
