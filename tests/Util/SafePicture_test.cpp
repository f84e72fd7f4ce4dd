// Pictures a site sends, decoded with bounds: a small file declaring a huge picture is refused from its header, a
// large picture comes back at the size it is shown at, a small one as it is, and bytes that are no picture fail.
#include "Util/SafePicture.h"

#include "support/Pictures.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using test_support::png_of;

const QSize COVER(150, 180);

TEST(SafePicture, APictureDeclaringThirtyThousandSquareIsRefusedFromItsHeader) {
    QFile bomb(test_support::fixture_path(QStringLiteral("hostile/cover-png-bomb-30000x30000.png")));
    ASSERT_TRUE(bomb.open(QIODevice::ReadOnly));
    const Result<QImage> picture = decode_picture(bomb.readAll(), COVER);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error(), QStringLiteral("图片过大：30000x30000"));
}

struct SizeCase {
    QSize sent;
    QSize kept;
};

class PictureSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(PictureSizes, AreKeptAtMostAtTheSizeShown) {
    const Result<QImage> picture = decode_picture(png_of(GetParam().sent), COVER);
    ASSERT_TRUE(picture) << picture.error().toStdString();
    EXPECT_EQ(picture->size(), GetParam().kept);
    EXPECT_EQ(picture->pixelColor(0, 0), QColor(Qt::red));
}

INSTANTIATE_TEST_SUITE_P(Covers, PictureSizes,
                         testing::Values(SizeCase{{4, 4}, {4, 4}}, SizeCase{{150, 180}, {150, 180}},
                                         SizeCase{{3000, 3600}, {150, 180}}, SizeCase{{4000, 1000}, {150, 37}},
                                         SizeCase{{1, 3000}, {1, 180}}));

TEST(SafePicture, JustAboveTheLimitIsRefused) {
    const Result<QImage> picture = decode_picture(png_of(QSize(4001, 4000)), COVER);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error(), QStringLiteral("图片过大：4001x4000"));
}

TEST(SafePicture, BytesThatAreNoPictureFail) {
    EXPECT_FALSE(decode_picture(QByteArray("no picture"), COVER));
    EXPECT_FALSE(decode_picture(QByteArray(), COVER));
    EXPECT_FALSE(decode_picture(png_of(QSize(300, 300)).left(60), COVER));
}

} // namespace
