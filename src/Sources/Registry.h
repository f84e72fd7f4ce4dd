#pragma once

// Which sources exist, what each is called on screen, which adapter class serves it and its family; the per-family
// page counts of the current search; and the adapter registry that makes adapters by family and class name.

#include "Adapter/SourceAdapter.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

// Display name -> adapter class name, 31 entries in the order of the source table.
const QList<QPair<QString, QString>>& websites_table();
// WEBSITES looked up by display name; empty when unknown.
QString WEBSITES(const QString& display_name);
bool is_known_source(const QString& display_name);

// Display names of the sources that cannot be read online.
const QStringList& NO_READING();

// Family key -> combo label, in combo order: "download_source" -> "下载书源 1.3", "read_source" -> "阅读书源 1.3".
const QList<QPair<QString, QString>>& BOOK_SOURCE_DATA();
// "DownSource" for a label containing "下载书源", "OnLineSource" for one containing "阅读书源", else empty.
QString family_of_label(const QString& label);

// One row of a family's page-count list.
struct PageCountRow {
    QString class_name;
    int page_count = 0;
    bool operator==(const PageCountRow& other) const {
        return class_name == other.class_name && page_count == other.page_count;
    }
};
using PageCountList = QList<PageCountRow>;

// The two page-count lists, one object per family for the life of the process. Written on the window thread only;
// a search fan-out works on a copy.
PageCountList& DOWN_NAME_LIST();
PageCountList& READ_NAME_LIST();
// The list of a family name ("DownSource" or "OnLineSource").
PageCountList& name_list_of(const QString& family);
// Sets the count of the first row with that class name; unknown names are ignored.
void set_page_count(PageCountList& list, const QString& class_name, int count);

// The adapter registry.
using AdapterFactory = std::function<std::unique_ptr<SourceAdapter>(AdapterSinks)>;
// A new adapter of that class in that family, or nullptr when the family has no such class.
std::unique_ptr<SourceAdapter> make_adapter(const QString& family, const QString& class_name, AdapterSinks sinks = {});
// The class names the family provides.
QStringList registered_classes(const QString& family);
// Tests add adapters of their own (and remove them again with an empty factory).
void register_adapter_for_tests(const QString& family, const QString& class_name, AdapterFactory factory);

// The message shown when a stored row or a hit names a source without an adapter.
QString source_not_available_text(const QString& display_name);
