#include "Adapter/SafeMarkup.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <vector>

const QString SafeMarkup::PICTURE_PLACEHOLDER = QStringLiteral("[图片]");

namespace {

enum class Kind { Kept, Dropped, Picture, LineEnd, CellEnd, Unwrapped };

struct Rule {
    Kind kind;
    const char* written; // the element written for a kept one
};

struct NamedRule {
    const char* name;
    Rule rule;
};

// Element name -> what becomes of it; names not listed are unwrapped.
const NamedRule RULES[] = {
    {"p", {Kind::Kept, "p"}},
    {"div", {Kind::Kept, "div"}},
    {"center", {Kind::Kept, "div"}},
    {"h1", {Kind::Kept, "h1"}},
    {"h2", {Kind::Kept, "h2"}},
    {"h3", {Kind::Kept, "h3"}},
    {"h4", {Kind::Kept, "h4"}},
    {"h5", {Kind::Kept, "h5"}},
    {"h6", {Kind::Kept, "h6"}},
    {"blockquote", {Kind::Kept, "blockquote"}},
    {"pre", {Kind::Kept, "pre"}},
    {"b", {Kind::Kept, "b"}},
    {"strong", {Kind::Kept, "strong"}},
    {"i", {Kind::Kept, "i"}},
    {"em", {Kind::Kept, "em"}},
    {"u", {Kind::Kept, "u"}},
    {"s", {Kind::Kept, "s"}},
    {"strike", {Kind::Kept, "s"}},
    {"del", {Kind::Kept, "del"}},
    {"ins", {Kind::Kept, "ins"}},
    {"sub", {Kind::Kept, "sub"}},
    {"sup", {Kind::Kept, "sup"}},
    {"small", {Kind::Kept, "small"}},
    {"big", {Kind::Kept, "big"}},
    {"span", {Kind::Kept, "span"}},
    {"font", {Kind::Kept, "span"}},
    {"img", {Kind::Picture, nullptr}},
    {"image", {Kind::Picture, nullptr}},
    {"tr", {Kind::LineEnd, nullptr}},
    {"li", {Kind::LineEnd, nullptr}},
    {"dt", {Kind::LineEnd, nullptr}},
    {"dd", {Kind::LineEnd, nullptr}},
    {"caption", {Kind::LineEnd, nullptr}},
    {"td", {Kind::CellEnd, nullptr}},
    {"th", {Kind::CellEnd, nullptr}},
};

const char* const DROPPED[] = {
    "script", "style",  "head",   "title", "meta",     "link",     "base",     "iframe", "frame",  "frameset",
    "object", "embed",  "applet", "param", "noscript", "template", "svg",      "math",   "select", "option",
    "button", "input",  "audio",  "video", "source",   "track",    "canvas",   "map",    "area",   "textarea",
    "dialog", "portal", "slot",   "xml",   "picture",  "noembed",  "noframes",
};

Rule rule_of(const xmlChar* name) {
    const char* text = reinterpret_cast<const char*>(name);
    for (const NamedRule& named : RULES) {
        if (std::strcmp(named.name, text) == 0)
            return named.rule;
    }
    for (const char* dropped : DROPPED) {
        if (std::strcmp(dropped, text) == 0)
            return {Kind::Dropped, nullptr};
    }
    return {Kind::Unwrapped, nullptr};
}

// Appends the text escaped, at most room characters of it; false when it did not fit.
bool append_escaped(QString& out, const xmlChar* text, int room) {
    const QString whole = QString::fromUtf8(reinterpret_cast<const char*>(text));
    for (const QChar c : whole.left(qMax(room, 0))) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else if (c.unicode() == 0)
            continue;
        else
            out += c;
    }
    return whole.size() <= room;
}

const char WRAPPER[] = "<html><body><div>";

// The markup parsed inside a wrapping element, so text before any element is not put into a paragraph of its own.
xmlDoc* parse(const QString& markup) {
    const QByteArray utf8 = WRAPPER + markup.left(SafeMarkup::MAX_INPUT_CHARS).toUtf8();
    // IGNORE_ENC: the text is decoded already; HUGE: a deep page is read to its end (the walk below is iterative).
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
    return htmlReadMemory(utf8.constData(), utf8.size(), nullptr, "UTF-8", options);
}

// The first element of that name among the children of node.
const xmlNode* child_named(const xmlNode* node, const char* name) {
    for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(child->name), name) == 0)
            return child;
    }
    return nullptr;
}

// Writes the safe form of a parsed tree, walking it without recursion: a hostile page may nest without end.
class Writer {
public:
    // wrapper: the element the markup was parsed in, which gives way to its contents.
    Writer(SafeMarkup& result, const xmlNode* wrapper) : result_(result), wrapper_(wrapper) {}

    void write(const xmlNode* first) {
        const xmlNode* node = first;
        while (node && !full()) {
            if (enter(node) && node->children) {
                node = node->children;
                continue;
            }
            while (node && !node->next) {
                node = node->parent;
                if (open_.empty() || open_.back().node != node)
                    return;
                leave();
            }
            if (node)
                node = node->next;
        }
        while (!open_.empty())
            leave();
    }

private:
    struct Open {
        const xmlNode* node;
        Rule rule;
        bool written; // its start tag was written
    };

    bool full() {
        if (!result_.cut && result_.markup.size() < SafeMarkup::MAX_OUTPUT_CHARS)
            return false;
        result_.cut = true;
        return true;
    }

    // Writes what comes before the node's children; true when the children are to be walked.
    bool enter(const xmlNode* node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (!append_escaped(result_.markup, node->content, SafeMarkup::MAX_OUTPUT_CHARS - result_.markup.size()))
                result_.cut = true;
            return false;
        }
        if (node->type != XML_ELEMENT_NODE || !node->name)
            return false;
        if (std::strcmp(reinterpret_cast<const char*>(node->name), "br") == 0) {
            result_.markup += QStringLiteral("<br/>");
            return false;
        }
        const Rule rule = node == wrapper_ ? Rule{Kind::Unwrapped, nullptr} : rule_of(node->name);
        if (rule.kind == Kind::Dropped)
            return false;
        if (rule.kind == Kind::Picture) {
            ++result_.pictures;
            result_.markup += SafeMarkup::PICTURE_PLACEHOLDER;
            return false;
        }
        if (!node->children) {
            end_of(rule);
            return false;
        }
        const bool written = rule.kind == Kind::Kept && depth_ < SafeMarkup::MAX_DEPTH;
        if (written) {
            ++depth_;
            result_.markup += QLatin1Char('<') + QLatin1String(rule.written) + QLatin1Char('>');
        }
        open_.push_back({node, rule, written});
        return true;
    }

    void leave() {
        const Open open = open_.back();
        open_.pop_back();
        if (open.written) {
            --depth_;
            result_.markup += QStringLiteral("</") + QLatin1String(open.rule.written) + QLatin1Char('>');
        }
        end_of(open.rule);
    }

    // A row or item ends its line, a cell ends with a blank; neither where the text already stands at a line's or
    // a blank's end, so empty rows of nested tables leave no column of empty lines.
    void end_of(const Rule& rule) {
        const QString& out = result_.markup;
        if (rule.kind == Kind::LineEnd && !out.isEmpty() && !out.endsWith(QStringLiteral("<br/>")) && !ends_block(out))
            result_.markup += QStringLiteral("<br/>");
        else if (rule.kind == Kind::CellEnd && !out.isEmpty() && !out.endsWith(QLatin1Char(' ')) &&
                 !out.endsWith(QStringLiteral("<br/>")) && !ends_block(out))
            result_.markup += QLatin1Char(' ');
    }

    static bool ends_block(const QString& out) {
        for (const char* block :
             {"</p>", "</div>", "</h1>", "</h2>", "</h3>", "</h4>", "</h5>", "</h6>", "</blockquote>", "</pre>"}) {
            if (out.endsWith(QLatin1String(block)))
                return true;
        }
        return false;
    }

    SafeMarkup& result_;
    const xmlNode* wrapper_;
    std::vector<Open> open_;
    int depth_ = 0;
};

} // namespace

SafeMarkup safe_markup(const QString& site_markup) {
    SafeMarkup result;
    if (site_markup.trimmed().isEmpty())
        return result;
    xmlDoc* tree = parse(site_markup);
    if (!tree)
        return result;
    const xmlNode* body = child_named(xmlDocGetRootElement(tree), "body");
    Writer(result, child_named(body, "div")).write(body ? body->children : nullptr);
    xmlFreeDoc(tree);
    if (result.cut)
        result.markup += QStringLiteral("……");
    if (site_markup.size() > SafeMarkup::MAX_INPUT_CHARS && !result.cut) {
        result.cut = true;
        result.markup += QStringLiteral("……");
    }
    return result;
}
