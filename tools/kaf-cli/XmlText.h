#pragma once

// Text as XML character data, as both the EPUB and the Kindle writers put it into their markup.

#include <QByteArray>
#include <QStringView>

namespace kaf {

// A UTF-16 unit that is not written as it stands: a markup character (escaped) or one XML does not allow (dropped,
// except the tab, and except a surrogate that is half of a pair).
inline bool needs_care_in_xml(ushort u) {
    return u == '&' || u == '<' || u == '>' || u == '"' || u < 0x20 || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE;
}

// Appends text as UTF-8 character data: markup characters escaped, characters XML does not allow dropped.
void append_xml_text(QByteArray& out, QStringView text);

} // namespace kaf
