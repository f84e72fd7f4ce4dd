#pragma once

// The message that ends a download, with whether the download succeeded. The window picks its box from the flag,
// never from the words: a book's title may contain any word.

#include <QMetaType>
#include <QString>

struct DownloadOutcome {
    QString text;
    bool succeeded = false;

    static DownloadOutcome success(const QString& text) { return {text, true}; }
    static DownloadOutcome failure(const QString& text) { return {text, false}; }

    bool operator==(const DownloadOutcome& other) const { return text == other.text && succeeded == other.succeeded; }
};

Q_DECLARE_METATYPE(DownloadOutcome)
