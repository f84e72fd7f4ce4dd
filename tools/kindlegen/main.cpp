// kindlegen: makes BOOK.mobi beside BOOK.epub, reading the EPUB's metadata, cover, table of contents and pages.
// Usage: kindlegen BOOK.epub

#include "EpubReader.h"
#include "MobiWriter.h"
#include "ToolOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

using namespace kaf;

namespace {

// A read error is passed on unchanged as the Status, so write_mobi runs only once the book has
// been read.
Status convert(const QFileInfo& epub, const QString& mobi) {
    const Result<EpubBook> book = read_epub(epub.filePath());
    if (!book)
        return Failure{book.error()};
    return write_mobi(mobi, book->info, book->cover, book->sections);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    // The isEmpty test must come first, since front() needs a non-empty list. A path that begins
    // with a dash has to be given as ./-a.epub.
    if (arguments.isEmpty() || arguments.front().startsWith(QLatin1Char('-'))) {
        say(QStringLiteral("用法：kindlegen 书.epub（在它旁边生成 书.mobi）"));
        return 2;
    }
    if (arguments.size() > 1)
        say(QStringLiteral("忽略其余参数：") + arguments.mid(1).join(QLatin1Char(' ')));
    const QFileInfo epub(arguments.front());
    // False for a folder as well as for a missing path.
    if (!epub.isFile()) {
        say(QStringLiteral("找不到文件：") + epub.filePath());
        return 1;
    }
    // Only the last suffix is cut: books/a.b.epub gives books/a.b.mobi.
    const QString mobi = epub.dir().filePath(epub.completeBaseName() + QStringLiteral(".mobi"));
    const Status made = convert(epub, mobi);
    if (!made) {
        say(made.error());
        return 1;
    }
    say(QStringLiteral("已生成") + QFileInfo(mobi).fileName());
    return 0;
}
