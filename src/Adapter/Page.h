#pragma once

// Parsed pages and the page-lookup words the site adapters are written in: first, all, second, third, last,
// second-to-last, class, id, meta, the link in, its href, text, stripped, markup, inner markup.
//
// Reading from an element the page lacks throws LookupError. Adapters let it run to the edge of the operation,
// where it becomes that operation's failure value; it never leaves the adapter.

#include "com/Result.h"

#include <QList>
#include <QString>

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
// whose class attribute is exactly that text.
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

    // Reading.
    QString tag_name() const;
    bool has_attr(const QString& name) const;
    QString attr(const QString& name) const; // throws when the element is missing or lacks the attribute
    QString href() const { return attr(QStringLiteral("href")); }
    QString src() const { return attr(QStringLiteral("src")); }
    QString text() const;     // every piece of text below, joined in order
    QString stripped() const; // text() without leading and trailing white space (U+00A0 and U+3000 included)
    QString markup() const;   // the element written back as HTML (see Markup.h for the exact form)
    QString inner_markup() const; // the part of markup() between its first ">" and its last "<"

    _xmlNode* raw() const { return node_; }

private:
    friend class Page;
    friend class NodeList;
    Node(_xmlNode* node, QString description) : node_(node), description_(std::move(description)) {}
    void require() const;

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
    Node last() const { return at(size() - 1); }
    Node second_to_last() const { return at(size() - 2); }

    QList<Node>::const_iterator begin() const { return nodes_.begin(); }
    QList<Node>::const_iterator end() const { return nodes_.end(); }

private:
    QList<Node> nodes_;
    QString description_;
};

// A parsed page; owns the tree.
class Page {
public:
    // libxml2's tolerant HTML parser: accepts broken markup and repairs it.
    static Page parse(const QString& html);
    // The plain, non-repairing variant: keeps elements as written (no implied html/body, no moved elements).
    static Page parse_plain(const QString& html);

    Page(Page&&) noexcept;
    Page& operator=(Page&&) noexcept;
    ~Page();

    Node root() const;
    Node first(const Match& match) const { return root().first(match); }
    NodeList all(const Match& match) const { return root().all(match); }

    // meta "p": the content of the first element whose property is p; meta name "n": the same with name.
    QString meta(const QString& property) const;
    QString meta_name(const QString& name) const;

private:
    Page();
    struct Doc;
    std::unique_ptr<Doc> doc_;
};
