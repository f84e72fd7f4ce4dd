/*
 * Checks the shipped files from three sides: that Qt can decode the pictures, that the resource
 * folder is derived properly from the program's folder, and that absent files are reported. The
 * path functions depend on a resource folder shared by the whole process. A test that points it
 * elsewhere must therefore put it back before another one asks for a path.
 */
#include "Util/Util.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The shipped pictures sit in the resource folder beside the program and are readable by Qt.
TEST(ResourcesTest, ShippedPicturesLoad) {
    EXPECT_EQ(QFileInfo(logo_path()).fileName(), QStringLiteral("logo.ico"));
    for (const QString& path : {logo_path(), img_path(), loading_path()}) {
        QImageReader reader(path);
        EXPECT_FALSE(reader.read().isNull()) << path.toStdString() << ": " << reader.errorString().toStdString();
    }
    QImageReader animation(loading_path());
    // The loading picture must have more than one frame, since a still image would pass the
    // decoding check above.
    EXPECT_TRUE(animation.supportsAnimation());
    EXPECT_GT(animation.imageCount(), 1);
}

TEST(ResourcesTest, ResourcePathsJoinTheResourceFolder) {
    EXPECT_EQ(resource_path(QStringLiteral("img/no_img.png")), img_path());
    // Both sides are made absolute, so the comparison also holds when the resource folder is given
    // as a relative path.
    EXPECT_EQ(QFileInfo(loading_path()).absolutePath(),
              QFileInfo(resource_dir() + QStringLiteral("/img")).absoluteFilePath());
}

// Where the program finds its shipped files: beside itself (the build folder, an unpacked copy, the installed
// lib/quillora reached through a link) or, for a copy of the program in bin/, in ../lib/quillora.
TEST(ResourcesTest, ResourceFolderIsFoundFromTheProgramsFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Marks a folder as a resource folder by giving it ico/logo.ico. An empty file will do, as it
    // is looked for and not decoded.
    const auto mark = [&](const QString& folder) {
        ASSERT_TRUE(QDir(root.path()).mkpath(folder + QStringLiteral("/ico")));
        QFile logo(root.filePath(folder + QStringLiteral("/ico/logo.ico")));
        ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
    };
    mark(QStringLiteral("lib/quillora"));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("bin")));
    mark(QStringLiteral("portable"));

    struct Case {
        QString program_dir;
        QString expected;
    };
    // "bin" has no logo and so leads to ../lib/quillora. "elsewhere" is not even created, and with
    // no logo in either place the program's own folder comes back.
    const QList<Case> cases{
        {QStringLiteral("lib/quillora"), QStringLiteral("lib/quillora")},
        {QStringLiteral("bin"), QStringLiteral("lib/quillora")},
        {QStringLiteral("portable"), QStringLiteral("portable")},
        {QStringLiteral("elsewhere"), QStringLiteral("elsewhere")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resource_dir_for(root.filePath(c.program_dir)), root.filePath(c.expected))
            << c.program_dir.toStdString();
    }
}

TEST(ResourcesTest, MissingResourcesNamesEveryAbsentShippedFile) {
    EXPECT_EQ(missing_resources(), QStringList()) << "the build folder holds every shipped file";

    QTemporaryDir partial;
    ASSERT_TRUE(partial.isValid());
    ASSERT_TRUE(QDir(partial.path()).mkpath(QStringLiteral("img")));
    ASSERT_TRUE(QFile::copy(img_path(), partial.filePath(QStringLiteral("img/no_img.png"))));
    set_resource_dir(partial.path());
    const QStringList missing = missing_resources();
    // Restored before the expectations, so that a failure below cannot leave later tests with the
    // temporary folder, which is deleted at the end of this test.
    set_resource_dir(QStringLiteral(QUILLORA_RESOURCES));

    // The lists are compared in order, so these names follow the order of the report.
    // img/no_img.png is left out because it was copied above.
    QStringList expected;
    for (const char* name :
         {"ico/logo.ico", "img/loading_grey.gif", "kaf-cli/no_img.png", "kaf-cli/kaf-cli", "kindlegen/kindlegen"})
        expected.append(partial.filePath(QString::fromLatin1(name)));
    EXPECT_EQ(missing, expected);
}

} // namespace
