#pragma once

// Finds the volumes and chapters of a novel's plain text.
//
// A line is a heading only when it is short and stands alone as its own line: 第一章 / 第1章 / 第两百零三章 /
// 第壹佰章 / 第十回 / 第三节 (chapters), 第一卷 / 卷一 / 第二部 / 第三篇 (volumes), and the named sections 序章, 楔子,
// 引子, 前言, 后记, 番外, 外传, 尾声, 完本感言 and their kin. Chapters after a volume heading are listed under it (a
// two-level table of contents) until the next volume or a closing section (后记, 完本感言). A side story (番外,
// 外传) stays in the open volume too, unless the text has just said that the story is over (a last paragraph such
// as "（全书完）" or "正文完"): then it and what follows stand at the top level. Text before the first heading is
// kept as a leading section of its own.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

namespace kaf {

// Longest line, in characters, that can still be a heading.
constexpr int MAX_HEADING_LENGTH = 40;
// Title of the text before the first heading.
extern const QString LEADING_TITLE;
// Title of a text that has no heading at all.
extern const QString WHOLE_TEXT_TITLE;

// One line read as a heading.
struct Heading {
    enum class Kind { None, Volume, Chapter, Closing };
    Kind kind = Kind::None;
    QString title;           // as the table of contents shows it, blanks collapsed
    QString volume;          // a volume named on the chapter's own line, as in "第一卷 风起 第一章 少年"
    bool side_story = false; // 番外 or 外传
};

// Reads one line (already trimmed) as a heading; Kind::None for ordinary text.
Heading classify_line(const QString& line);

// Whether a paragraph says that the story is over: it is, or ends in, 全书完, 全文完, 正文完 (and 完结 forms),
// 本书完 or 全剧终, or it is 完, 终, 完结, 完本 or 大结局 alone (brackets and punctuation aside).
bool ends_the_story(const QString& paragraph);

// One page of the book in reading order.
struct Section {
    enum class Kind { Leading, Volume, Chapter };
    Kind kind = Kind::Chapter;
    QString title;
    QStringList paragraphs; // trimmed, never empty
    bool in_volume = false; // a chapter listed under the volume before it
};

// Collects the sections of a text that comes in pieces; a line may be cut between two pieces. Blank lines are
// dropped; each other line is a paragraph or a heading.
class ChapterSplitter {
public:
    void add_text(QStringView piece);
    QVector<Section> finish();

private:
    void add_line(QString line);
    void add_paragraph(QString line);
    bool repeats_last(Section::Kind kind, const QString& title) const;
    bool story_has_ended() const;
    void open_volume(const QString& title);
    void add_chapter(const QString& title);

    QVector<Section> sections_;
    bool volume_open_ = false;
    QString volume_title_;
    QString unfinished_line_; // the end of the last piece, when it did not end a line
};

// Splits a whole text into its sections.
QVector<Section> split_chapters(const QString& text);

} // namespace kaf
