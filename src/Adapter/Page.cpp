/*
 * Parses a site's HTML into a libxml2 tree and answers lookups on it with light handles that carry
 * a description of how they were reached. Either parser fills a Page, which owns the tree; root()
 * hands out the document as a Node, and further lookups walk the tree in document order, testing
 * elements against a Match. A lookup that finds nothing gives a Node with a null pointer and the
 * lengthened description, and the failure surfaces when something is read from it. Nodes and lists
 * borrow from the tree, so the Page must outlive them.
 */
#include "Adapter/Page.h"

#include "Adapter/Markup.h"
#include "Adapter/PlainHtmlParser.h"
#include "Adapter/XmlTree.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <QRegularExpression>
#include <QStringList>

#include <vector>

using namespace xml_tree;

namespace {

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The words of a class attribute, as the page separates them.
QList<QByteArray> class_words(const QByteArray& value) {
    QList<QByteArray> words;
    int start = -1;
    // Runs one step past the last byte and counts the end as a space, so a word touching the end
    // is still stored: in "a bc" the step at 4 appends the two bytes from 2.
    for (int i = 0; i <= value.size(); ++i) {
        const bool space = i == value.size() || is_html_space(value.at(i));
        if (!space && start < 0)
            start = i;
        if (space && start >= 0) {
            words.append(value.mid(start, i - start));
            start = -1;
        }
    }
    return words;
}

// Tests each occurrence for a space or the text's edge on both sides, without splitting the
// attribute. For "intro" in "introduction intro" the hit at 0 is followed by "d" and fails; the
// hit at 13 ends the text and counts. The word must not be empty, which cls() ensures by asking
// for exactly one word.
bool has_class_word(const QByteArray& classes, const QByteArray& word) {
    const int length = word.size();
    for (int at = classes.indexOf(word); at >= 0; at = classes.indexOf(word, at + 1)) {
        const bool starts_word = at == 0 || is_html_space(classes.at(at - 1));
        const bool ends_word = at + length == classes.size() || is_html_space(classes.at(at + length));
        if (starts_word && ends_word)
            return true;
    }
    return false;
}

// An absent attribute never equals anything, not even an empty wanted value; has a bare attribute
// been written, its empty value does match.
bool attr_equals(const xmlNode* node, const char* name, const QByteArray& value) {
    const xmlAttr* attr = find_attr(node, name);
    return attr != nullptr && attr_value(attr) == value;
}

QString name_value(const QString& name, const QString& value) {
    return QStringLiteral("%1=\"%2\"").arg(name, value);
}

// libxml2 hands an attribute written without a value to the tree builder as a null value, which the builder
// turns into the attribute's own name for a few HTML names (disabled="disabled") and into no value for the rest.
// Giving every such attribute the empty value makes both parsers agree and the markup predictable.
void start_element_with_empty_values(void* context, const xmlChar* name, const xmlChar** attributes) {
    // A tag without attributes comes with a null list, which the loop below must not read.
    if (attributes == nullptr) {
        xmlSAX2StartElement(context, name, attributes);
        return;
    }
    // Borrows the parser's strings for the length of the call; names and values alternate, and a
    // null name ends the list.
    std::vector<const xmlChar*> filled;
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        filled.push_back(attributes[i]);
        filled.push_back(attributes[i + 1] != nullptr ? attributes[i + 1] : xml_chars(""));
    }
    filled.push_back(nullptr);
    xmlSAX2StartElement(context, name, filled.data());
}

// libxml2 must be set up once before threads parse at the same time (the search asks every site at once).
void prepare_libxml2() {
    // The initialisation of a local static runs once, and other threads arriving meanwhile wait
    // for it to finish.
    static const bool prepared = [] {
        xmlInitParser();
        return true;
    }();
    (void)prepared;
}

xmlDoc* parse_tolerant_html(const QByteArray& utf8) {
    // IGNORE_ENC and the forced "UTF-8": the text is already decoded, so the page's own meta charset must not
    // decode it a second time. HUGE lifts the nesting limit of 256 past which libxml2 stops reading: this libxml2
    // does not close a dd where the next dd starts, so a list of unclosed entries nests one level per entry.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
    htmlParserCtxtPtr context = htmlNewParserCtxt();
    if (context == nullptr)
        return nullptr;
    // Must be set before reading starts, since elements are built during the read.
    context->sax->startElement = start_element_with_empty_values;
    xmlDoc* tree = htmlCtxtReadMemory(context, utf8.constData(), utf8.size(), nullptr, "UTF-8", options);
    // Frees the parser state but not the tree, which now belongs to the caller.
    htmlFreeParserCtxt(context);
    return tree;
}

const QString missing_element = QStringLiteral("页面缺少元素：");

} // namespace

// ---- Match ------------------------------------------------------------------------------------------------

Match& Match::tag(const QString& name) {
    tag_ = name.toLower();
    tag_utf8_ = tag_.toUtf8();
    return *this;
}

// A single word is stored without surrounding spaces and later sought among an element's classes.
// With several, the whole text is compared, so "a b" does not match "b a" or "a  b". An empty
// value sets no class condition.
Match& Match::cls(const QString& value) {
    class_ = value;
    const QList<QByteArray> words = class_words(value.toUtf8());
    class_is_one_word_ = words.size() == 1;
    class_utf8_ = class_is_one_word_ ? words.first() : value.toUtf8();
    return *this;
}

Match& Match::id(const QString& value) {
    return attr(QStringLiteral("id"), value);
}

Match& Match::attr(const QString& name, const QString& value) {
    // Conditions add up, while a second tag() or cls() replaces the first. The QString copy serves
    // describe(), the UTF-8 copy matches(); both must be kept in step.
    attrs_.append({name.toLower(), value});
    attrs_utf8_.append({name.toLower().toUtf8(), value.toUtf8()});
    return *this;
}

bool Match::matches(_xmlNode* node) const {
    if (!is_element(node))
        return false;
    if (!tag_utf8_.isEmpty() && tag_utf8_ != chars(node->name))
        return false;
    if (!class_.isEmpty()) {
        const xmlAttr* classes = find_attr(node, "class");
        if (classes == nullptr)
            return false;
        const QByteArray value = attr_value(classes);
        // The flag picks the test: word search for one word, exact comparison otherwise.
        if (class_is_one_word_ ? !has_class_word(value, class_utf8_) : value != class_utf8_)
            return false;
    }
    for (const auto& wanted : attrs_utf8_)
        if (!attr_equals(node, wanted.first.constData(), wanted.second))
            return false;
    return true;
}

QString Match::describe() const {
    QStringList parts;
    if (!tag_.isEmpty())
        parts << tag_;
    if (!class_.isEmpty())
        parts << name_value(QStringLiteral("class"), class_);
    for (const auto& wanted : attrs_)
        parts << name_value(wanted.first, wanted.second);
    return parts.isEmpty() ? QStringLiteral("*") : parts.join(QLatin1Char(' '));
}

Match tag(const QString& name) {
    return Match().tag(name);
}
Match cls(const QString& value) {
    return Match().cls(value);
}
Match id(const QString& value) {
    return Match().id(value);
}

// ---- Node -------------------------------------------------------------------------------------------------

void Node::require() const {
    // Reading methods call this before touching node_, so a missing element becomes an error
    // naming the path instead of a null access.
    if (node_ == nullptr)
        throw LookupError(missing_element + description_);
}

// The root has an empty description, so a path starts with the first thing looked up and grows to
// the right, outer element first.
QString Node::describe_below(const Match& match) const {
    return description_.isEmpty() ? match.describe() : description_ + QStringLiteral(" 内的 ") + match.describe();
}

Node Node::first(const Match& match) const {
    const QString description = describe_below(match);
    if (node_ == nullptr)
        return Node(nullptr, description);
    // Starts below node_, so an element is never its own match; node_ is passed along as the bound
    // of the walk.
    for (xmlNode* below = first_below(node_); below != nullptr; below = next_in_order(below, node_))
        if (match.matches(below))
            return Node(below, description);
    return Node(nullptr, description);
}

NodeList Node::all(const Match& match) const {
    require();
    const QString description = describe_below(match); // shared by every element found
    QList<Node> found;
    for (xmlNode* below = first_below(node_); below != nullptr; below = next_in_order(below, node_))
        if (match.matches(below))
            found.append(Node(below, description));
    return NodeList(std::move(found), description);
}

Node Node::link() const {
    return first(tag(QStringLiteral("a")));
}

NodeList Node::children() const {
    require();
    const QString description = describe_below(Match());
    QList<Node> found;
    // Follows siblings without descending, unlike all().
    for (xmlNode* below = first_below(node_); below != nullptr; below = below->next)
        if (is_element(below))
            found.append(Node(below, description));
    return NodeList(std::move(found), description);
}

QStringList Node::classes() const {
    require();
    const xmlAttr* found = find_attr(node_, "class");
    // Having no class is an ordinary answer here, whereas attr() throws for an absent attribute.
    if (found == nullptr)
        return {};
    return QString::fromUtf8(attr_value(found)).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

QString Node::tag_name() const {
    require();
    return is_element(node_) ? QString::fromUtf8(chars(node_->name)) : QString();
}

bool Node::has_attr(const QString& name) const {
    require();
    return find_attr(node_, name.toUtf8().constData()) != nullptr;
}

QString Node::attr(const QString& name) const {
    require();
    const xmlAttr* found = find_attr(node_, name.toUtf8().constData());
    if (found == nullptr) {
        // The root's description is empty, so the error names the page instead.
        const QString element = description_.isEmpty() ? QStringLiteral("页面") : description_;
        throw LookupError(QStringLiteral("页面元素缺少属性：%1 的 %2").arg(element, name));
    }
    return QString::fromUtf8(attr_value(found));
}

QString Node::text() const {
    require();
    // Gathers the pieces as UTF-8 and converts once at the end.
    QByteArray text;
    for (xmlNode* below = first_below(node_); below != nullptr; below = next_in_order(below, node_))
        if (is_text(below) && below->content != nullptr)
            text += chars(below->content);
    return QString::fromUtf8(text);
}

// QString::trimmed takes every character QChar::isSpace names: the ASCII white space, U+0085, and the Unicode
// separators, among them U+00A0 and U+3000.
QString Node::stripped() const {
    return text().trimmed();
}

QString Node::markup() const {
    require();
    return markup_of(node_);
}

QString Node::inner_markup() const {
    return inner_markup_of(markup());
}

// ---- NodeList ---------------------------------------------------------------------------------------------

Node NodeList::at(int index) const {
    // The index counts from 0 but the error text from 1.
    return pick(index, QStringLiteral("第 %1 个").arg(index + 1));
}
Node NodeList::last() const {
    // On an empty list this asks for index -1, which pick() turns into a missing Node.
    return pick(size() - 1, QStringLiteral("最后一个"));
}
Node NodeList::second_to_last() const {
    return pick(size() - 2, QStringLiteral("倒数第二个"));
}

Node NodeList::pick(int index, const QString& which) const {
    // Filling all three places in one arg() call keeps a "%1" inside the description from being
    // taken for a placeholder. The position and list size go into the error: at(4) on three
    // elements reads "第 5 个，共 3 个".
    const QString description =
        QStringLiteral("%1（%2，共 %3 个）").arg(description_, which, QString::number(nodes_.size()));
    if (index < 0 || index >= nodes_.size())
        return Node(nullptr, description);
    return Node(nodes_.at(index).node_, description);
}

// ---- Page -------------------------------------------------------------------------------------------------

struct Page::Doc {
    // Owned here; freeing it frees the nodes that Node handles point to.
    xmlDoc* tree = nullptr;
    QString html;
    ~Doc() {
        if (tree != nullptr)
            xmlFreeDoc(tree);
    }
};

Page::Page() : doc_(std::make_unique<Doc>()) {}
// Defaulted here because unique_ptr needs the complete Doc to destroy it. Moving passes the tree
// on at the same address, so existing Nodes stay valid under the new Page; the moved-from Page
// holds a null doc_, which root() and html() allow for.
Page::Page(Page&&) noexcept = default;
Page& Page::operator=(Page&&) noexcept = default;
Page::~Page() = default;

Page Page::parse(const QString& html) {
    prepare_libxml2();
    Page page;
    page.doc_->html = html;
    page.doc_->tree = parse_tolerant_html(html.toUtf8());
    if (page.doc_->tree == nullptr) // libxml2 gives no document for an empty text
        page.doc_->tree = htmlNewDocNoDtD(nullptr, nullptr);
    return page;
}

Page Page::parse_plain(const QString& html) {
    prepare_libxml2();
    Page page;
    // Keeps the text as given, NULs included; the replacement below works on a copy for the tree.
    page.doc_->html = html;
    // The tree holds C strings, where a NUL would cut a name, value or text short: it reads as U+FFFD instead.
    QString text = html;
    text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    page.doc_->tree = parse_plain_html(text.toUtf8());
    return page;
}

Node Page::root() const {
    if (doc_ == nullptr || doc_->tree == nullptr)
        return Node(nullptr, QStringLiteral("页面"));
    // libxml2 lays out xmlDoc with the same leading fields as xmlNode, links and type among them,
    // so the walks work on it. Element fields such as properties do not exist there, so check
    // is_element before using them.
    return Node(reinterpret_cast<xmlNode*>(doc_->tree), QString());
}

const QString& Page::html() const {
    static const QString none;
    return doc_ != nullptr ? doc_->html : none;
}

QString Page::meta(const QString& property) const {
    return meta_by("property", property);
}
QString Page::meta_name(const QString& name) const {
    return meta_by("name", name);
}

QString Page::meta_by(const char* attribute, const QString& value) const {
    const QString key = QString::fromLatin1(attribute);
    // Takes the first element of any tag carrying the value. If that one lacks content, the call
    // throws without trying later ones.
    const Node found = root().first(Match().attr(key, value));
    // Wraps the result under a "meta ..." description, so both errors attr() can throw name the
    // property asked for.
    return Node(found.node_, QStringLiteral("meta ") + name_value(key, value)).attr(QStringLiteral("content"));
}
