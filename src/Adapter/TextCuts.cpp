/*
 * Cuts strings at marker words, going through two index helpers that throw, so the cutters need no
 * check for -1. Their failure quotes the word and the whole searched text.
 */
#include "Adapter/TextCuts.h"

#include "Adapter/SourceError.h"

namespace text_cuts {

namespace {
int index_or_fail(const QString& text, const QString& word) {
    const int at = text.indexOf(word);
    if (at < 0)
        throw SourceError(QStringLiteral("缺少“%1”：%2").arg(word, text), SourceFailure::PageNotUnderstood);
    return at;
}

int last_index_or_fail(const QString& text, const QString& word) {
    const int at = text.lastIndexOf(word);
    if (at < 0)
        throw SourceError(QStringLiteral("缺少“%1”：%2").arg(word, text), SourceFailure::PageNotUnderstood);
    return at;
}
} // namespace

QString after(const QString& text, const QString& word) {
    return text.mid(index_or_fail(text, word) + word.size());
}

QString after_last(const QString& text, const QString& word) {
    return text.mid(last_index_or_fail(text, word) + word.size());
}

QString before(const QString& text, const QString& word) {
    return text.left(index_or_fail(text, word));
}

QString before_last(const QString& text, const QString& word) {
    return text.left(last_index_or_fail(text, word));
}

QString between(const QString& text, const QString& start, int skip, const QString& end, int short_of) {
    const int from = index_or_fail(text, start) + start.size() + skip;
    // The end word is searched from the beginning of text, so one standing before the start word
    // gives an empty result even if another follows. For "a=12;" with start "a=", skip 0 and end
    // ";", from is 2 and to 4: "12".
    const int to = index_or_fail(text, end) - short_of;
    return to > from ? text.mid(from, to - from) : QString();
}

QString checked(const Result<QString>& value) {
    if (!value)
        throw SourceError(value.error());
    return value.value();
}

int whole_number(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw SourceError(QStringLiteral("不是整数：%1").arg(text), SourceFailure::PageNotUnderstood);
    return value;
}

QString last_directory_name(const QString& link) {
    // Called only to throw: without a "/", left(-1) would return the whole link as the name.
    index_or_fail(link, QStringLiteral("/"));
    const QString directory = link.left(link.lastIndexOf(QLatin1Char('/')));
    return directory.mid(directory.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace text_cuts
