#pragma once

// The plain, non-repairing HTML reader behind Page::parse_plain. libxml2's HTML parser repairs as it goes (it
// closes a p where a div starts, implies html and body, and reports those repairs to SAX handlers as ordinary end
// tags), so even its SAX events do not show the page as written. This reader tokenizes the text itself and builds
// a libxml2 tree from the tags exactly as they stand:
// - a start tag opens an element under the element open at that point; void elements and "<x/>" hold nothing;
// - an end tag closes the nearest open element of its name and what was opened inside it; an end tag with no
//   open element of its name is ignored;
// - script and style contents are raw text up to their own end tag;
// - entities are decoded in text and attribute values (named ones need their ";", numeric ones do not);
// - names are lower-cased; an attribute written twice keeps its first value; an attribute without a value has the
//   empty value; comments are kept; doctypes, "<![CDATA[...]]>" and processing instructions are dropped.

#include <QByteArray>

struct _xmlDoc;

// The tree of a UTF-8 page; never null (an empty text gives an empty document). The caller frees it with xmlFreeDoc.
_xmlDoc* parse_plain_html(const QByteArray& utf8);
