#pragma once

// What a whole-book download leaves: of the chapters asked for, how many are saved, and which failed (with the
// answer's status), came back empty, are suspiciously short (under a tenth of the median length) or repeat the text
// of another chapter (a site's placeholder). Made from the store's rows, so it says the same after a resume.

#include "Store/ChapterStore.h"

#include <QList>
#include <QString>
#include <QStringList>

struct CompletenessReport {
    int total = 0;
    int fetched = 0;            // saved with a text that is not empty
    QList<ChapterRow> failed;   // no text saved: the last attempt's status and failure
    QList<ChapterRow> empty;    // saved, but nothing but white space
    QList<ChapterRow> short_;   // saved, under a tenth of the median length of the saved chapters
    QList<ChapterRow> repeated; // saved with the same text as another chapter

    static CompletenessReport of(const QList<ChapterRow>& rows);
    bool complete() const { return failed.isEmpty() && empty.isEmpty() && short_.isEmpty() && repeated.isEmpty(); }
    // The summary line and one line per chapter that is not right.
    QStringList lines() const;
};
