#include "Util/FontSubstitutes.h"

#include "Util/Log.h"

#include <QFont>
#include <QFontDatabase>

namespace {

// Free families of each kind, the usual Debian ones first.
const QStringList HEI = {"Noto Sans CJK SC", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Source Han Sans SC",
                         "Droid Sans Fallback"};
const QStringList KAI = {"AR PL UKai CN", "AR PL KaitiM GB", "AR PL UKai TW", "TW-Kai", "LXGW WenKai"};
const QStringList SONG = {"AR PL UMing CN", "Noto Serif CJK SC", "AR PL SungtiL GB", "AR PL UMing TW",
                          "Source Han Serif SC"};

struct FontKind {
    const char* name;        // as the reading window offers and stores it
    const char* windows;     // the face's Latin family name, used where it is installed
    const QStringList* kind; // the free families that stand in for it
};

const FontKind NAMES[] = {
    {"微软雅黑", "Microsoft YaHei", &HEI},
    {"黑体", "SimHei", &HEI},
    {"华文细黑", "STXihei", &HEI},
    {"幼圆", "YouYuan", &HEI},
    {"楷体", "KaiTi", &KAI},
    {"华文楷体", "STKaiti", &KAI},
    {"隶书", "LiSu", &KAI},
    {"宋体", "SimSun", &SONG},
    {"华文宋体", "STSong", &SONG},
    {"华文中宋", "STZhongsong", &SONG},
    {"仿宋", "FangSong", &SONG},
    {"华文仿宋", "STFangsong", &SONG},
};

} // namespace

QList<QPair<QString, QStringList>> font_substitutes(const QStringList& installed) {
    QList<QPair<QString, QStringList>> substitutes;
    for (const FontKind& font : NAMES) {
        const QString name = QString::fromUtf8(font.name);
        if (installed.contains(name))
            continue; // the face itself is there
        QStringList stand_ins;
        for (const QString& family : QStringList{QString::fromUtf8(font.windows)} + *font.kind) {
            if (installed.contains(family))
                stand_ins.append(family);
        }
        if (!stand_ins.isEmpty())
            substitutes.append({name, stand_ins});
    }
    return substitutes;
}

void install_font_substitutes() {
    QStringList told;
    for (const auto& [name, stand_ins] : font_substitutes(QFontDatabase().families())) {
        QFont::insertSubstitutions(name, stand_ins);
        told.append(QStringLiteral("%1→%2").arg(name, stand_ins.first()));
    }
    if (!told.isEmpty())
        log_line(QStringLiteral("<---字体替代：") + told.join(QStringLiteral("，")));
}
