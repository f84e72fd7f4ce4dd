#pragma once

// Small walks over a libxml2 tree shared by the page lookups and the markup writer. Everything here is iterative:
// pages with thousands of entries, or thousands of unclosed elements, cost neither quadratic time nor deep stacks.

#include <libxml/tree.h>

#include <QByteArray>

namespace xml_tree {

inline const char* chars(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}
inline const xmlChar* xml_chars(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

inline bool is_element(const xmlNode* node) {
    return node != nullptr && node->type == XML_ELEMENT_NODE;
}

inline bool is_document(const xmlNode* node) {
    return node != nullptr && (node->type == XML_HTML_DOCUMENT_NODE || node->type == XML_DOCUMENT_NODE);
}

inline bool is_text(const xmlNode* node) {
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// Elements and the document hold the children we walk; entity references share their children with the entity
// and are never walked into.
inline bool holds_children(const xmlNode* node) {
    return is_element(node) || is_document(node);
}

// The node after `node` in document order, staying below `root`; nullptr at the end. With `enter` false the
// children of `node` are passed over.
inline xmlNode* next_in_order(const xmlNode* node, const xmlNode* root, bool enter = true) {
    if (enter && holds_children(node) && node->children != nullptr)
        return node->children;
    while (node != nullptr && node != root) {
        if (node->next != nullptr)
            return node->next;
        node = node->parent;
    }
    return nullptr;
}

// The first node below `root` in document order.
inline xmlNode* first_below(const xmlNode* root) {
    return holds_children(root) ? root->children : nullptr;
}

// The attribute of an element by name, or nullptr. Only elements carry attributes (a document's struct has no
// properties field, so it must never be read as one).
inline xmlAttr* find_attr(const xmlNode* node, const char* name) {
    if (!is_element(node))
        return nullptr;
    for (xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next)
        if (xmlStrEqual(attr->name, xml_chars(name)))
            return attr;
    return nullptr;
}

// An attribute's value as UTF-8; empty for an attribute written without one.
inline QByteArray attr_value(const xmlAttr* attr) {
    const xmlNode* child = attr->children;
    if (child != nullptr && child->next == nullptr && child->content != nullptr)
        return QByteArray(chars(child->content)); // the usual single text child
    QByteArray value;
    for (; child != nullptr; child = child->next)
        if (child->content != nullptr)
            value += chars(child->content);
    return value;
}

} // namespace xml_tree
