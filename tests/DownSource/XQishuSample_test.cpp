// The sample 新奇书网 and 宅男小说网 of the demo (their folders and routes, served as the sample-sites program
// serves them) carry the adapters through search, the newest chapters and the whole book.

#include "DownSource/XQishu.h"
#include "DownSource/ZhaiNan.h"

#include "Adapter/Charset.h"
#include "Adapter/SafeFileName.h"
#include "support/SampleSite.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using test_support::read_bytes;

// Both members belong to the fixture object, which GoogleTest builds anew per test, so the tests
// share neither a running site nor saved files. The site is a pointer because its class key is
// known only once the test body calls serve().
class SampleSiteTest : public ::testing::Test {
protected:
    void serve(const QString& class_key) {
        site = std::make_unique<test_support::SampleSite>(class_key);
        ASSERT_TRUE(site->ready());
        ASSERT_TRUE(folder.isValid());
    }
    // Uses EXPECT rather than ASSERT because a fatal assertion needs a function returning void. If
    // nothing is found, value(0) or the empty BookRef lets the test run on to its own checks.
    BookRef found(SourceAdapter& adapter) {
        const SearchAnswer answer = adapter.search(QStringLiteral("星河"), 0, {});
        EXPECT_TRUE(answer.has_hits() && answer.hits().size() == 1);
        EXPECT_EQ(answer.last, 1);
        return answer.has_hits() ? BookRef::from_hit(answer.hits().value(0)) : BookRef{};
    }
    // The whole-book file the sample site serves, as text.
    QString served_text() const {
        return decode_with(read_bytes(site->file(QStringLiteral("down/1234.txt"))), QStringLiteral("gbk")).value();
    }

    std::unique_ptr<test_support::SampleSite> site;
    QTemporaryDir folder;
};

TEST_F(SampleSiteTest, XQishuNewestChaptersAndTheWholeBookWithoutTheSitesLines) {
    serve(QStringLiteral("XQishu"));
    XQishu adapter;
    const BookRef book = found(adapter);
    EXPECT_EQ(book.title, QStringLiteral("星河尽头"));
    ASSERT_TRUE(adapter.latest_download(folder.path(), book, 20).ok);
    // The file is looked up under the number asked for, 20, the same number given to
    // latest_download().
    const QString text = QString::fromUtf8(read_bytes(latest_file_path(folder.path(), book.title, 20)));
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n第1章 标题1\n"))) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("第5章 标题5")));

    const DownloadResult result = adapter.download(folder.path(), book);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    const QString saved =
        decode_with(read_bytes(whole_book_file_path(folder.path(), book.title)), QStringLiteral("gbk")).value();
    EXPECT_FALSE(saved.contains(QStringLiteral("新奇书网")));
    // Shows that the served book does hold the site's name. Without this, the check on the saved
    // file would also pass for a book that never named the site.
    EXPECT_TRUE(served_text().contains(QStringLiteral("新奇书网")));
    EXPECT_TRUE(saved.contains(QStringLiteral("第5章 标题5")));
}

TEST_F(SampleSiteTest, ZhaiNanWholeBookAsSent) {
    serve(QStringLiteral("ZhaiNan"));
    ZhaiNan adapter;
    const BookRef book = found(adapter);
    const DownloadResult result = adapter.download(folder.path(), book);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    // Compares raw bytes, so a changed line end or a re-encoded character would fail here too.
    EXPECT_EQ(read_bytes(whole_book_file_path(folder.path(), book.title)),
              read_bytes(site->file(QStringLiteral("down/1234.txt"))));
}

} // namespace
