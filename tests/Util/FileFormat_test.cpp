// The output formats: menu entries and stored values map to each other, and a saved value always comes back as an
// entry and a format that agree.

#include "Util/FileFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(FileFormatTest, EachMenuEntryStandsForItsStoredFormat) {
    const QList<QPair<QString, QString>> cases = {
        {"utf-8", "txt_utf-8"}, {"utf-16", "txt_utf-16"}, {"gbk", "txt_gbk"},
        {"epub", "epub"},       {"azw3", "azw3"},         {"mobi", "mobi"},
    };
    QStringList entries = txt_format_entries() + book_format_entries();
    for (const auto& [entry, format] : cases) {
        EXPECT_EQ(format_of_entry(entry), format) << entry.toStdString();
        entries.removeOne(entry);
        // Every format, once stored, comes back checking the entry that made it.
        const FormatChoice back = format_choice_of_saved(format);
        EXPECT_EQ(back.entry, entry) << format.toStdString();
        EXPECT_EQ(back.file_format, format);
    }
    EXPECT_TRUE(entries.isEmpty()) << "a menu entry without a case: " << entries.join(' ').toStdString();
    EXPECT_EQ(txt_format_entries(), (QStringList{"utf-8", "utf-16", "gbk"}));
    EXPECT_EQ(book_format_entries(), (QStringList{"epub", "azw3", "mobi"}));
}

TEST(FileFormatTest, ASavedValueNamingNoKnownFormatComesBackAsUtf8Text) {
    struct Case {
        QString saved;
        QString entry;
        QString file_format;
    };
    const QList<Case> cases = {
        {"azw3", "azw3", "azw3"},
        {"txt_gbk", "gbk", "txt_gbk"},
        {"txt", "utf-8", "txt_utf-8"},      // "txt" alone is UTF-8
        {"txt_", "utf-8", "txt_utf-8"},     // an empty encoding names none
        {"txt_big5", "utf-8", "txt_utf-8"}, // an encoding the menu does not offer
        {"txt_utf-16_x", "utf-16", "txt_utf-16"},
        {"", "utf-8", "txt_utf-8"}, // absent
        {"pdf", "utf-8", "txt_utf-8"},
        {"EPUB", "utf-8", "txt_utf-8"}, // names are exact
        {"epub ", "utf-8", "txt_utf-8"},
        {"gbk", "utf-8", "txt_utf-8"}, // an entry is not a stored format
    };
    for (const Case& c : cases) {
        const FormatChoice choice = format_choice_of_saved(c.saved);
        EXPECT_EQ(choice.entry, c.entry) << c.saved.toStdString();
        EXPECT_EQ(choice.file_format, c.file_format) << c.saved.toStdString();
    }
}

} // namespace
