// The reading window's Windows font names stand for installed families of their kind.

#include "Util/FontSubstitutes.h"

#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

namespace {

QMap<QString, QString> first_choices(const QStringList& installed) {
    QMap<QString, QString> choices;
    for (const auto& [name, stand_ins] : font_substitutes(installed))
        choices.insert(name, stand_ins.first());
    return choices;
}

// What the Debian packages of the program install: a Hei, a Kai and a Ming face.
const QStringList DEBIAN = {"DejaVu Sans",   "WenQuanYi Micro Hei", "WenQuanYi Micro Hei Mono",
                            "AR PL UKai CN", "AR PL UKai TW",       "AR PL UMing CN",
                            "AR PL UMing TW"};

TEST(FontSubstitutesTest, EachKindGetsItsOwnInstalledFamily) {
    const QMap<QString, QString> choices = first_choices(DEBIAN);
    struct Case {
        const char* name;
        const char* family;
    };
    const Case cases[] = {
        {"微软雅黑", "WenQuanYi Micro Hei"}, {"黑体", "WenQuanYi Micro Hei"}, {"幼圆", "WenQuanYi Micro Hei"},
        {"楷体", "AR PL UKai CN"},           {"华文楷体", "AR PL UKai CN"},   {"隶书", "AR PL UKai CN"},
        {"宋体", "AR PL UMing CN"},          {"仿宋", "AR PL UMing CN"},      {"华文中宋", "AR PL UMing CN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choices.value(QString::fromUtf8(c.name)), QString::fromUtf8(c.family)) << c.name;
    // The three kinds look different.
    const QSet<QString> faces = {choices.value("黑体"), choices.value("楷体"), choices.value("宋体")};
    // A set drops equal values, so the size is 3 only while the three kinds resolve to different
    // families.
    EXPECT_EQ(faces.size(), 3);
}

TEST(FontSubstitutesTest, InstalledFacesAndTheirWindowsFamiliesComeFirst) {
    // The sum is a new list, so DEBIAN stays as it is for the other tests. SimHei is a Windows
    // family behind 黑体, while 楷体 is itself one of the names asked for.
    const QMap<QString, QString> with_windows = first_choices(DEBIAN + QStringList{"SimHei", "楷体"});
    EXPECT_EQ(with_windows.value("黑体"), QStringLiteral("SimHei"));
    // Asked with contains, because value would return an empty string for a missing name and hide
    // the difference.
    EXPECT_FALSE(with_windows.contains("楷体")) << "installed under its own name: nothing stands in";
    EXPECT_EQ(with_windows.value("宋体"), QStringLiteral("AR PL UMing CN"));
}

TEST(FontSubstitutesTest, OtherFreeFamiliesServeTooAndMissingKindsAreLeftOut) {
    const QMap<QString, QString> noto = first_choices({"Noto Sans CJK SC", "Noto Serif CJK SC"});
    EXPECT_EQ(noto.value("黑体"), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(noto.value("宋体"), QStringLiteral("Noto Serif CJK SC"));
    EXPECT_FALSE(noto.contains("楷体")); // no Kai face: Qt's own fallback serves
    // A family of no known kind yields no entry at all, not names with empty lists.
    EXPECT_TRUE(font_substitutes({"DejaVu Sans"}).isEmpty());
}

} // namespace
