/*
 * Answers which book sources exist and makes the adapter for one of them. The fixed source_table
 * supplies names, traits and factories; a display name is turned into a class key by WEBSITES, and
 * family plus class key then select the factory in make_adapter. Factories registered by tests lie
 * over that table under a mutex and are asked first. The two page count lists are separate,
 * hand-ordered and changeable for the whole run, so a new source needs an entry in its family's
 * list as well as a table row.
 */
#include "Sources/Registry.h"

#include "DownSource/Aoshi.h"
#include "DownSource/Biquge.h"
#include "DownSource/Caimoge.h"
#include "DownSource/IBiquge.h"
#include "DownSource/Laiqi.h"
#include "DownSource/NewBiquge.h"
#include "DownSource/Qibaxs.h"
#include "DownSource/Shuben.h"
#include "DownSource/TXTxiazai.h"
#include "DownSource/XQishu.h"
#include "DownSource/Xiashu.h"
#include "DownSource/Xslou.h"
#include "DownSource/Xuanshu.h"
#include "DownSource/ZhaiNan.h"
#include "OnLineSource/Biquwoo.h"
#include "OnLineSource/Bxwx.h"
#include "OnLineSource/Cxs.h"
#include "OnLineSource/Dstiejuan.h"
#include "OnLineSource/Fanqianxs.h"
#include "OnLineSource/Hben.h"
#include "OnLineSource/Jiutao.h"
#include "OnLineSource/Piaotian.h"
#include "OnLineSource/Qingzhi.h"
#include "OnLineSource/Shencou.h"
#include "OnLineSource/Shuhai.h"
#include "OnLineSource/Tongrenquan.h"
#include "OnLineSource/Wudi.h"
#include "OnLineSource/Wuwu.h"
#include "OnLineSource/XiBiquge.h"
#include "OnLineSource/Yongs.h"
#include "com/Records.h"

#include <mutex>
#include <vector>

namespace {

// One row of the table of sources: its family, its traits, and how to make its adapter. A source whose adapter is
// not built yet has no factory: it cannot be searched, read or downloaded, and the callers tell the user so.
struct SourceRow {
    QString family;
    SiteTraits traits;
    AdapterFactory make;
};

// Site::traits() is called on the type, so filling the table makes no adapter. The lambda captures
// nothing and makes a new adapter, owned by the caller, at each call.
template <typename Site> SourceRow site(const QString& family) {
    return {family, Site::traits(), [](AdapterSinks sinks) -> std::unique_ptr<SourceAdapter> {
                return std::make_unique<Site>(std::move(sinks));
            }};
}

// A source known by name whose adapter is not built (or never was).
SourceRow named(const QString& family, const QString& class_key, const QString& display_name) {
    SiteTraits traits;
    traits.class_key = class_key;
    traits.display_name = display_name;
    return {family, traits, {}};
}

// Every source, in the order of the display-name table.
const std::vector<SourceRow>& source_table() {
    // Built at the first call, once even when threads meet here, and const afterwards, which is
    // why the lookups read it without a lock.
    static const std::vector<SourceRow> table = {
        site<Xiashu>(DOWN_SOURCE),
        site<IBiquge>(DOWN_SOURCE),
        site<Xuanshu>(DOWN_SOURCE),
        site<TXTxiazai>(DOWN_SOURCE),
        site<Laiqi>(DOWN_SOURCE),
        site<Caimoge>(DOWN_SOURCE),
        site<XQishu>(DOWN_SOURCE),
        site<ZhaiNan>(DOWN_SOURCE),
        site<Aoshi>(DOWN_SOURCE),
        site<Xslou>(DOWN_SOURCE),
        site<Biquge>(DOWN_SOURCE),
        site<NewBiquge>(DOWN_SOURCE),
        site<Qibaxs>(DOWN_SOURCE),
        site<Shuben>(DOWN_SOURCE),
        site<Dstiejuan>(ONLINE_SOURCE),
        site<Bxwx>(ONLINE_SOURCE),
        site<Tongrenquan>(ONLINE_SOURCE),
        site<Qingzhi>(ONLINE_SOURCE),
        site<Shencou>(ONLINE_SOURCE),
        site<Yongs>(ONLINE_SOURCE),
        site<Wudi>(ONLINE_SOURCE),
        site<XiBiquge>(ONLINE_SOURCE),
        site<Jiutao>(ONLINE_SOURCE),
        site<Piaotian>(ONLINE_SOURCE),
        site<Fanqianxs>(ONLINE_SOURCE),
        site<Shuhai>(ONLINE_SOURCE),
        site<Biquwoo>(ONLINE_SOURCE),
        site<Wuwu>(ONLINE_SOURCE),
        site<Hben>(ONLINE_SOURCE),
        site<Cxs>(ONLINE_SOURCE),
        // Kept so stored rows naming it are recognised; no family has its adapter.
        named(QString(), "Soxs", "新笔下文学"),
    };
    return table;
}

struct TestAdapters {
    std::mutex mutex;
    QMap<QPair<QString, QString>, AdapterFactory> factories;
};

TestAdapters& test_adapters() {
    static TestAdapters adapters;
    return adapters;
}

// Hands out a copy, empty when nothing is registered. The lock ends with this function, so the
// factory itself runs unlocked and may call back into the registry.
AdapterFactory test_factory(const QString& family, const QString& class_name) {
    TestAdapters& adapters = test_adapters();
    std::lock_guard lock(adapters.mutex);
    return adapters.factories.value({family, class_name});
}

AdapterFactory table_factory(const QString& family, const QString& class_name) {
    for (const SourceRow& row : source_table()) {
        // The class key alone does not decide: the family has to match too. A row without a
        // factory gives the same empty result as no row.
        if (row.family == family && row.traits.class_key == class_name)
            return row.make;
    }
    return {};
}

PageCountList page_count_list(const QStringList& class_names) {
    PageCountList list;
    for (const QString& name : class_names)
        list.append({name, 0});
    return list;
}

} // namespace

const QList<QPair<QString, QString>>& websites_table() {
    static const QList<QPair<QString, QString>> table = [] {
        QList<QPair<QString, QString>> pairs;
        for (const SourceRow& row : source_table())
            pairs.append({row.traits.display_name, row.traits.class_key});
        return pairs;
    }();
    return table;
}

QString WEBSITES(const QString& display_name) {
    for (const auto& [display, class_name] : websites_table()) {
        if (display == display_name)
            return class_name;
    }
    return {};
}

bool is_known_source(const QString& display_name) {
    // Known means named in the table, not usable: "新笔下文学" is known, yet make_adapter gives nullptr
    // for it unless a test registered a factory.
    return !WEBSITES(display_name).isEmpty();
}

const QStringList& NO_READING() {
    static const QStringList names = [] {
        QStringList cannot_read;
        for (const SourceRow& row : source_table()) {
            // Rows without a factory are passed over first, because their reading trait was never
            // set; they are missing here although they cannot be read either.
            if (row.make && row.traits.reading == Reading::None)
                cannot_read.append(row.traits.display_name);
        }
        return cannot_read;
    }();
    return names;
}

const QList<QPair<QString, QString>>& BOOK_SOURCE_DATA() {
    static const QList<QPair<QString, QString>> data = {
        {QStringLiteral("download_source"), QStringLiteral("下载书源 1.3")},
        {QStringLiteral("read_source"), QStringLiteral("阅读书源 1.3")},
    };
    return data;
}

QString family_of_label(const QString& label) {
    // A part of the label is enough, so the version at its end may change: "下载书源 1.3" gives
    // DOWN_SOURCE.
    if (label.contains(QStringLiteral("下载书源")))
        return DOWN_SOURCE;
    if (label.contains(QStringLiteral("阅读书源")))
        return ONLINE_SOURCE;
    return {};
}

// The order here is its own: XQishu comes first, while source_table starts with Xiashu. Callers
// get the one shared list, so a count written through the reference stays for later callers.
PageCountList& DOWN_NAME_LIST() {
    static PageCountList list = page_count_list({
        QStringLiteral("XQishu"),
        QStringLiteral("IBiquge"),
        QStringLiteral("Xuanshu"),
        QStringLiteral("TXTxiazai"),
        QStringLiteral("Laiqi"),
        QStringLiteral("Caimoge"),
        QStringLiteral("ZhaiNan"),
        QStringLiteral("Aoshi"),
        QStringLiteral("Biquge"),
        QStringLiteral("Xiashu"),
        QStringLiteral("NewBiquge"),
        QStringLiteral("Qibaxs"),
        QStringLiteral("Shuben"),
        QStringLiteral("Xslou"),
    });
    return list;
}

PageCountList& READ_NAME_LIST() {
    static PageCountList list = page_count_list({
        QStringLiteral("Dstiejuan"),
        QStringLiteral("Tongrenquan"),
        QStringLiteral("Hben"),
        QStringLiteral("Qingzhi"),
        QStringLiteral("Shencou"),
        QStringLiteral("Yongs"),
        QStringLiteral("Wudi"),
        QStringLiteral("XiBiquge"),
        QStringLiteral("Piaotian"),
        QStringLiteral("Fanqianxs"),
        QStringLiteral("Shuhai"),
        QStringLiteral("Biquwoo"),
        QStringLiteral("Wuwu"),
        QStringLiteral("Cxs"),
        QStringLiteral("Jiutao"),
        QStringLiteral("Bxwx"),
    });
    return list;
}

PageCountList& name_list_of(const QString& family) {
    // Any family other than ONLINE_SOURCE, an empty one included, gets the download list.
    return family == ONLINE_SOURCE ? READ_NAME_LIST() : DOWN_NAME_LIST();
}

// A class name that is not in the list changes nothing; no row is added.
void set_page_count(PageCountList& list, const QString& class_name, int count) {
    for (PageCountRow& row : list) {
        if (row.class_name == class_name) {
            row.page_count = count;
            return;
        }
    }
}

std::unique_ptr<SourceAdapter> make_adapter(const QString& family, const QString& class_name, AdapterSinks sinks) {
    // The test factory comes first, so it can stand in for a built adapter of the same key. With
    // neither, the result is nullptr and callers must check it.
    AdapterFactory factory = test_factory(family, class_name);
    if (!factory)
        factory = table_factory(family, class_name);
    return factory ? factory(std::move(sinks)) : nullptr;
}

QStringList registered_classes(const QString& family) {
    QStringList names;
    for (const SourceRow& row : source_table()) {
        if (row.family == family && row.make)
            names.append(row.traits.class_key);
    }
    TestAdapters& adapters = test_adapters();
    std::lock_guard lock(adapters.mutex);
    for (auto it = adapters.factories.constBegin(); it != adapters.factories.constEnd(); ++it) {
        // A test factory registered over a table class would otherwise be listed twice. Table
        // classes come first in table order, then the added ones in the map's key order.
        if (it.key().first == family && !names.contains(it.key().second))
            names.append(it.key().second);
    }
    return names;
}

// Registering the same key again replaces the earlier factory; an empty factory removes it, after
// which make_adapter falls back to the table.
void register_adapter_for_tests(const QString& family, const QString& class_name, AdapterFactory factory) {
    TestAdapters& adapters = test_adapters();
    std::lock_guard lock(adapters.mutex);
    if (factory)
        adapters.factories.insert({family, class_name}, std::move(factory));
    else
        adapters.factories.remove({family, class_name});
}

QString source_not_available_text(const QString& display_name) {
    return QStringLiteral("书源《%1》暂不可用，请换用其他书源").arg(display_name);
}
