#include "ChapterSplitter.h"

#include <QStringView>

#include <algorithm>

namespace kaf {

const QString LEADING_TITLE = QStringLiteral("卷首");
const QString WHOLE_TEXT_TITLE = QStringLiteral("正文");

namespace {

const QString NUMERALS = QStringLiteral("零〇一二两三四五六七八九十百千万壹贰叁肆伍陆柒捌玖拾佰仟萬貳參陸兩廿卅");
const QString CHAPTER_UNITS = QStringLiteral("章回节節集话話幕");
const QString VOLUME_UNITS = QStringLiteral("卷部篇");
// What may follow a named heading such as 楔子 before its own title.
const QString SEPARATORS = QStringLiteral(" ：:、.．-—·（(【[「《");
// Characters that end a clause: a line that ends in one is a sentence that happens to start like a heading.
const QString CLAUSE_ENDS = QStringLiteral("，,、；;：:");
// Words that begin with a unit character in ordinary sentences (第三回合, 第一节课, 第一集团军).
const QStringList UNIT_WORDS = {QStringLiteral("回合"), QStringLiteral("节课"), QStringLiteral("集团")};
// First characters of every heading form; anything else is text without further tests.
const QString HEADING_STARTS = QStringLiteral("第卷正Cc序楔引前终終尾番外后後完");
// Marks that end a story's text, even at the end of a sentence; and those that do so only standing alone.
const QStringList STORY_END_SUFFIXES = {
    QStringLiteral("全书完"),   QStringLiteral("全文完"),   QStringLiteral("正文完"), QStringLiteral("全书完结"),
    QStringLiteral("全文完结"), QStringLiteral("正文完结"), QStringLiteral("本书完"), QStringLiteral("全剧终"),
    QStringLiteral("全書完"),   QStringLiteral("正文完結")};
const QStringList STORY_END_WORDS = {QStringLiteral("完"),    QStringLiteral("终"),   QStringLiteral("終"),
                                     QStringLiteral("完结"),  QStringLiteral("完結"), QStringLiteral("完本"),
                                     QStringLiteral("大结局")};
// Brackets and punctuation around an end mark: （全书完）, 【完】, ——全文完——.
const QString MARK_DRESSING = QStringLiteral("（）()【】[]〔〕《》「」『』<>—-~～…。.！!·　 ");
const QString TEXT_MARKER = QStringLiteral("正文");

struct NamedHeading {
    QString word;
    Heading::Kind kind;
    bool numbered; // may be followed directly by a number, 篇 or 之: 番外一, 番外篇, 番外之
    bool side_story = false;
};

// Longer words first, so 序章 is found before 序.
const QVector<NamedHeading> NAMED_HEADINGS = {
    {QStringLiteral("完本感言"), Heading::Kind::Closing, false},
    {QStringLiteral("完结感言"), Heading::Kind::Closing, false},
    {QStringLiteral("完結感言"), Heading::Kind::Closing, false},
    {QStringLiteral("后记"), Heading::Kind::Closing, false},
    {QStringLiteral("後記"), Heading::Kind::Closing, false},
    {QStringLiteral("序章"), Heading::Kind::Chapter, false},
    {QStringLiteral("序言"), Heading::Kind::Chapter, false},
    {QStringLiteral("楔子"), Heading::Kind::Chapter, false},
    {QStringLiteral("引子"), Heading::Kind::Chapter, false},
    {QStringLiteral("引言"), Heading::Kind::Chapter, false},
    {QStringLiteral("前言"), Heading::Kind::Chapter, false},
    {QStringLiteral("终章"), Heading::Kind::Chapter, false},
    {QStringLiteral("終章"), Heading::Kind::Chapter, false},
    {QStringLiteral("尾声"), Heading::Kind::Chapter, false},
    {QStringLiteral("尾聲"), Heading::Kind::Chapter, false},
    {QStringLiteral("番外"), Heading::Kind::Chapter, true, true},
    {QStringLiteral("外传"), Heading::Kind::Chapter, true, true},
    {QStringLiteral("外傳"), Heading::Kind::Chapter, true, true},
    {QStringLiteral("序"), Heading::Kind::Chapter, false},
};

bool is_numeral(QChar c) {
    return c.isDigit() || NUMERALS.contains(c);
}

int skip_blanks(const QString& s, int i) {
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return i;
}

// Runs of blanks (full-width ones included) become one plain blank.
QString collapse_blanks(const QString& line) {
    QString result;
    result.reserve(line.size());
    bool in_blank = false;
    for (const QChar c : line) {
        if (c.isSpace()) {
            in_blank = true;
            continue;
        }
        if (in_blank && !result.isEmpty())
            result.append(QLatin1Char(' '));
        in_blank = false;
        result.append(c);
    }
    return result;
}

bool reads_as_sentence(const QString& line) {
    return line.contains(QChar(u'。')) || CLAUSE_ENDS.contains(line.back());
}

// "第", a number in any of its written forms, and a unit: 第十二章, 第 3 卷, 第两百零三章.
struct Ordinal {
    int end = -1; // just past the unit; -1 when there is no ordinal
    QChar unit;
};

Ordinal match_ordinal(const QString& s, int from) {
    if (from >= s.size() || s.at(from) != QChar(u'第'))
        return {};
    int i = skip_blanks(s, from + 1);
    const int number_start = i;
    while (i < s.size() && is_numeral(s.at(i)))
        ++i;
    if (i == number_start)
        return {};
    i = skip_blanks(s, i);
    if (i >= s.size() || !(CHAPTER_UNITS.contains(s.at(i)) || VOLUME_UNITS.contains(s.at(i))))
        return {};
    for (const QString& word : UNIT_WORDS) {
        if (QStringView(s).mid(i).startsWith(word))
            return {};
    }
    return {i + 1, s.at(i)};
}

Heading ordinal_heading(const QString& line) {
    const Ordinal ordinal = match_ordinal(line, 0);
    if (ordinal.end < 0)
        return {};
    if (CHAPTER_UNITS.contains(ordinal.unit))
        return {Heading::Kind::Chapter, line, {}};
    // A chapter may be named on its volume's line: 第一卷 风起 第一章 少年.
    for (int p = ordinal.end; p < line.size(); ++p) {
        if (line.at(p) != QChar(u'第') || (p > ordinal.end && line.at(p - 1) != QLatin1Char(' ')))
            continue;
        const Ordinal chapter = match_ordinal(line, p);
        if (chapter.end >= 0 && CHAPTER_UNITS.contains(chapter.unit))
            return {Heading::Kind::Chapter, line.mid(p), line.left(p).trimmed()};
    }
    return {Heading::Kind::Volume, line, {}};
}

// 卷一, 卷二十 风起: the volume number without 第.
Heading numbered_volume(const QString& line) {
    int i = 1;
    while (i < line.size() && is_numeral(line.at(i)))
        ++i;
    if (i == 1 || (i < line.size() && !SEPARATORS.contains(line.at(i))))
        return {};
    return {Heading::Kind::Volume, line, {}};
}

// Chapter 12, CHAPTER 3 Title.
Heading english_chapter(const QString& line) {
    const QString word = QStringLiteral("chapter ");
    if (!line.startsWith(word, Qt::CaseInsensitive) || line.size() == word.size() || !line.at(word.size()).isDigit())
        return {};
    int i = word.size();
    while (i < line.size() && line.at(i).isDigit())
        ++i;
    if (i < line.size() && !SEPARATORS.contains(line.at(i)))
        return {};
    return {Heading::Kind::Chapter, line, {}};
}

Heading named_heading(const QString& line) {
    for (const NamedHeading& named : NAMED_HEADINGS) {
        if (!line.startsWith(named.word))
            continue;
        const int next = named.word.size();
        if (next == line.size() || SEPARATORS.contains(line.at(next)))
            return {named.kind, line, {}, named.side_story};
        const QChar c = line.at(next);
        if (named.numbered && (is_numeral(c) || c == QChar(u'篇') || c == QChar(u'之')))
            return {named.kind, line, {}, named.side_story};
        return {};
    }
    return {};
}

} // namespace

Heading classify_line(const QString& raw) {
    if (raw.isEmpty() || raw.size() > MAX_HEADING_LENGTH || !HEADING_STARTS.contains(raw.front()) ||
        reads_as_sentence(raw))
        return {};
    QString line = collapse_blanks(raw);
    if (line.startsWith(TEXT_MARKER) && line.size() > TEXT_MARKER.size())
        line = line.mid(TEXT_MARKER.size()).trimmed();
    if (line.isEmpty())
        return {};
    const QChar first = line.front();
    if (first == QChar(u'第'))
        return ordinal_heading(line);
    if (first == QChar(u'卷'))
        return numbered_volume(line);
    if (first == QLatin1Char('C') || first == QLatin1Char('c'))
        return english_chapter(line);
    return named_heading(line);
}

bool ends_the_story(const QString& paragraph) {
    int end = paragraph.size();
    while (end > 0 && MARK_DRESSING.contains(paragraph.at(end - 1)))
        --end;
    int start = 0;
    while (start < end && MARK_DRESSING.contains(paragraph.at(start)))
        ++start;
    const QStringView core = QStringView(paragraph).mid(start, end - start);
    for (const QString& suffix : STORY_END_SUFFIXES) {
        if (core.endsWith(suffix))
            return true;
    }
    return STORY_END_WORDS.contains(core.toString()) ||
           (end < paragraph.size() &&
            std::any_of(STORY_END_WORDS.cbegin(), STORY_END_WORDS.cend(), [&paragraph, end](const QString& word) {
                return QStringView(paragraph).left(end).endsWith(word) && end >= word.size() + 1 &&
                       MARK_DRESSING.contains(paragraph.at(end - word.size() - 1));
            }));
}

namespace {
bool is_line_end(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}
} // namespace

void ChapterSplitter::add_text(QStringView piece) {
    int start = 0;
    for (int i = 0; i < piece.size(); ++i) {
        if (!is_line_end(piece.at(i)))
            continue;
        const QStringView rest = piece.mid(start, i - start);
        if (unfinished_line_.isEmpty()) {
            add_line(rest.trimmed().toString());
        } else {
            unfinished_line_.append(rest);
            add_line(std::move(unfinished_line_).trimmed());
            unfinished_line_.clear();
        }
        start = i + 1;
    }
    unfinished_line_.append(piece.mid(start));
}

QVector<Section> ChapterSplitter::finish() {
    if (!unfinished_line_.isEmpty()) {
        add_line(std::move(unfinished_line_).trimmed());
        unfinished_line_.clear();
    }
    if (sections_.size() == 1 && sections_.front().kind == Section::Kind::Leading)
        sections_.front().title = WHOLE_TEXT_TITLE;
    return std::move(sections_);
}

// line is already trimmed.
void ChapterSplitter::add_line(QString line) {
    if (line.isEmpty())
        return;
    const Heading heading = classify_line(line);
    switch (heading.kind) {
    case Heading::Kind::None:
        add_paragraph(std::move(line));
        break;
    case Heading::Kind::Volume:
        open_volume(heading.title);
        break;
    case Heading::Kind::Chapter:
        if (!heading.volume.isEmpty() && !(volume_open_ && heading.volume == volume_title_))
            open_volume(heading.volume);
        if (heading.side_story && story_has_ended())
            volume_open_ = false;
        add_chapter(heading.title);
        break;
    case Heading::Kind::Closing:
        volume_open_ = false;
        add_chapter(heading.title);
        break;
    }
}

void ChapterSplitter::add_paragraph(QString line) {
    if (sections_.isEmpty())
        sections_.append(Section{Section::Kind::Leading, LEADING_TITLE, {}, false});
    sections_.back().paragraphs.append(std::move(line));
}

// A heading repeated right after itself (a title line copied into the chapter text) opens nothing new.
bool ChapterSplitter::repeats_last(Section::Kind kind, const QString& title) const {
    return !sections_.isEmpty() && sections_.back().kind == kind && sections_.back().title == title &&
           sections_.back().paragraphs.isEmpty();
}

// The text so far ends with a mark that the story is over.
bool ChapterSplitter::story_has_ended() const {
    return !sections_.isEmpty() && !sections_.back().paragraphs.isEmpty() &&
           ends_the_story(sections_.back().paragraphs.back());
}

void ChapterSplitter::open_volume(const QString& title) {
    volume_open_ = true;
    volume_title_ = title;
    if (!repeats_last(Section::Kind::Volume, title))
        sections_.append(Section{Section::Kind::Volume, title, {}, false});
}

void ChapterSplitter::add_chapter(const QString& title) {
    if (!repeats_last(Section::Kind::Chapter, title))
        sections_.append(Section{Section::Kind::Chapter, title, {}, volume_open_});
}

QVector<Section> split_chapters(const QString& text) {
    ChapterSplitter splitter;
    splitter.add_text(text);
    return splitter.finish();
}

} // namespace kaf
