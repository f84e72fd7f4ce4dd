/*
 * Turns reader markup into plain text by a fixed series of replacements: scripts and styles go
 * first, paragraph and break tags become white space, the other tags are dropped, and character
 * references are resolved last. The order matters, because each step relies on what the earlier
 * ones removed or left.
 */
#include "Store/ChapterText.h"

#include <QRegularExpression>

namespace {

// "&amp;", "&#12345;", "&#x3000;" and the few named references chapter pages use.
QString resolved_references(const QString& text) {
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);"));
    QString out;
    out.reserve(text.size());
    int from = 0;
    auto it = reference.globalMatch(text);
    // Matches run over the original text and not over the output, so each reference is resolved
    // once: "&amp;lt;" becomes "&lt;" and not "<".
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += text.midRef(from, match.capturedStart() - from);
        const QString name = match.captured(1);
        // Unknown names and numbers out of range keep this value, so they stay in the text as
        // written.
        QString replacement = match.captured(0);
        // Hexadecimal has to be tested before the plain "#" case, which would match it too.
        // "&#x3000;" gives the digits "3000", read in base 16 as U+3000.
        if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X"))) {
            bool ok = false;
            const uint code = name.mid(2).toUInt(&ok, 16);
            // 0x10FFFF is the last Unicode code point. A number too large for uint clears ok and
            // is left unresolved as well.
            if (ok && code > 0 && code <= 0x10FFFF)
                replacement = QString::fromUcs4(&code, 1);
        } else if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint code = name.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF)
                replacement = QString::fromUcs4(&code, 1);
        } else if (name == QLatin1String("amp")) {
            replacement = QStringLiteral("&");
        } else if (name == QLatin1String("lt")) {
            replacement = QStringLiteral("<");
        } else if (name == QLatin1String("gt")) {
            replacement = QStringLiteral(">");
        } else if (name == QLatin1String("quot")) {
            replacement = QStringLiteral("\"");
        } else if (name == QLatin1String("apos")) {
            replacement = QStringLiteral("'");
        } else if (name == QLatin1String("nbsp")) {
            replacement = QStringLiteral(" ");
        }
        out += replacement;
        from = match.capturedEnd();
    }
    out += text.midRef(from);
    return out;
}

} // namespace

QString saved_text_of_markup(const QString& markup) {
    // White space or ">" must follow the "p", so "<pre>" is not taken for a paragraph.
    static const QRegularExpression paragraph_start(QStringLiteral("<p(\\s[^>]*)?>"),
                                                    QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression paragraph_end(QStringLiteral("</p\\s*>"),
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression line_break(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
    // The closing tag must repeat the opening name, and the match stops at the first such tag, so
    // text between two scripts survives.
    static const QRegularExpression hidden(QStringLiteral("<(script|style)[^>]*>.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression any_tag(QStringLiteral("<[^>]*>"));
    QString text = markup;
    // Must run before any_tag, which would strip only the tags and leave the script or style
    // content in the text.
    text.remove(hidden);
    text.replace(paragraph_start, QStringLiteral("   "));
    text.replace(paragraph_end, QStringLiteral("\n\n"));
    text.replace(line_break, QStringLiteral("\n"));
    text.remove(any_tag);
    // Comes after the tags are gone: "&lt;b&gt;" then ends up as a visible "<b>", where resolving
    // it earlier would have it removed as a tag.
    text = resolved_references(text);
    // Runs last so that it also catches no-break spaces written as references, such as "&#160;".
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    return text;
}
