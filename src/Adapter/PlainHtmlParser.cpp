#include "Adapter/PlainHtmlParser.h"

#include "Adapter/Markup.h"
#include "Adapter/XmlTree.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <QHash>
#include <QSet>

#include <cstring>
#include <vector>

using namespace xml_tree;

namespace {

// The attributes of one element as its tag is read: the first of a repeated name counts. Each is looked up and
// appended in constant time, so a tag with very many attributes costs no more than their bytes (libxml2's
// xmlNewProp walks the whole list to append).
class AttributeList {
public:
    explicit AttributeList(xmlNode* element) : element_(element) {}

    void add(const QByteArray& name, const QByteArray& value) {
        if (names_.contains(name))
            return;
        names_.insert(name);
        // Without a node, xmlNewProp neither walks a list nor reads entities in the value, which is decoded text.
        xmlAttr* attribute = xmlNewProp(nullptr, xml_chars(name.constData()), xml_chars(value.constData()));
        if (attribute == nullptr)
            return;
        xmlSetTreeDoc(reinterpret_cast<xmlNode*>(attribute), element_->doc);
        attribute->parent = element_;
        attribute->prev = last_;
        if (last_ != nullptr)
            last_->next = attribute;
        else
            element_->properties = attribute;
        last_ = attribute;
    }

private:
    xmlNode* element_;
    xmlAttr* last_ = nullptr;
    QSet<QByteArray> names_;
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int hex_value(char c) {
    return is_digit(c) ? c - '0' : lower(c) - 'a' + 10;
}

void append_utf8(QByteArray& out, uint code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD; // what no character may be
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// "&#20013;", "&#x4e2d;" (the ";" may be missing); `at` points at the "#". Returns the end, or nullptr when no
// digits follow.
const char* read_numeric_entity(const char* at, const char* end, QByteArray& out) {
    const char* p = at + 1;
    const bool hex = p < end && (*p == 'x' || *p == 'X');
    if (hex)
        ++p;
    const char* digits = p;
    uint code = 0;
    for (; p < end && (hex ? is_hex_digit(*p) : is_digit(*p)); ++p)
        if (code <= 0x10FFFF) // keep reading an absurd number, but stop growing it
            code = code * (hex ? 16 : 10) + static_cast<uint>(hex ? hex_value(*p) : *p - '0');
    if (p == digits)
        return nullptr;
    append_utf8(out, code);
    return (p < end && *p == ';') ? p + 1 : p;
}

// "&nbsp;" and the other HTML 4 names; the ";" is required. `at` points just after the "&".
const char* read_named_entity(const char* at, const char* end, QByteArray& out) {
    const char* p = at;
    while (p < end && (is_letter(*p) || is_digit(*p)))
        ++p;
    if (p == at || p >= end || *p != ';')
        return nullptr;
    const QByteArray name(at, static_cast<int>(p - at));
    const htmlEntityDesc* entity = htmlEntityLookup(xml_chars(name.constData()));
    if (entity == nullptr)
        return nullptr;
    append_utf8(out, entity->value);
    return p + 1;
}

QByteArray decode_entities(const char* begin, const char* end) {
    QByteArray out;
    out.reserve(static_cast<int>(end - begin));
    const char* run = begin;
    for (const char* at = begin; at < end;) {
        const char* amp = static_cast<const char*>(std::memchr(at, '&', static_cast<size_t>(end - at)));
        if (amp == nullptr)
            break;
        out.append(run, static_cast<int>(amp - run));
        QByteArray decoded;
        const char* after = (amp + 1 < end && amp[1] == '#') ? read_numeric_entity(amp + 1, end, decoded)
                                                             : read_named_entity(amp + 1, end, decoded);
        if (after == nullptr) {
            out += '&'; // not an entity: the "&" stands for itself
            at = run = amp + 1;
            continue;
        }
        out += decoded;
        at = run = after;
    }
    out.append(run, static_cast<int>(end - run));
    return out;
}

bool is_raw_text_element(const QByteArray& name) {
    return name == "script" || name == "style";
}

class PlainReader {
public:
    explicit PlainReader(const QByteArray& utf8)
        : at_(utf8.constData()), end_(utf8.constData() + utf8.size()), doc_(htmlNewDocNoDtD(nullptr, nullptr)) {
        open_.push_back(reinterpret_cast<xmlNode*>(doc_));
    }

    xmlDoc* read() {
        while (at_ < end_) {
            const char* lt = static_cast<const char*>(std::memchr(at_, '<', static_cast<size_t>(end_ - at_)));
            if (lt == nullptr) {
                text_.append(at_, static_cast<int>(end_ - at_));
                break;
            }
            text_.append(at_, static_cast<int>(lt - at_));
            at_ = lt;
            if (!read_markup()) {
                text_ += '<'; // a "<" that starts no tag is text
                ++at_;
            }
        }
        flush_text();
        return doc_;
    }

private:
    bool starts_with(const char* prefix) const {
        const size_t length = std::strlen(prefix);
        return static_cast<size_t>(end_ - at_) >= length && std::memcmp(at_, prefix, length) == 0;
    }

    // Reads the tag, comment or declaration at "<"; false when the "<" starts none of them.
    bool read_markup() {
        if (starts_with("<!--")) {
            read_comment();
        } else if (starts_with("<!") || starts_with("<?")) {
            skip_past('>');
        } else if (starts_with("</") && at_ + 2 < end_ && is_letter(at_[2])) {
            read_end_tag();
        } else if (at_ + 1 < end_ && is_letter(at_[1])) {
            read_start_tag();
        } else {
            return false;
        }
        return true;
    }

    void skip_past(char c) {
        const char* found = static_cast<const char*>(std::memchr(at_, c, static_cast<size_t>(end_ - at_)));
        at_ = found == nullptr ? end_ : found + 1;
    }

    void skip_spaces() {
        while (at_ < end_ && is_space(*at_))
            ++at_;
    }

    QByteArray read_name() {
        QByteArray name;
        while (at_ < end_ && !is_space(*at_) && *at_ != '/' && *at_ != '>')
            name += lower(*at_++);
        return name;
    }

    void read_comment() {
        const char* body = at_ + 4;
        const QByteArray rest = QByteArray::fromRawData(body, static_cast<int>(end_ - body));
        const int close = rest.indexOf("-->");
        const char* body_end = close < 0 ? end_ : body + close;
        at_ = close < 0 ? end_ : body_end + 3;
        flush_text();
        const QByteArray content(body, static_cast<int>(body_end - body));
        xmlAddChild(open_.back(), xmlNewDocComment(doc_, xml_chars(content.constData())));
    }

    void read_end_tag() {
        at_ += 2;
        const QByteArray name = read_name();
        skip_past('>');
        flush_text();
        close_element(name);
    }

    // Closes the nearest open element of this name and everything opened inside it; no such element: ignored.
    // The count of open elements per name answers "none open" at once, so a page of stray end tags stays linear;
    // the walk down the stack only passes elements that it closes.
    // Open elements are counted under their stored names, which end at a NUL: a name holding one matches none.
    void close_element(const QByteArray& name) {
        if (name.contains('\0') || open_count_.value(name) == 0)
            return;
        while (open_.size() > 1) {
            const bool found = name == chars(open_.back()->name);
            pop_element();
            if (found)
                return;
        }
    }

    void push_element(xmlNode* element) {
        open_.push_back(element);
        ++open_count_[QByteArray(chars(element->name))];
    }

    void pop_element() {
        --open_count_[QByteArray(chars(open_.back()->name))];
        open_.pop_back();
    }

    void read_start_tag() {
        ++at_;
        const QByteArray name = read_name();
        flush_text();
        xmlNode* element = xmlNewDocNode(doc_, nullptr, xml_chars(name.constData()), nullptr);
        xmlAddChild(open_.back(), element);
        const bool self_closed = read_attributes(element);
        if (self_closed || is_void_element(name.constData()))
            return;
        push_element(element);
        if (is_raw_text_element(name))
            read_raw_text(element, name);
    }

    // Reads attributes up to and past the ">"; true when the tag ends in "/>".
    bool read_attributes(xmlNode* element) {
        AttributeList attributes(element);
        for (;;) {
            skip_spaces();
            if (at_ >= end_)
                return false;
            if (*at_ == '>') {
                ++at_;
                return false;
            }
            if (*at_ == '/') {
                ++at_;
                if (at_ < end_ && *at_ == '>') {
                    ++at_;
                    return true;
                }
                continue;
            }
            read_attribute(attributes);
        }
    }

    void read_attribute(AttributeList& attributes) {
        QByteArray name;
        // An "=" can only end a name after its first character.
        while (at_ < end_ && !is_space(*at_) && *at_ != '/' && *at_ != '>' && (*at_ != '=' || name.isEmpty()))
            name += lower(*at_++);
        skip_spaces();
        QByteArray value;
        if (at_ < end_ && *at_ == '=') {
            ++at_;
            skip_spaces();
            value = read_attribute_value();
        }
        attributes.add(name, value);
    }

    QByteArray read_attribute_value() {
        if (at_ < end_ && (*at_ == '"' || *at_ == '\'')) {
            const char quote = *at_++;
            const char* close = static_cast<const char*>(std::memchr(at_, quote, static_cast<size_t>(end_ - at_)));
            const char* value_end = close == nullptr ? end_ : close;
            const QByteArray value = decode_entities(at_, value_end);
            at_ = close == nullptr ? end_ : close + 1;
            return value;
        }
        const char* start = at_;
        while (at_ < end_ && !is_space(*at_) && *at_ != '>')
            ++at_;
        return decode_entities(start, at_);
    }

    // Script and style contents run, undecoded, up to "</name" followed by a space, "/", ">" or the end.
    void read_raw_text(xmlNode* element, const QByteArray& name) {
        const char* content_end = find_raw_text_end(name);
        if (content_end > at_)
            xmlAddChild(element, xmlNewDocTextLen(doc_, xml_chars(at_), static_cast<int>(content_end - at_)));
        at_ = content_end;
    }

    const char* find_raw_text_end(const QByteArray& name) const {
        const long tag_length = 2 + name.size();
        for (const char* p = at_; end_ - p >= tag_length; ++p) {
            if (p[0] != '<' || p[1] != '/' || qstrnicmp(p + 2, name.constData(), static_cast<uint>(name.size())) != 0)
                continue;
            const char* after = p + tag_length;
            if (after == end_ || is_space(*after) || *after == '/' || *after == '>')
                return p;
        }
        return end_;
    }

    void flush_text() {
        if (text_.isEmpty())
            return;
        const QByteArray decoded = decode_entities(text_.constData(), text_.constData() + text_.size());
        xmlAddChild(open_.back(), xmlNewDocTextLen(doc_, xml_chars(decoded.constData()), decoded.size()));
        text_.clear();
    }

    const char* at_;
    const char* end_;
    xmlDoc* doc_;
    std::vector<xmlNode*> open_;        // the document, then the open elements, innermost last
    QHash<QByteArray, int> open_count_; // open elements per name
    QByteArray text_;                   // text read since the last node, entities still undecoded
};

} // namespace

_xmlDoc* parse_plain_html(const QByteArray& utf8) {
    return PlainReader(utf8).read();
}
