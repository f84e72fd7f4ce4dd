#pragma once

// The records that pass between the source adapters, the background tasks and the windows. Fields keep their
// numbered order; the comments give each field's number. All are plain values usable in queued signals.

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariantList>

#include <optional>

// Family names of the two source families.
inline const QString DOWN_SOURCE = QStringLiteral("DownSource");
inline const QString ONLINE_SOURCE = QStringLiteral("OnLineSource");

// One search result, as the results table shows it.
struct SearchHit {
    QString book_url;       // 1: opaque to everyone but the adapter that made it; the table's hidden key
    QString source;         // 2: the adapter's display name
    QString title;          // 3
    QString latest_chapter; // 4
    QString author;         // 5
    QString size;           // 6: as "1.23 MB"
    QString update_time;    // 7
    QString status;         // 8

    bool operator==(const SearchHit& other) const;
};
using SearchHits = QList<SearchHit>;

// The selection handed to the loading and download tasks.
struct BookRef {
    QString book_url; // 1
    QString title;    // 2
    QString author;   // 3
    QString source;   // 4: display name, finds the adapter through WEBSITES

    static BookRef from_hit(const SearchHit& hit);
    bool operator==(const BookRef& other) const;
};

// One entry of a book's chapter list.
struct ChapterEntry {
    QString href; // the link in the form the same adapter's read_content accepts
    QString title;

    bool operator==(const ChapterEntry& other) const;
};
using ChapterEntries = QList<ChapterEntry>;

// A book's information page; family is appended by the loading task.
struct BookInfo {
    QString source;                   // 1
    QString title;                    // 2
    QString status;                   // 3 (may be empty)
    QString author;                   // 4
    QString update_time;              // 5
    QString latest_chapter;           // 6
    QString description;              // 7 (may hold markup)
    ChapterEntries chapters;          // 8
    std::optional<QString> cover_url; // 9: absent when the source gives none
    QString book_url;                 // 10: BookRef field 1, as asked
    QString family;                   // 11: appended by the loading task

    bool operator==(const BookInfo& other) const;
};

// A request for one chapter.
struct ChapterRef {
    QString source; // 1: display name
    QString link;   // 2: a chapter entry's href, or a ChapterPage's previous or next link
    QString label;  // 3: chapter title, or "上一章" / "下一章"

    bool operator==(const ChapterRef& other) const;
};

// One chapter; family is appended by the loading task.
struct ChapterPage {
    QString source;   // 1
    QString title;    // 2
    QString previous; // 3: empty when there is none
    QString next;     // 4: empty when there is none
    QString text;     // 5: an HTML fragment for the reading window
    QString link;     // 6: the link that was asked for
    QString family;   // 7: appended by the loading task

    bool operator==(const ChapterPage& other) const;
};

// One row of "history/download".
struct DownloadRecord {
    QString id;          // 1: uuid()
    QString file_path;   // 2: folder + "/" + file name
    QString source;      // 3: display name
    QString title;       // 4
    QString size;        // 5: as "1.5MB"
    QString format;      // 6: "txt_utf-8", "txt_utf-16", "txt_gbk", "epub", "azw3" or "mobi"
    QString finished_at; // 7: today()

    // The stored row: a list of seven texts.
    QVariantList to_row() const;
    // A stored row of exactly seven texts; anything else is no record.
    static std::optional<DownloadRecord> from_row(const QVariantList& row);
    bool operator==(const DownloadRecord& other) const;
};

// One row of "history/book_shelf": a book put on the shelf by the book information window.
struct ShelfRecord {
    QString source;    // 1: display name
    QString cover_url; // 2: may be empty
    QString title;     // 3
    QString author;    // 4
    QString added_at;  // 5: today() when added
    QString book_url;  // 6
    QString family;    // 7: "DownSource" or "OnLineSource"

    static ShelfRecord from_book(const BookInfo& info, const QString& added_at);
    // The stored row: a list of seven texts.
    QVariantList to_row() const;
    // A stored row of exactly seven texts; anything else is no record.
    static std::optional<ShelfRecord> from_row(const QVariantList& row);
    bool operator==(const ShelfRecord& other) const;
};

// One row of "history/read": the chapter a reading window showed when it closed.
struct ReadRecord {
    QString link;          // 1: the chapter's link
    QString source;        // 2: display name
    QString title;         // 3: the book's title
    QString chapter_title; // 4
    QString read_at;       // 5: today() when the window closed
    QString family;        // 6

    static ReadRecord from_chapter(const QString& book_title, const ChapterPage& page, const QString& read_at);
    // The stored row: a list of six texts.
    QVariantList to_row() const;
    // A stored row of exactly six texts; anything else is no record.
    static std::optional<ReadRecord> from_row(const QVariantList& row);
    bool operator==(const ReadRecord& other) const;
};

// Search ids that travel from one result page to the next, keyed "<ClassName>_search_id".
using ExtendParam = QMap<QString, qint64>;

Q_DECLARE_METATYPE(SearchHit)
Q_DECLARE_METATYPE(SearchHits)
Q_DECLARE_METATYPE(BookRef)
Q_DECLARE_METATYPE(ChapterEntry)
Q_DECLARE_METATYPE(BookInfo)
Q_DECLARE_METATYPE(ChapterRef)
Q_DECLARE_METATYPE(ChapterPage)
Q_DECLARE_METATYPE(DownloadRecord)
Q_DECLARE_METATYPE(ShelfRecord)
Q_DECLARE_METATYPE(ReadRecord)
Q_DECLARE_METATYPE(ExtendParam)

// Registers the records with Qt's meta-type system so queued signals can carry them. Safe to call more than once.
void register_record_types();
