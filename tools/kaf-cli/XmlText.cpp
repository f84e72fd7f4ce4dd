/*
 * Scans the text first and, when nothing needs escaping or dropping, converts it in one step;
 * otherwise rebuilds it unit by unit in UTF-16 before converting.
 */
#include "XmlText.h"

#include <QString>

namespace kaf {

void append_xml_text(QByteArray& out, QStringView text) {
    bool plain = true;
    for (const QChar c : text) {
        if (needs_care_in_xml(c.unicode())) {
            plain = false;
            break;
        }
    }
    if (plain) {
        out += text.toUtf8();
        return;
    }
    QString clean;
    clean.reserve(text.size() + 16);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (u == '&')
            clean += QLatin1String("&amp;");
        else if (u == '<')
            clean += QLatin1String("&lt;");
        else if (u == '>')
            clean += QLatin1String("&gt;");
        else if (u == '"')
            clean += QLatin1String("&quot;");
        else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // Both halves go in together and ++i steps past the low one, so a surrogate that
            // reaches the last branch is unpaired and gets dropped.
            clean += c;
            clean += text.at(++i);
        } else if (!needs_care_in_xml(u) || u == '\t')
            clean += c;
    }
    out += clean.toUtf8();
}

} // namespace kaf
