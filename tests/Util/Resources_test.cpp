#include "Util/Util.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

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
    EXPECT_TRUE(animation.supportsAnimation());
    EXPECT_GT(animation.imageCount(), 1);
}

TEST(ResourcesTest, ResourcePathsJoinTheResourceFolder) {
    EXPECT_EQ(resource_path(QStringLiteral("img/no_img.png")), img_path());
    EXPECT_EQ(QFileInfo(loading_path()).absolutePath(),
              QFileInfo(resource_dir() + QStringLiteral("/img")).absoluteFilePath());
}

} // namespace
