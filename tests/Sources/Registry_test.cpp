/*
 * Checks that the source tables and the adapter registry agree. The websites table leads from
 * display names to class names, two lists split the classes between the download and the online
 * family, and make_adapter builds an adapter from family and class name; the tests follow these
 * links in both directions. Registrations outlive a single call, so the test that registers a stub
 * takes it out again at its end.
 */
#include "Sources/Registry.h"
#include "support/TestEnvironment.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

QStringList class_names(const PageCountList& list) {
    QStringList names;
    for (const PageCountRow& row : list)
        names.append(row.class_name);
    return names;
}

// The reverse of WEBSITES: scans the table for the class name and gives the display name beside
// it, or an empty string when no row matches.
QString display_name_of(const QString& class_name) {
    for (const auto& [display, name] : websites_table()) {
        if (name == class_name)
            return display;
    }
    return {};
}

TEST(RegistryTest, EverySourceBelongsToOneFamilyAndIsNamedOnce) {
    const QStringList down = class_names(DOWN_NAME_LIST());
    const QStringList read = class_names(READ_NAME_LIST());
    EXPECT_EQ(down.size(), 14);
    EXPECT_EQ(read.size(), 16);

    QSet<QString> displays;
    QSet<QString> classes;
    for (const auto& [display, class_name] : websites_table()) {
        displays.insert(display);
        classes.insert(class_name);
        EXPECT_EQ(WEBSITES(display), class_name);
        EXPECT_TRUE(is_known_source(display));
    }
    EXPECT_EQ(displays.size(), 31);
    EXPECT_EQ(classes.size(), 31);

    QSet<QString> listed;
    for (const QString& name : down + read) {
        EXPECT_FALSE(listed.contains(name)) << name.toStdString() << " is listed twice";
        listed.insert(name);
        EXPECT_FALSE(display_name_of(name).isEmpty()) << name.toStdString() << " has no display name";
    }
    // The 14 + 16 listed classes against 31 in the table leave one over: Soxs, which has a display
    // name but stands in neither list. A source added to the table needs a place in one list, and
    // the counts above change with it.
    EXPECT_EQ(classes - listed, QSet<QString>({QStringLiteral("Soxs")}));
    EXPECT_FALSE(is_known_source(QStringLiteral("不存在的书源")));

    for (const QString& display : NO_READING())
        EXPECT_TRUE(down.contains(WEBSITES(display))) << display.toStdString();
}

// Every adapter that exists is registered in the family whose list names it, and names itself by the display name
// that leads back to it.
TEST(RegistryTest, RegisteredAdaptersMatchTheirListsAndDisplayNames) {
    for (const QString& family : {DOWN_SOURCE, ONLINE_SOURCE}) {
        const QStringList listed = class_names(name_list_of(family));
        for (const QString& class_name : registered_classes(family)) {
            EXPECT_TRUE(listed.contains(class_name)) << class_name.toStdString();
            const std::unique_ptr<SourceAdapter> adapter = make_adapter(family, class_name);
            ASSERT_NE(adapter, nullptr);
            // An adapter's class_name() gives the display name, so it goes through WEBSITES before
            // it is compared with the registered class.
            EXPECT_EQ(WEBSITES(adapter->class_name()), class_name);
        }
    }
}

TEST(RegistryTest, SoxsAndUnknownClassesYieldNothing) {
    for (const QString& family : {DOWN_SOURCE, ONLINE_SOURCE, QStringLiteral("")}) {
        EXPECT_EQ(make_adapter(family, WEBSITES(QStringLiteral("新笔下文学"))), nullptr);
        EXPECT_EQ(make_adapter(family, QStringLiteral("Nowhere")), nullptr);
    }
    EXPECT_TRUE(source_not_available_text(QStringLiteral("新笔下文学")).contains(QStringLiteral("新笔下文学")));
}

class StubAdapter : public SourceAdapter {
public:
    using SourceAdapter::SourceAdapter;
    QString class_name() const override { return QStringLiteral("傲世中文网"); }
    SearchAnswer search(const QString&, int, const ExtendParam&) override { return {}; }
    LatestDownloadResult latest_download(const QString&, const BookRef&, int) override { return {}; }
    // Lets a test send an error through the sinks directly, as the stub's search and download
    // report nothing.
    void report(const QString& text) const { emit_error(text); }
};

TEST(RegistryTest, MadeAdaptersAreNewInstancesWithTheirSinks) {
    register_adapter_for_tests(DOWN_SOURCE, QStringLiteral("Aoshi"),
                               [](AdapterSinks sinks) { return std::make_unique<StubAdapter>(std::move(sinks)); });
    QStringList errors;
    AdapterSinks sinks;
    sinks.error = [&errors](const QString& text) { errors.append(text); };
    const auto first = make_adapter(DOWN_SOURCE, QStringLiteral("Aoshi"), sinks);
    const auto second = make_adapter(DOWN_SOURCE, QStringLiteral("Aoshi"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    static_cast<StubAdapter*>(first.get())->report(QStringLiteral("失败"));
    // Made without sinks, this adapter has to drop its error quietly; the list below still holds
    // only the first one's 失败.
    static_cast<StubAdapter*>(second.get())->report(QStringLiteral("无人接收"));
    EXPECT_EQ(errors, QStringList({QStringLiteral("失败")}));
    EXPECT_EQ(make_adapter(ONLINE_SOURCE, QStringLiteral("Aoshi")), nullptr);

    // An empty factory takes the stub out. The cast yields null for a missing adapter as well as
    // for one of another type, so the check accepts either.
    register_adapter_for_tests(DOWN_SOURCE, QStringLiteral("Aoshi"), {});
    const auto after = make_adapter(DOWN_SOURCE, QStringLiteral("Aoshi"));
    EXPECT_EQ(dynamic_cast<StubAdapter*>(after.get()), nullptr);
}

TEST(RegistryTest, FamilyLabelsAndPageCounts) {
    ASSERT_EQ(BOOK_SOURCE_DATA().size(), 2);
    EXPECT_EQ(family_of_label(BOOK_SOURCE_DATA().at(0).second), DOWN_SOURCE);
    EXPECT_EQ(family_of_label(BOOK_SOURCE_DATA().at(1).second), ONLINE_SOURCE);
    EXPECT_EQ(family_of_label(QStringLiteral("其他")), QString());

    PageCountList list = {{QStringLiteral("Aoshi"), 0}, {QStringLiteral("Biquge"), 0}, {QStringLiteral("Aoshi"), 0}};
    set_page_count(list, QStringLiteral("Aoshi"), 3);
    // Only the first row of a name takes the count, so the second Aoshi stays 0; an unknown name
    // changes no row and adds none.
    set_page_count(list, QStringLiteral("Unknown"), 9);
    EXPECT_EQ(list, PageCountList(
                        {{QStringLiteral("Aoshi"), 3}, {QStringLiteral("Biquge"), 0}, {QStringLiteral("Aoshi"), 0}}));
}

} // namespace
