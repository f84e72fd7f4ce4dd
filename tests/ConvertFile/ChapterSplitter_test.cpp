// Chapter detection of our kaf-cli: which lines are headings, how chapters nest under volumes, and that no text
// before, between or after the headings is lost.

#include "ChapterSplitter.h"

#include <gtest/gtest.h>

namespace {

using kaf::Heading;
using kaf::Section;

// Turns a kind into a word so that a failed comparison can be read. The switch has no default,
// which lets compilers warn when a kind is added but not named here; "?" is for a value outside
// the enumeration.
const char* kind_name(Heading::Kind kind) {
    switch (kind) {
    case Heading::Kind::None:
        return "none";
    case Heading::Kind::Volume:
        return "volume";
    case Heading::Kind::Chapter:
        return "chapter";
    case Heading::Kind::Closing:
        return "closing";
    }
    return "?";
}

// The accepted lines show the rules: 章, 回 and 节 after a number make a chapter, 卷, 部 and 篇 a
// volume. The title may follow without a blank, as in "第一章风起云涌". A leading "正文 " is dropped, and a
// run of blanks before the title shrinks to one space. A closing "！" is allowed in a title, while
// "。" or "，" at the end turns the line into text. A new rule should get a row in both halves,
// since each heading word also starts ordinary sentences.
TEST(ConvertChapterHeadings, LinesReadAsHeadingsOrText) {
    const struct {
        const char* line;
        Heading::Kind kind;
        const char* title; // nullptr: the line itself
    } cases[] = {
        {"第一章", Heading::Kind::Chapter, nullptr},
        {"第1章 少年", Heading::Kind::Chapter, nullptr},
        {"第001章", Heading::Kind::Chapter, nullptr},
        {"第１２章 全角数字", Heading::Kind::Chapter, nullptr},
        {"第两百零三章 风起", Heading::Kind::Chapter, nullptr},
        {"第壹佰章 大写数字", Heading::Kind::Chapter, nullptr},
        {"第十回 英雄", Heading::Kind::Chapter, nullptr},
        {"第三节 课堂", Heading::Kind::Chapter, nullptr},
        {"第一章风起云涌", Heading::Kind::Chapter, nullptr},
        {"第 12 章　　标题", Heading::Kind::Chapter, "第 12 章 标题"},
        {"第一章 他来了！", Heading::Kind::Chapter, nullptr},
        {"正文 第一章 开始", Heading::Kind::Chapter, "第一章 开始"},
        {"Chapter 3 The End", Heading::Kind::Chapter, nullptr},
        {"第一卷 风起", Heading::Kind::Volume, nullptr},
        {"第二部", Heading::Kind::Volume, nullptr},
        {"第三篇 归来", Heading::Kind::Volume, nullptr},
        {"卷二 云涌", Heading::Kind::Volume, nullptr},
        {"卷十二", Heading::Kind::Volume, nullptr},
        {"序章", Heading::Kind::Chapter, nullptr},
        {"序 少年游", Heading::Kind::Chapter, nullptr},
        {"楔子 血色黄昏", Heading::Kind::Chapter, nullptr},
        {"引子", Heading::Kind::Chapter, nullptr},
        {"前言", Heading::Kind::Chapter, nullptr},
        {"番外一 旧事", Heading::Kind::Chapter, nullptr},
        {"番外篇", Heading::Kind::Chapter, nullptr},
        {"番外之师父", Heading::Kind::Chapter, nullptr},
        {"外传一 旧事", Heading::Kind::Chapter, nullptr},
        {"外传 师父", Heading::Kind::Chapter, nullptr},
        {"尾声", Heading::Kind::Chapter, nullptr},
        {"后记", Heading::Kind::Closing, nullptr},
        {"完本感言", Heading::Kind::Closing, nullptr},
        // Sentences that only start like headings.
        {"第一次见面", Heading::Kind::None, nullptr},
        {"第三回合开始了", Heading::Kind::None, nullptr},
        {"第一节课上老师说", Heading::Kind::None, nullptr},
        {"第一章写完了。", Heading::Kind::None, nullptr},
        {"第二卷里他说，", Heading::Kind::None, nullptr},
        {"他读完了第一章", Heading::Kind::None, nullptr},
        {"第一章的故事讲的是一个少年离开家乡去远方寻找他失散多年的父亲的经历以及路上的种种见闻", Heading::Kind::None,
         nullptr},
        {"前言不搭后语", Heading::Kind::None, nullptr},
        {"序幕拉开", Heading::Kind::None, nullptr},
        {"卷起袖子", Heading::Kind::None, nullptr},
        {"番外的故事", Heading::Kind::None, nullptr},
        {"外传的故事", Heading::Kind::None, nullptr},
        {"外面下雨了", Heading::Kind::None, nullptr},
        {"尾声渐起", Heading::Kind::None, nullptr},
        {"chapters of life", Heading::Kind::None, nullptr},
        {"第章", Heading::Kind::None, nullptr},
    };
    for (const auto& c : cases) {
        const QString line = QString::fromUtf8(c.line);
        const Heading heading = kaf::classify_line(line);
        EXPECT_STREQ(kind_name(heading.kind), kind_name(c.kind)) << c.line;
        // For a line that is plain text, the title is left unspecified, so it is compared for
        // headings alone.
        if (c.kind != Heading::Kind::None) {
            EXPECT_EQ(heading.title, c.title ? QString::fromUtf8(c.title) : line) << c.line;
        }
    }
}

// One line can open two levels. It is classified as a chapter and carries the volume's heading in
// a field of its own, from which the splitter opens the volume before the chapter.
TEST(ConvertChapterHeadings, VolumeNamedOnTheChapterLine) {
    const Heading heading = kaf::classify_line(QStringLiteral("第一卷 风起 第一章 少年"));
    EXPECT_EQ(heading.kind, Heading::Kind::Chapter);
    EXPECT_EQ(heading.title, QStringLiteral("第一章 少年"));
    EXPECT_EQ(heading.volume, QStringLiteral("第一卷 风起"));
}

// A compact picture of the sections: "V:title", "C:title" or "  C:title" for a chapter under a volume, with the
// paragraph count when there are paragraphs.
QStringList outline(const QVector<Section>& sections) {
    QStringList lines;
    for (const Section& section : sections) {
        // The indent comes from in_volume and not from the kind, so a chapter that wrongly stays
        // in or leaves a volume changes the picture.
        QString line = section.in_volume ? QStringLiteral("  ") : QString();
        // "L:" marks a leading section, made of text that stands before the first heading or in a
        // text without headings.
        line += section.kind == Section::Kind::Volume    ? QStringLiteral("V:")
                : section.kind == Section::Kind::Leading ? QStringLiteral("L:")
                                                         : QStringLiteral("C:");
        line += section.title;
        // A section without text gets no count, so a bare volume reads "V:第二卷 云涌" and not "V:第二卷
        // 云涌 (0)".
        if (!section.paragraphs.isEmpty())
            line += QStringLiteral(" (%1)").arg(section.paragraphs.size());
        lines.append(line);
    }
    return lines;
}

// 楔子 comes before any volume and so stands at the top level. 卷首语 follows a volume heading directly
// and counts as the volume's own paragraph. 尾声 is an ordinary chapter and stays inside the second
// volume, whereas 后记 is of the closing kind and leaves it; 完本感言 after it stays outside as well.
TEST(ConvertChapterSplit, ChaptersNestUnderTheirVolumesUntilTheClosingSection) {
    const QString text = QStringLiteral("楔子\n很久以前。\n"
                                        "第一卷 风起\n卷首语。\n"
                                        "第一章 少年\n甲。\n乙。\n"
                                        "第二章 离别\n丙。\n"
                                        "第二卷 云涌\n"
                                        "第三章 大风\n丁。\n"
                                        "尾声\n戊。\n"
                                        "后记\n谢谢。\n"
                                        "完本感言\n再见。\n");
    const QStringList expected{
        "C:楔子 (1)",          "V:第一卷 风起 (1)", "  C:第一章 少年 (2)", "  C:第二章 离别 (1)", "V:第二卷 云涌",
        "  C:第三章 大风 (1)", "  C:尾声 (1)",      "C:后记 (1)",          "C:完本感言 (1)",
    };
    EXPECT_EQ(outline(kaf::split_chapters(text)), expected);
}

// A side story (番外, 外传) leaves the volume when the section just before it ends with a mark that
// the whole story is over. The mark is kept as text: on its own line it adds a paragraph, so 甲。
// and （全书完） give (2), while at the end of a sentence the count stays (1). Once outside, a second
// side story stays outside until a volume heading opens a new volume.
TEST(ConvertChapterSplit, ASideStoryLeavesTheLastVolumeOnlyWhenTheTextSaysTheStoryIsOver) {
    // Shared opening: one volume with one chapter of one paragraph, so the counts in the expected
    // lists show what the added text contributed.
    const QString story = QStringLiteral("第一卷 风起\n第一章 少年\n甲。\n");
    const struct {
        const char* what;
        QString text;
        QStringList expected;
    } cases[] = {
        {"nothing said: the side story stays in the volume",
         story + QStringLiteral("番外一 旧事\n乙。\n"),
         {"V:第一卷 风起", "  C:第一章 少年 (1)", "  C:番外一 旧事 (1)"}},
        {"（全书完） on a line of its own",
         story + QStringLiteral("（全书完）\n番外一 旧事\n乙。\n番外二\n丙。\n"),
         {"V:第一卷 风起", "  C:第一章 少年 (2)", "C:番外一 旧事 (1)", "C:番外二 (1)"}},
        {"正文完 at the end of the last sentence",
         QStringLiteral("第一卷 风起\n第一章 少年\n他笑了。正文完\n外传 师父\n乙。\n"),
         {"V:第一卷 风起", "  C:第一章 少年 (1)", "C:外传 师父 (1)"}},
        {"【完】",
         story + QStringLiteral("【完】\n番外篇\n乙。\n"),
         {"V:第一卷 风起", "  C:第一章 少年 (2)", "C:番外篇 (1)"}},
        {"the end of a volume is not the end of the story",
         story + QStringLiteral("本卷完\n番外\n乙。\n"),
         {"V:第一卷 风起", "  C:第一章 少年 (2)", "  C:番外 (1)"}},
        {"a sentence about an ending is no mark",
         story + QStringLiteral("故事完结\n番外\n乙。\n"),
         {"V:第一卷 风起", "  C:第一章 少年 (2)", "  C:番外 (1)"}},
        {"the mark ends only its own chapter's text",
         story + QStringLiteral("全书完\n第二章\n乙。\n番外\n丙。\n"),
         {"V:第一卷 风起", "  C:第一章 少年 (2)", "  C:第二章 (1)", "  C:番外 (1)"}},
        {"a volume after the side story opens as before",
         story + QStringLiteral("全文完\n番外一\n乙。\n第二卷 云涌\n第二章\n丙。\n"),
         {"V:第一卷 风起", "  C:第一章 少年 (2)", "C:番外一 (1)", "V:第二卷 云涌", "  C:第二章 (1)"}},
        {"后记 closes the volume whatever the text says",
         story + QStringLiteral("后记\n谢谢。\n"),
         {"V:第一卷 风起", "  C:第一章 少年 (1)", "C:后记 (1)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outline(kaf::split_chapters(c.text)), c.expected) << c.what;
}

// Text ahead of the first heading gets the made-up title 卷首. The blank line adds no paragraph,
// hence 3 and not 4, and the ideographic spaces that indent a line are trimmed from the stored
// text.
TEST(ConvertChapterSplit, TextBeforeTheFirstHeadingIsItsOwnSection) {
    const QString text = QStringLiteral("书名：测试\r\n作者：某人\r\n\r\n　　内容简介：一个故事。\r\n"
                                        "第一章 开始\r\n　　正文。\r\n");
    const QVector<Section> sections = kaf::split_chapters(text);
    EXPECT_EQ(outline(sections), (QStringList{"L:卷首 (3)", "C:第一章 开始 (1)"}));
    EXPECT_EQ(sections[0].paragraphs, (QStringList{QStringLiteral("书名：测试"), QStringLiteral("作者：某人"),
                                                   QStringLiteral("内容简介：一个故事。")}));
    EXPECT_EQ(sections[1].paragraphs, QStringList{QStringLiteral("正文。")});
}

TEST(ConvertChapterSplit, TextWithoutHeadingsIsOneSection) {
    // A lone CR ends a line just as LF does, and the empty line between the last two paragraphs is
    // dropped, which gives 3. Without a single heading the title is 正文 instead of 卷首.
    EXPECT_EQ(outline(kaf::split_chapters(QStringLiteral("一段。\r二段。\n\n三段。"))), QStringList{"L:正文 (3)"});
    // Blank lines, including one holding just an ideographic space (U+3000), produce no section at
    // all rather than an empty one.
    EXPECT_TRUE(kaf::split_chapters(QStringLiteral(" \n\u3000\n")).isEmpty());
}

// A heading line equal to the one just opened is dropped as long as no text has come in between.
// Here that removes the second 第一卷 and the second 第一章.
TEST(ConvertChapterSplit, RepeatedHeadingLineOpensNothingNew) {
    const QString text =
        QStringLiteral("第一卷 风起\n第一卷 风起\n第一章 少年\n第一章 少年\n甲。\n第一章 少年\n乙。\n");
    // The third 第一章 follows text, so it is a chapter of its own.
    EXPECT_EQ(outline(kaf::split_chapters(text)),
              (QStringList{"V:第一卷 风起", "  C:第一章 少年 (1)", "  C:第一章 少年 (1)"}));
}

// The second line names 第一卷 风起 again while that volume is still open, so it adds a chapter and no
// second volume. A different volume name, as on the third line, closes the old volume and opens
// the next.
TEST(ConvertChapterSplit, VolumesNamedOnChapterLinesOpenOnce) {
    const QString text = QStringLiteral("第一卷 风起 第一章 少年\n甲。\n"
                                        "第一卷 风起 第二章 离别\n乙。\n"
                                        "第二卷 云涌 第三章 大风\n丙。\n");
    EXPECT_EQ(outline(kaf::split_chapters(text)),
              (QStringList{"V:第一卷 风起", "  C:第一章 少年 (1)", "  C:第二章 离别 (1)", "V:第二卷 云涌",
                           "  C:第三章 大风 (1)"}));
}

// The reader hands the text over in pieces that may cut a line, a CR LF pair or a heading anywhere.
TEST(ConvertChapterSplit, TextInPiecesSplitsAsTheWholeText) {
    // Mixes CR LF, LF and a lone CR, has trailing and leading blanks, and ends without a line end,
    // so the last paragraph comes out only if finish() handles what is still buffered.
    const QString text =
        QStringLiteral("书名：测试\r\n\r\n第一卷 风起\r\n第一章 少年\r\n　　甲。 \r\n第二章 离别\n乙。\r丙。");
    const QVector<Section> whole = kaf::split_chapters(text);
    // Running from 0 up to and including the size also feeds empty first and last pieces.
    for (int cut = 0; cut <= text.size(); ++cut) {
        // Every first cut is tried, but the second moves in steps of 3, which keeps the number of
        // runs to about a third of all pairs.
        for (int second_cut = cut; second_cut <= text.size(); second_cut += 3) {
            kaf::ChapterSplitter splitter;
            // The pieces cover [0, cut), [cut, second_cut) and [second_cut, end), so together they
            // are exactly the text. A fresh splitter is used for each pair because it carries
            // state from one piece to the next.
            splitter.add_text(QStringView(text).left(cut));
            splitter.add_text(QStringView(text).mid(cut, second_cut - cut));
            splitter.add_text(QStringView(text).mid(second_cut));
            const QVector<Section> pieces = splitter.finish();
            // Has to come before the loop below: equal outlines mean equally many sections, which
            // makes indexing pieces by whole's size valid. The outline shows paragraph counts, and
            // the loop then compares their contents.
            ASSERT_EQ(outline(pieces), outline(whole)) << "cut at " << cut << " and " << second_cut;
            for (int i = 0; i < whole.size(); ++i)
                ASSERT_EQ(pieces[i].paragraphs, whole[i].paragraphs) << "cut at " << cut << " and " << second_cut;
        }
    }
}

} // namespace
