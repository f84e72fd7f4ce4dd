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
#include "com/Records.h"

#include <mutex>
#include <vector>

namespace {

// Every adapter the program has: family, class name and how to make one. A source whose adapter is missing here
// cannot be searched, read or downloaded; the callers tell the user so.
struct AdapterEntry {
    QString family;
    QString class_name;
    AdapterFactory make;
};

template <typename Adapter> std::unique_ptr<SourceAdapter> make(AdapterSinks sinks) {
    return std::make_unique<Adapter>(std::move(sinks));
}

const std::vector<AdapterEntry>& adapter_table() {
    static const std::vector<AdapterEntry> table = {
        {DOWN_SOURCE, QStringLiteral("Aoshi"), make<Aoshi>},
        {DOWN_SOURCE, QStringLiteral("Biquge"), make<Biquge>},
        {DOWN_SOURCE, QStringLiteral("NewBiquge"), make<NewBiquge>},
        {DOWN_SOURCE, QStringLiteral("IBiquge"), make<IBiquge>},
        {DOWN_SOURCE, QStringLiteral("Qibaxs"), make<Qibaxs>},
        {DOWN_SOURCE, QStringLiteral("Caimoge"), make<Caimoge>},
        {DOWN_SOURCE, QStringLiteral("Laiqi"), make<Laiqi>},
        {DOWN_SOURCE, QStringLiteral("Xuanshu"), make<Xuanshu>},
        {DOWN_SOURCE, QStringLiteral("XQishu"), make<XQishu>},
        {DOWN_SOURCE, QStringLiteral("ZhaiNan"), make<ZhaiNan>},
        {DOWN_SOURCE, QStringLiteral("Xiashu"), make<Xiashu>},
        {DOWN_SOURCE, QStringLiteral("Xslou"), make<Xslou>},
        {DOWN_SOURCE, QStringLiteral("Shuben"), make<Shuben>},
        {DOWN_SOURCE, QStringLiteral("TXTxiazai"), make<TXTxiazai>},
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

AdapterFactory test_factory(const QString& family, const QString& class_name) {
    TestAdapters& adapters = test_adapters();
    std::lock_guard lock(adapters.mutex);
    return adapters.factories.value({family, class_name});
}

AdapterFactory table_factory(const QString& family, const QString& class_name) {
    for (const AdapterEntry& entry : adapter_table()) {
        if (entry.family == family && entry.class_name == class_name)
            return entry.make;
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
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("下书网"), QStringLiteral("Xiashu")},
        {QStringLiteral("I笔趣阁"), QStringLiteral("IBiquge")},
        {QStringLiteral("炫书网"), QStringLiteral("Xuanshu")},
        {QStringLiteral("TXT小说网"), QStringLiteral("TXTxiazai")},
        {QStringLiteral("来奇网"), QStringLiteral("Laiqi")},
        {QStringLiteral("采墨阁"), QStringLiteral("Caimoge")},
        {QStringLiteral("新奇书网"), QStringLiteral("XQishu")},
        {QStringLiteral("宅男小说网"), QStringLiteral("ZhaiNan")},
        {QStringLiteral("傲世中文网"), QStringLiteral("Aoshi")},
        {QStringLiteral("小说楼"), QStringLiteral("Xslou")},
        {QStringLiteral("笔趣阁"), QStringLiteral("Biquge")},
        {QStringLiteral("T笔趣阁"), QStringLiteral("NewBiquge")},
        {QStringLiteral("7878小说"), QStringLiteral("Qibaxs")},
        {QStringLiteral("书本网"), QStringLiteral("Shuben")},
        {QStringLiteral("丹书铁卷"), QStringLiteral("Dstiejuan")},
        {QStringLiteral("笔下文学"), QStringLiteral("Bxwx")},
        {QStringLiteral("同人圈"), QStringLiteral("Tongrenquan")},
        {QStringLiteral("轻之文库"), QStringLiteral("Qingzhi")},
        {QStringLiteral("神凑文库"), QStringLiteral("Shencou")},
        {QStringLiteral("永生文学"), QStringLiteral("Yongs")},
        {QStringLiteral("无敌小说网"), QStringLiteral("Wudi")},
        {QStringLiteral("新笔趣阁"), QStringLiteral("XiBiquge")},
        {QStringLiteral("九桃小说"), QStringLiteral("Jiutao")},
        {QStringLiteral("飘天文学"), QStringLiteral("Piaotian")},
        {QStringLiteral("西红柿小说"), QStringLiteral("Fanqianxs")},
        {QStringLiteral("书海阁"), QStringLiteral("Shuhai")},
        {QStringLiteral("笔趣窝"), QStringLiteral("Biquwoo")},
        {QStringLiteral("55小说网"), QStringLiteral("Wuwu")},
        {QStringLiteral("红本小说网"), QStringLiteral("Hben")},
        {QStringLiteral("三尺小说网"), QStringLiteral("Cxs")},
        // Kept so stored rows naming it are recognised; no family has its adapter.
        {QStringLiteral("新笔下文学"), QStringLiteral("Soxs")},
    };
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
    return !WEBSITES(display_name).isEmpty();
}

const QStringList& NO_READING() {
    static const QStringList names = {QStringLiteral("新奇书网"), QStringLiteral("宅男小说网")};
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
    if (label.contains(QStringLiteral("下载书源")))
        return DOWN_SOURCE;
    if (label.contains(QStringLiteral("阅读书源")))
        return ONLINE_SOURCE;
    return {};
}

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
    return family == ONLINE_SOURCE ? READ_NAME_LIST() : DOWN_NAME_LIST();
}

void set_page_count(PageCountList& list, const QString& class_name, int count) {
    for (PageCountRow& row : list) {
        if (row.class_name == class_name) {
            row.page_count = count;
            return;
        }
    }
}

std::unique_ptr<SourceAdapter> make_adapter(const QString& family, const QString& class_name, AdapterSinks sinks) {
    AdapterFactory factory = test_factory(family, class_name);
    if (!factory)
        factory = table_factory(family, class_name);
    return factory ? factory(std::move(sinks)) : nullptr;
}

QStringList registered_classes(const QString& family) {
    QStringList names;
    for (const AdapterEntry& entry : adapter_table()) {
        if (entry.family == family)
            names.append(entry.class_name);
    }
    TestAdapters& adapters = test_adapters();
    std::lock_guard lock(adapters.mutex);
    for (auto it = adapters.factories.constBegin(); it != adapters.factories.constEnd(); ++it) {
        if (it.key().first == family && !names.contains(it.key().second))
            names.append(it.key().second);
    }
    return names;
}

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
