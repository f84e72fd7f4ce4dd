// Every source in the registry keeps the adapter contract: asked against a site that answers nothing but 404, each
// operation comes back with its failure value (never a hit, a book or a finished file), asks only the addresses it
// was given and sends the common header set; reading and the whole book are offered as the source's family says.

#include "Sources/Registry.h"
#include "support/FixtureServer.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using test_support::FixtureServer;
using test_support::RecordedRequest;

struct SourceRow {
    std::string name; // the class name, naming the case
    QString family;
    QString class_name;
};

std::vector<SourceRow> every_registered_source() {
    std::vector<SourceRow> rows;
    for (const QString& family : {DOWN_SOURCE, ONLINE_SOURCE}) {
        for (const QString& class_name : registered_classes(family))
            rows.push_back({class_name.toStdString(), family, class_name});
    }
    return rows;
}

// Every address setting a source reads: none may lead off the loopback server.
const QStringList kAddressFields = {QStringLiteral("url"), QStringLiteral("down_url"), QStringLiteral("read_url"),
                                    QStringLiteral("search_url"), QStringLiteral("mobile_url")};

class SiteConformance : public ::testing::TestWithParam<SourceRow> {
protected:
    void SetUp() override {
        for (const QString& field : kAddressFields)
            test_support::point_source(GetParam().class_name, field, server.base_url());
        test_support::take_pauses();
    }
    void TearDown() override {
        for (const QString& field : kAddressFields)
            test_support::point_source(GetParam().class_name, field, QString());
    }
    std::unique_ptr<SourceAdapter> adapter() {
        return make_adapter(GetParam().family, GetParam().class_name,
                            AdapterSinks{[this](const QString& text) { errors << text; }, nullptr, nullptr});
    }
    // Every request reached the server with the common entries of the header set.
    void expect_common_headers() const {
        for (const RecordedRequest& request : server.requests()) {
            EXPECT_TRUE(request.header(QStringLiteral("User-Agent")).startsWith(QStringLiteral("Mozilla/5.0")))
                << request.target().toStdString();
            EXPECT_FALSE(request.header(QStringLiteral("Accept")).isEmpty()) << request.target().toStdString();
        }
    }

    FixtureServer server;
    QStringList errors;
};

TEST_P(SiteConformance, ASiteThatAnswersNothingGivesFailureValues) {
    const SourceRow row = GetParam();
    const std::unique_ptr<SourceAdapter> source = adapter();
    ASSERT_NE(source, nullptr);
    const bool reads = !NO_READING().contains(source->class_name());
    if (row.family == ONLINE_SOURCE) {
        EXPECT_FALSE(source->has_download()); // only the download family serves the whole book
    }
    const BookRef book{QStringLiteral("/book/1234/"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                       source->class_name()};

    const SearchAnswer answer = source->search(QStringLiteral("星河"), 1, {});
    EXPECT_FALSE(answer.has_hits() && !answer.hits().isEmpty());

    const std::optional<BookAnswer> info = source->read_online(book);
    EXPECT_EQ(info.has_value(), reads);
    if (info) {
        EXPECT_FALSE(info->info.ok());
    }
    const auto chapter = source->read_content({source->class_name(), QStringLiteral("/book/1234/1.html"), {}});
    EXPECT_EQ(chapter.has_value(), reads);
    if (chapter) {
        EXPECT_FALSE(chapter->ok());
    }

    QTemporaryDir folder;
    EXPECT_FALSE(source->latest_download(folder.path(), book, 3).ok);
    EXPECT_EQ(errors.size(), 1) << errors.join('|').toStdString();
    if (source->has_download()) {
        EXPECT_FALSE(source->download(folder.path(), book).ok);
    }
    expect_common_headers();
    test_support::take_pauses();
}

INSTANTIATE_TEST_SUITE_P(Registry, SiteConformance, ::testing::ValuesIn(every_registered_source()),
                         test_support::ByName());

} // namespace
