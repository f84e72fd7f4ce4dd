#pragma once

// Writing a parsed element back as HTML. The sites' clean-up rules replace and cut pieces of this text ("<p>"
// becomes "<p>&nbsp;&nbsp;", everything after the last "<br/>" is taken, ...), so the form is fixed here and kept
// independent of libxml2's own writer, which writes "<br />" on XHTML pages and can run on into following
// siblings:
// - a start tag with the attributes in source order, each as name="value"; in values &, <, > and " are escaped;
//   an attribute written without a value (<input disabled>) has the empty value and is written disabled="";
// - void elements (area, base, br, col, embed, hr, img, input, link, meta, param, source, track, wbr) as "<br/>",
//   "<img src=\"a.jpg\"/>"; every other element with its start and end tag, also when empty ("<div></div>");
// - text with only &, <, > escaped; every other character, the no-break space included, written as itself;
// - script and style contents written as they are;
// - comments as "<!--...-->"; doctypes are not written.
// The element ends with its own end tag: nothing after it is written.

#include <QString>

struct _xmlNode;

// The markup of an element, or of everything in the page when given the document.
QString markup_of(const _xmlNode* node);

// The part of a markup text between its first ">" and its last "<"; empty when there is none (a void element).
QString inner_markup_of(const QString& markup);

// True for the elements written without an end tag.
bool is_void_element(const char* name);
