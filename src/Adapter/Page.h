#pragma once

// Parsed pages and the page-lookup words the site adapters are written in: first, all, second, third, last,
// second-to-last, class, id, meta, the link in, its href, text, stripped, markup, inner markup.
//
// Reading from an element the page lacks throws LookupError. Adapters let it run to the edge of the operation,
// where it becomes that operation's failure value; it never leaves the adapter. Looking further below a missing
// element is no failure yet: it gives another missing element, and the error names the whole way looked down,
// e.g. "页面缺少元素：class=\"intro\" 内的 img". Listing (all) below a missing element is reading from it and
// throws, so a missing list container never passes for an empty list.

#include "Util/Result.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

struct _xmlDoc;
struct _xmlNode;

class LookupError : public std::runtime_error {
public:
    explicit LookupError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// What an element must match: a tag name, a class, an id, an attribute value, or several of these together.
// class with one word matches an element that has it among its classes; several words match only an element
// whose class attribute is exactly that text. Tag names compare case-insensitively (the parsers write them in
// lower case), attribute values exactly. A Match with nothing set matches every element.
class Match {
public:
    Match& tag(const QString& name);
    Match& cls(const QString& value);
    Match& id(const QString& value);
    Match& attr(const QString& name, const QString& value);

    bool matches(_xmlNode* node) const;
    QString describe() const; // for error texts, as "div class=\"intro\""

private:
    QString tag_;
    QString class_;
    QList<QPair<QString, QString>> attrs_; // id is attrs_ "id"

    // The same in UTF-8, as the tree holds them, so matching a large page converts nothing per element.
    QByteArray tag_utf8_;
    QByteArray class_utf8_;
    bool class_is_one_word_ = false;
    QList<QPair<QByteArray, QByteArray>> attrs_utf8_;
};

// Shorthands: tag("dd"), cls("novel-list"), id("list"), tag("div").cls("intro").
Match tag(const QString& name);
Match cls(const QString& value);
Match id(const QString& value);

class Page;

// A light handle on one element, valid while its Page lives. A missing element is a Node too: lookups below it
// give missing elements, and reading from it throws LookupError naming what was looked for.
class Node {
public:
    Node() = default;

    bool exists() const { return node_ != nullptr; }
    explicit operator bool() const { return exists(); }

    // Lookups below this element, in document order.
    Node first(const Match& match) const;
    class NodeList all(const Match& match) const;
    // The link in this element: the first a below it.
    Node link() const;
    // The elements directly below this one, in order (text between them is passed over). Throws when missing.
    NodeList children() const;
    // The words of the class attribute, in order; none when the element has no class. Throws when missing.
    QStringList classes() const;

    // Reading; each throws LookupError when the element is missing. The page root (Page::root) is the document
    // itself: its tag name is empty, it has no attributes, and its markup is that of everything in the page.
    QString tag_name() const;
    bool has_attr(const QString& name) const;
    QString attr(const QString& name) const; // also throws when the element lacks the attribute
    QString href() const { return attr(QStringLiteral("href")); }
    QString src() const { return attr(QStringLiteral("src")); }
    // every piece of text below, joined in order; script and style contents are text too, comments are not
    QString text() const;
    QString stripped() const;     // text() without leading and trailing white space (U+00A0 and U+3000 included)
    QString markup() const;       // the element written back as HTML (see Markup.h for the exact form)
    QString inner_markup() const; // the part of markup() between its first ">" and its last "<"

private:
    friend class Page;
    friend class NodeList;
    Node(_xmlNode* node, QString description) : node_(node), description_(std::move(description)) {}
    void require() const;
    QString describe_below(const Match& match) const;

    _xmlNode* node_ = nullptr;
    QString description_; // what was looked up, for error texts
};

// Elements in document order; counting words from 1 give a missing Node when the list is too short.
class NodeList {
public:
    NodeList() = default;
    NodeList(QList<Node> nodes, QString description) : nodes_(std::move(nodes)), description_(std::move(description)) {}

    int size() const { return nodes_.size(); }
    bool empty() const { return nodes_.isEmpty(); }
    Node at(int index) const; // from 0
    Node first() const { return at(0); }
    Node second() const { return at(1); }
    Node third() const { return at(2); }
    Node last() const;
    Node second_to_last() const;

    QList<Node>::const_iterator begin() const { return nodes_.begin(); }
    QList<Node>::const_iterator end() const { return nodes_.end(); }

private:
    Node pick(int index, const QString& which) const;

    QList<Node> nodes_;
    QString description_;
};

// A parsed page; owns the tree.
class Page {
public:
    // libxml2's tolerant HTML parser: accepts broken markup and repairs it (adds html and body, closes a p where
    // a block starts, drops stray end tags). The text is parsed as the UTF-8 it already is; a charset named inside
    // the page is ignored. In both parsers an attribute written without a value (<input disabled>) has the empty
    // value, and an element that never closes ends where its parent does.
    static Page parse(const QString& html);
    // The plain, non-repairing variant: keeps elements as written. Every start tag opens an element under the
    // one open at that point (void elements and "<x/>" hold nothing), an end tag closes the nearest open element
    // of its name and everything opened inside it, an end tag without an open element is ignored; nothing is
    // implied, moved or closed early. Script and style contents are raw text; comments are kept; doctypes and
    // processing instructions are dropped. A NUL character reads as U+FFFD.
    static Page parse_plain(const QString& html);

    Page(Page&&) noexcept;
    Page& operator=(Page&&) noexcept;
    ~Page();

    Node root() const;
    Node first(const Match& match) const { return root().first(match); }
    NodeList all(const Match& match) const { return root().all(match); }

    // meta "p": the content of the first element whose property is p; meta name "n": the same with name.
    // Throws LookupError when there is no such element or it has no content attribute.
    QString meta(const QString& property) const;
    QString meta_name(const QString& name) const;

    // The text the page was parsed from, as decoded: for the rare site that reads a piece of its page by a text
    // pattern (a script's string) rather than by its elements.
    const QString& html() const;

private:
    Page();
    QString meta_by(const char* attribute, const QString& value) const;
    struct Doc;
    std::unique_ptr<Doc> doc_;
};
