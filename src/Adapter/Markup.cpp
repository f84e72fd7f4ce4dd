#include "Adapter/Markup.h"

#include "Adapter/XmlTree.h"

#include <cstring>

using namespace xml_tree;

namespace {

bool name_is(const xmlNode* node, const char* name) {
    return node != nullptr && node->name != nullptr && xmlStrEqual(node->name, xml_chars(name));
}

// Script and style hold program text that the page wrote as it is; escaping it would change it.
bool holds_raw_text(const xmlNode* element) {
    return is_element(element) && (name_is(element, "script") || name_is(element, "style"));
}

// Appends text with the given characters escaped; runs without any are copied in one piece.
void append_escaped(QByteArray& out, const char* text, bool in_attribute) {
    const char* run = text;
    for (const char* at = text; *at != '\0'; ++at) {
        const char* entity = nullptr;
        switch (*at) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = in_attribute ? "&quot;" : nullptr;
            break;
        default:
            break;
        }
        if (entity == nullptr)
            continue;
        out.append(run, static_cast<int>(at - run));
        out.append(entity);
        run = at + 1;
    }
    out.append(run);
}

void append_start_tag(QByteArray& out, const xmlNode* element) {
    out += '<';
    out += chars(element->name);
    for (const xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
        out += ' ';
        out += chars(attr->name);
        out += "=\"";
        append_escaped(out, attr_value(attr).constData(), true);
        out += '"';
    }
    out += is_void_element(chars(element->name)) ? "/>" : ">";
}

// What a node writes when the walk reaches it: a start tag, or the whole of a node without children.
void append_opening(QByteArray& out, const xmlNode* node) {
    switch (node->type) {
    case XML_ELEMENT_NODE:
        append_start_tag(out, node);
        break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        if (node->content == nullptr)
            break;
        if (holds_raw_text(node->parent))
            out += chars(node->content);
        else
            append_escaped(out, chars(node->content), false);
        break;
    case XML_COMMENT_NODE:
        out += "<!--";
        if (node->content != nullptr)
            out += chars(node->content);
        out += "-->";
        break;
    case XML_ENTITY_REF_NODE:
        out += '&';
        out += chars(node->name);
        out += ';';
        break;
    case XML_PI_NODE:
        out += "<?";
        out += chars(node->name);
        if (node->content != nullptr) {
            out += ' ';
            out += chars(node->content);
        }
        out += '>';
        break;
    default: // the document itself, doctypes
        break;
    }
}

// What a node writes when the walk leaves it: the end tag of an element that has one.
void append_closing(QByteArray& out, const xmlNode* node) {
    if (!is_element(node) || is_void_element(chars(node->name)))
        return;
    out += "</";
    out += chars(node->name);
    out += '>';
}

// Void elements are written whole by their start tag; whatever a broken tree hangs below them is not written.
bool writes_children(const xmlNode* node) {
    return is_document(node) || (is_element(node) && !is_void_element(chars(node->name)));
}

} // namespace

bool is_void_element(const char* name) {
    static const char* const void_elements[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                                "input", "link", "meta", "param", "source", "track", "wbr"};
    for (const char* candidate : void_elements)
        if (std::strcmp(candidate, name) == 0)
            return true;
    return false;
}

QString markup_of(const _xmlNode* node) {
    if (node == nullptr)
        return QString();
    QByteArray out;
    const xmlNode* current = node;
    append_opening(out, current);
    for (;;) {
        if (writes_children(current) && current->children != nullptr) {
            current = current->children;
            append_opening(out, current);
            continue;
        }
        // Leave finished nodes upwards until one has a next sibling; stop at the starting node so nothing after
        // it is written.
        for (;;) {
            append_closing(out, current);
            if (current == node)
                return QString::fromUtf8(out);
            if (current->next != nullptr) {
                current = current->next;
                append_opening(out, current);
                break;
            }
            current = current->parent;
        }
    }
}

QString inner_markup_of(const QString& markup) {
    const int open_end = markup.indexOf(QLatin1Char('>'));
    const int close_start = markup.lastIndexOf(QLatin1Char('<'));
    if (open_end < 0 || close_start <= open_end)
        return QString();
    return markup.mid(open_end + 1, close_start - open_end - 1);
}
