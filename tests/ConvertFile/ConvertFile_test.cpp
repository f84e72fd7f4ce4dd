// The converter's call contract, checked with small stand-in tools: which arguments reach the programs, in which
// folder they run, how their output decides success, and what is logged and sent on each failure. Re-encoding
// needs no tool.

#include "ConvertFile/ConvertFile.h"

#include "Util/Util.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <gtest/gtest.h>

namespace {

using test_support::LogCapture;

// A file that cannot be opened reads as empty, so a comparison with non-empty expected bytes also
// catches a missing file.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves just this helper; the calling test records the failure and goes on.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A resource folder of its own with stand-in programs that record their arguments (one per line) and their
// working directory in the folder they run in.
class ConvertFileCall : public ::testing::Test {
protected:
    // The kaf-cli folder is made here without a program in it, so a test that installs nothing
    // sees an existing folder with a missing program.
    void SetUp() override {
        ASSERT_TRUE(resources.isValid());
        set_resource_dir(resources.path());
        ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("kaf-cli")));
    }
    // The resource folder is a setting that outlives the fixture, and the temporary one is about
    // to be deleted, so the real one is put back for later tests.
    void TearDown() override { set_resource_dir(QStringLiteral(QUILLORA_RESOURCES)); }

    QString folder() const { return resources.filePath(QStringLiteral("kaf-cli")); }

    void install(const QString& relative_path, const QByteArray& body) {
        const QString path = resources.filePath(relative_path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        // printf repeats its format for each argument, which gives one line per argument. Both
        // files have relative names and so land in whatever folder the converter chose; ">"
        // replaces those of an earlier run. The body comes last, so the arguments are recorded
        // even when it exits with an error.
        write_bytes(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\npwd > cwd.txt\n" + body);
        // Without the execute bit the script could not be started, and a test would see a missing
        // program instead of the behaviour it set up.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void install_kaf_cli(const QByteArray& body) { install(QStringLiteral("kaf-cli/kaf-cli"), body); }

    QStringList recorded_arguments(const QString& in_folder) const {
        QStringList lines = QString::fromUtf8(read_bytes(in_folder + QStringLiteral("/args.txt"))).split('\n');
        lines.removeLast(); // after the last line end
        return lines;
    }
    QString recorded_folder(const QString& in_folder) const {
        return QString::fromUtf8(read_bytes(in_folder + QStringLiteral("/cwd.txt"))).trimmed();
    }

    QTemporaryDir resources;
    QStringList messages;
    ConvertFile converter{[this](const QString& message) { messages.append(message); }};
};

// The complete log is compared, because the order matters: the success report is written when the
// line "转换完成" is recognised, before that line itself is logged. Output after it is still read and
// logged.
TEST_F(ConvertFileCall, SuccessLineIsLoggedAfterTheSuccessReport) {
    install_kaf_cli("echo '读取书.txt'\necho '转换完成'\necho '再见'\n");
    // Kept to show further down that running the program in another folder leaves the folder of
    // this process as it was.
    const QString start_folder = QDir::currentPath();
    LogCapture log;

    EXPECT_TRUE(converter.convert_epub(QStringLiteral("/books/书.txt"), QStringLiteral("作者"),
                                       folder() + QStringLiteral("/123456_1618033988749.jpg")));

    const QStringList expected{
        QStringLiteral("<---convert_epub切换目录：") + folder() + QStringLiteral("/"),
        QStringLiteral("<---convert_epub图片：123456_1618033988749.jpg"),
        QStringLiteral("读取书.txt"),
        QStringLiteral("<---转换epub成功"),
        QStringLiteral("转换完成"),
        QStringLiteral("再见"),
    };
    EXPECT_EQ(log.lines(), expected);
    EXPECT_TRUE(messages.isEmpty());
    // The cover is given with its full path but passed on as a bare file name, which works because
    // the program runs in the folder that holds it.
    EXPECT_EQ(recorded_arguments(folder()), (QStringList{"-author", "作者", "-filename", "/books/书.txt", "-format",
                                                         "epub", "-cover", "123456_1618033988749.jpg"}));
    // The canonical path is used because the temporary folder may be reached through a symbolic
    // link, which pwd could resolve.
    EXPECT_EQ(recorded_folder(folder()), QDir(folder()).canonicalPath());
    EXPECT_EQ(QDir::currentPath(), start_folder);
}

TEST_F(ConvertFileCall, Azw3PassesNoFormatAndUsesItsOwnTexts) {
    install_kaf_cli("echo '转换完成'\n");
    LogCapture log;

    EXPECT_TRUE(converter.convert_azw3(QStringLiteral("/books/书.txt"), QStringLiteral("作者"),
                                       folder() + QStringLiteral("/c.jpg")));

    EXPECT_TRUE(log.contains(QStringLiteral("<---convert_azw3切换目录：") + folder() + QStringLiteral("/")));
    EXPECT_TRUE(log.contains(QStringLiteral("<---convert_azw3图片：c.jpg")));
    EXPECT_TRUE(log.contains(QStringLiteral("<---转换azw3成功")));
    // The same arguments as for an epub, without the -format pair.
    EXPECT_EQ(recorded_arguments(folder()),
              (QStringList{"-author", "作者", "-filename", "/books/书.txt", "-cover", "c.jpg"}));
}

TEST_F(ConvertFileCall, EmptyOrAbsentAuthorIsTheDefaultAndNoCoverMeansNoCoverArgument) {
    install_kaf_cli("echo '转换完成'\n");
    const QStringList expected{"-author", "TAVELOR", "-filename", "/books/a.txt", "-format", "epub"};

    EXPECT_TRUE(converter.convert_epub(QStringLiteral("/books/a.txt"), QString()));
    EXPECT_EQ(recorded_arguments(folder()), expected);

    // The second run overwrites the recorded arguments of the first, so this check sees its own
    // call: leaving the author out must give the same command as passing an empty one.
    EXPECT_TRUE(converter.convert_epub(QStringLiteral("/books/a.txt")));
    EXPECT_EQ(recorded_arguments(folder()), expected);
}

TEST_F(ConvertFileCall, BlanksAndShellCharactersArriveAsOneArgumentEach) {
    install_kaf_cli("echo '转换完成'\n");
    // Quotes, "$HOME", backticks and redirections would be expanded or split if a shell read the
    // command line. They arrive unchanged when the program is started with a list of arguments,
    // which is what this test protects.
    const QString author = QStringLiteral("某 人; rm -rf $HOME `id` \"q\" 'x' | & > < *");
    const QString path = QStringLiteral("/my books/书 名 $(id) & ;.txt");
    const QString cover = QStringLiteral("a b $x;.jpg");

    EXPECT_TRUE(converter.convert_epub(path, author, folder() + QStringLiteral("/") + cover));

    EXPECT_EQ(recorded_arguments(folder()),
              (QStringList{"-author", author, "-filename", path, "-format", "epub", "-cover", cover}));
}

TEST_F(ConvertFileCall, NoSuccessLineFails) {
    // Neither line is the success text: the first is ordinary output, the second holds just a part
    // of it and goes to standard error. The ordinary line must still reach the log, since it tells
    // why the conversion failed.
    install_kaf_cli("echo '找不到章节'\necho '完成' >&2\n");
    LogCapture log;

    EXPECT_FALSE(converter.convert_epub(QStringLiteral("/books/a.txt"), QStringLiteral("作者")));

    EXPECT_TRUE(log.contains(QStringLiteral("找不到章节")));
    // The failure report comes last, since the missing success line is certain only after the
    // output has ended.
    EXPECT_EQ(log.lines().last(), QStringLiteral("<---转换epub失败"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("转换epub失败")});
}

TEST_F(ConvertFileCall, SuccessTextOnStandardErrorDoesNotCount) {
    install_kaf_cli("echo '转换完成' >&2\n");

    EXPECT_FALSE(converter.convert_azw3(QStringLiteral("/books/a.txt")));
    EXPECT_EQ(messages, QStringList{QStringLiteral("转换azw3失败")});
}

// SetUp made the folder but no program, so this ends with the plain failure text, the same as a
// run that printed nothing. A missing folder, tested next, is reported as an exception with a
// reason.
TEST_F(ConvertFileCall, MissingProgramIsARunWithoutOutput) {
    LogCapture log;

    EXPECT_FALSE(converter.convert_epub(QStringLiteral("/books/a.txt"), QStringLiteral("作者")));

    EXPECT_EQ(log.lines().last(), QStringLiteral("<---转换epub失败"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("转换epub失败")});
}

TEST_F(ConvertFileCall, MissingFolderIsAnError) {
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    LogCapture log;

    EXPECT_FALSE(converter.convert_epub(QStringLiteral("/books/a.txt"), QStringLiteral("作者")));

    ASSERT_EQ(messages.size(), 1);
    const QString prefix = QStringLiteral("转换epub异常：");
    // The reason itself depends on the system, so it merely has to be there. The log line then has
    // to carry the same reason behind its own wording.
    EXPECT_TRUE(messages[0].startsWith(prefix) && messages[0].size() > prefix.size()) << messages[0].toStdString();
    EXPECT_EQ(log.lines().last(), QStringLiteral("<---转换epub失败！异常：") + messages[0].mid(prefix.size()));
}

TEST_F(ConvertFileCall, OutputThatIsNotUtf8IsAnError) {
    // The octal escapes make the bytes 0xFF 0xFE, which cannot occur in UTF-8. The valid success
    // line after them must not rescue the run.
    install_kaf_cli("printf '\\377\\376 \\n'\necho '转换完成'\n");

    EXPECT_FALSE(converter.convert_azw3(QStringLiteral("/books/a.txt")));

    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("转换azw3异常："))) << messages[0].toStdString();
}

TEST_F(ConvertFileCall, MobiRunsKindlegenOnTheEpubInTheConverterFolder) {
    // Its exit code and plenty of output on both channels must neither matter nor block it.
    install(QStringLiteral("kindlegen/kindlegen"),
            "head -c 3000000 /dev/zero\nhead -c 3000000 /dev/zero >&2\nexit 3\n");
    const QString epub = folder() + QStringLiteral("/书 名.epub");
    LogCapture log;

    // Succeeds although the epub does not exist and the program exits with 3: that it ran is
    // enough. Each channel gets 3,000,000 bytes, far more than a pipe buffer holds (commonly 64
    // KiB on Linux), so a channel left undrained would stall the program for good.
    EXPECT_TRUE(converter.convert_mobi(epub));

    EXPECT_EQ(recorded_arguments(folder()), QStringList{epub});
    // kindlegen is installed in a folder of its own, but it runs in the converter folder, which is
    // why its recorded arguments are looked up there.
    EXPECT_EQ(recorded_folder(folder()), QDir(folder()).canonicalPath());
    // Unlike the kaf-cli conversions, nothing the program prints is logged; the success line
    // stands alone.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("<---转换mobi成功")});
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(ConvertFile::kindlegen_path(), resources.filePath(QStringLiteral("kindlegen/kindlegen")));
}

// A kindlegen that cannot be started is reported as an exception with a reason, whereas a missing
// kaf-cli gives the plain failure text. With its output and exit code ignored, failing to start is
// what this test can tell from success.
TEST_F(ConvertFileCall, MissingKindlegenIsAnError) {
    LogCapture log;

    EXPECT_FALSE(converter.convert_mobi(folder() + QStringLiteral("/a.epub")));

    ASSERT_EQ(messages.size(), 1);
    const QString prefix = QStringLiteral("转换mobi异常：");
    EXPECT_TRUE(messages[0].startsWith(prefix) && messages[0].size() > prefix.size()) << messages[0].toStdString();
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("<---转换mobi失败！异常：") + messages[0].mid(prefix.size())});
}

// ---- Re-encoding --------------------------------------------------------------------------------------------

class ConvertFileTxt : public ::testing::Test {
protected:
    // Declared ahead of messages, which is fine because the lambda touches that list when a test
    // makes the converter report something, after the whole fixture is built.
    ConvertFile converter{[this](const QString& message) { messages.append(message); }};
    QTemporaryDir folder;
    QStringList messages;

    // Writes a source file under the test's folder, creating subfolders named in it, and returns
    // its full path. An existing file of that name is replaced.
    QString source(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        write_bytes(path, bytes);
        return path;
    }
};

// Holds the three kinds of line end, LF, CR LF and a lone CR, plus an empty line and a last line
// without an end.
const QString MIXED_TEXT = QStringLiteral("第一章 风起\n少年，走吧。\r\n第二行\r第三行\n\n末行");
// The expected form of the text above: each line end becomes one CR LF, an existing CR LF is not
// doubled, the empty line is kept and the last line gains no end.
const QString CRLF_TEXT = QStringLiteral("第一章 风起\r\n少年，走吧。\r\n第二行\r\n第三行\r\n\r\n末行");

TEST_F(ConvertFileTxt, GbkCopyHasCrLfLineEndsBesideTheSource) {
    const QString path = source(QStringLiteral("book.txt"), MIXED_TEXT.toUtf8());

    EXPECT_TRUE(converter.convert_txt(path, QStringLiteral("gbk")));

    EXPECT_EQ(read_bytes(folder.filePath(QStringLiteral("book_gbk.txt"))),
              QTextCodec::codecForName("GBK")->fromUnicode(CRLF_TEXT));
    // The source must stay byte for byte as it was, including its mixed line ends.
    EXPECT_EQ(read_bytes(path), MIXED_TEXT.toUtf8());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ConvertFileTxt, Utf16CopyStartsWithByteOrderMarkAndIsLittleEndian) {
    const QString path =
        source(QStringLiteral("book.txt"), QTextCodec::codecForName("GBK")->fromUnicode(QStringLiteral("中文\n")));

    // The third argument names the encoding of the source. Left out, as in the test before, the
    // source is read as UTF-8, in which these GBK bytes would be invalid.
    EXPECT_TRUE(converter.convert_txt(path, QStringLiteral("utf-16"), QStringLiteral("gbk")));

    // FF FE is the byte order mark; 2D 4E is U+4E2D (中) and 87 65 is U+6587 (文), low byte first;
    // then CR and LF take two bytes each. The length 10 has to be given, because the data contains
    // zero bytes and would otherwise end at the first of them.
    EXPECT_EQ(read_bytes(folder.filePath(QStringLiteral("book_utf-16.txt"))),
              QByteArray("\xFF\xFE\x2D\x4E\x87\x65\x0D\x00\x0A\x00", 10));
}

TEST_F(ConvertFileTxt, FolderNamedWithTxtKeepsItsName) {
    // A plain replacement of ".txt" in the whole path would also change the folder and point the
    // output at a folder that does not exist.
    const QString path = source(QStringLiteral("story.txt/book.txt"), "abc");

    EXPECT_TRUE(converter.convert_txt(path, QStringLiteral("gbk")));

    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("story.txt/book_gbk.txt"))));
}

// The suffix goes before the last ".txt" of the file name, so a.txt.txt becomes a.txt_gbk.txt. A
// name without that ending gets both suffix and ending appended: notes becomes notes_gbk.txt.
// Folders are left alone in either case.
TEST_F(ConvertFileTxt, OnlyTheFinalTxtOfTheFileNameChanges) {
    const struct {
        const char* path;
        const char* file_type;
        const char* expected;
    } cases[] = {
        {"/d/book.txt", "gbk", "/d/book_gbk.txt"},   {"/d/书名最新20章.txt", "utf-16", "/d/书名最新20章_utf-16.txt"},
        {"/d/a.txt.txt", "gbk", "/d/a.txt_gbk.txt"}, {"/d.txt/e.txt/book.txt", "gbk", "/d.txt/e.txt/book_gbk.txt"},
        {"/d/notes", "gbk", "/d/notes_gbk.txt"},     {"/d.txt/notes", "gbk", "/d.txt/notes_gbk.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertFile::reencoded_path(QString::fromUtf8(c.path), QString::fromUtf8(c.file_type)),
                  QString::fromUtf8(c.expected))
            << c.path;
}

TEST_F(ConvertFileTxt, CharacterThatGbkLacksFailsAndLeavesNoOutput) {
    const QString path = source(QStringLiteral("book.txt"), QStringLiteral("前文\n笑😀\n").toUtf8());
    LogCapture log;

    EXPECT_FALSE(converter.convert_txt(path, QStringLiteral("gbk")));

    ASSERT_EQ(messages.size(), 1);
    const QString prefix = QStringLiteral("转换txt格式异常：");
    // The message has to name the character that could not be encoded, so that the user can find
    // it in the book.
    EXPECT_TRUE(messages[0].startsWith(prefix) && messages[0].contains(QStringLiteral("😀")))
        << messages[0].toStdString();
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("<---转换txt格式失败！异常：") + messages[0].mid(prefix.size())});
    // A conversion that stops part way must not leave a file that looks like a finished copy.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("book_gbk.txt"))));
    EXPECT_EQ(read_bytes(path), QStringLiteral("前文\n笑😀\n").toUtf8());
}

TEST_F(ConvertFileTxt, BytesInvalidInTheSourceEncodingFail) {
    const struct {
        QByteArray bytes;
        const char* encoding; // nullptr: utf-8
    } cases[] = {
        {QByteArray("ok\xFF\xFEok", 6), nullptr},
        {QByteArray("\xE4\xB8\xAD\xE4\xB8", 5), nullptr}, // ends inside a sequence
        {QByteArray("\xD6\xD0\xFF\xFF", 4), "gbk"},       // 0xFF starts nothing in GBK
    };
    for (const auto& c : cases) {
        // The list is shared by the cases; without clearing it the size check below would count
        // earlier failures too.
        messages.clear();
        const QString path = source(QStringLiteral("book.txt"), c.bytes);
        // nullopt is the same as leaving the encoding out. The second case holds one complete
        // character, E4 B8 AD, then two bytes of a three-byte sequence, so the end of the file has
        // to be checked as well as the bytes within it.
        const std::optional<QString> encoding =
            c.encoding ? std::optional<QString>(QString::fromLatin1(c.encoding)) : std::nullopt;

        EXPECT_FALSE(converter.convert_txt(path, QStringLiteral("utf-16"), encoding)) << c.bytes.toHex().data();

        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("转换txt格式异常：")));
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("book_utf-16.txt"))));
    }
}

// The copy from an earlier run survives a failed one, so the output file must not be opened for
// writing in place before the whole text has been converted.
TEST_F(ConvertFileTxt, FailureKeepsAnEarlierCopyWhole) {
    const QString path = source(QStringLiteral("book.txt"), QStringLiteral("😀").toUtf8());
    const QString earlier = source(QStringLiteral("book_gbk.txt"), "earlier");

    EXPECT_FALSE(converter.convert_txt(path, QStringLiteral("gbk")));

    EXPECT_EQ(read_bytes(earlier), QByteArray("earlier"));
}

TEST_F(ConvertFileTxt, MissingSourceFails) {
    EXPECT_FALSE(converter.convert_txt(folder.filePath(QStringLiteral("absent.txt")), QStringLiteral("gbk")));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("转换txt格式异常：")));
}

// An installed program's kaf-cli folder belongs to the system: the converters then run in a folder of the user's
// own, which gets the no-cover image, while the program itself is still the shipped one.
TEST_F(ConvertFileCall, ReadOnlyShippedFolderSendsTheWorkToTheUsersCache) {
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    // The variable belongs to the whole process, so its old value is kept and put back once the
    // folders have been worked out.
    const QByteArray saved_cache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    write_bytes(folder() + QStringLiteral("/no_img.png"), "picture");

    // The flag says whether the folder can be written to. Passing it in avoids read-only
    // permissions, which would not hold back a superuser running the tests.
    const QString own = ConvertFile::work_folder(folder(), false);
    // The second call finds the folder and the image already there and must give the same answer.
    const QString again = ConvertFile::work_folder(folder(), false);
    const QString writable = ConvertFile::work_folder(folder(), true);
    // A folder that does not exist is returned as it is and not replaced by the cache, so the
    // conversion can go on to report it as missing.
    const QString missing = ConvertFile::work_folder(resources.filePath(QStringLiteral("absent")), false);
    qputenv("XDG_CACHE_HOME", saved_cache);

    // The result ends with a slash, as the other folders below do, so a file name can be appended
    // directly.
    EXPECT_EQ(own, cache.path() + QStringLiteral("/quillora/kaf-cli/"));
    EXPECT_EQ(again, own);
    EXPECT_EQ(read_bytes(own + QStringLiteral("no_img.png")), QByteArray("picture"));
    EXPECT_EQ(writable, folder() + QStringLiteral("/"));
    EXPECT_EQ(missing, resources.filePath(QStringLiteral("absent/")));
    // Only the working folder moves to the cache; the program path is still built from the
    // resource folder.
    EXPECT_EQ(ConvertFile::kaf_cli_program(), folder() + QStringLiteral("/kaf-cli"));
}

} // namespace
