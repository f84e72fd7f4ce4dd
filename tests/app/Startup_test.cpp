#include "Util/Util.h"
#include "app/Startup.h"
#include "com/AppState.h"
#include "com/Settings.h"
#include "support/FakeSpeechEngine.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>

namespace {

const QString VOICE_KEY = QStringLiteral("read_windows/voice_aloud");

// The first-start file, byte for byte.
const QByteArray EXPECTED_TEMPLATE = "[main_windows]\n"
                                     "width=1000\n"
                                     "height=450\n"
                                     "download_path=\n"
                                     "download_file_type=txt_utf-8\n"
                                     "latest_chapter=20\n"
                                     "book_source=download_source\n"
                                     "\n"
                                     "[choose_chapter_windows]\n"
                                     "width=800\n"
                                     "height=500\n"
                                     "\n"
                                     "[read_windows]\n"
                                     "width=800\n"
                                     "height=500\n"
                                     "font_background=字体颜色\n"
                                     "background_color=背景颜色\n"
                                     "font=字体\n"
                                     "font_size=大小\n"
                                     "read_speed=自动阅读速度\n"
                                     "auto_btn=开始自动阅读\n"
                                     "rate_aloud=200\n"
                                     "volume_aloud=1\n"
                                     "slider_btn=开始朗读\n"
                                     "\n"
                                     "[history]\n"
                                     "read_width=950\n"
                                     "read_height=300\n"
                                     "download_width=950\n"
                                     "download_height=300\n"
                                     "book_shelf_width=950\n"
                                     "book_shelf_height=300\n";

Voice voice(const QString& name) {
    return {name, QStringLiteral("id-") + name};
}

class StartupTest : public testing::Test {
protected:
    QString config() const { return folder.filePath(QStringLiteral("norvane_config.ini")); }

    void write_config(const QByteArray& text) {
        QFile file(config());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    StartupReport start(SpeechEngineFactory factory) { return start_up({config(), std::move(factory)}); }

    // The file as another program would read it.
    QVariant stored(const QString& key) const {
        QSettings file(config(), QSettings::IniFormat);
        file.setIniCodec(QTextCodec::codecForName("UTF-8"));
        return file.value(key);
    }

    QTemporaryDir folder;
    test_support::LogCapture log;
};

TEST_F(StartupTest, FirstStartWithoutSpeechWritesTheTemplateByteForByte) {
    const StartupReport report = start(missing_engine_factory());

    QFile file(config());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), EXPECTED_TEMPLATE);
    EXPECT_TRUE(report.config_problem.isEmpty());
    // The engine's reason follows in the log, and the first reading window is told it once.
    EXPECT_EQ(log.lines(),
              QStringList({QStringLiteral("<---无声音设备"), QStringLiteral("<---语音引擎没有启动：没有语音引擎"),
                           QStringLiteral("<---初始化完成!!!")}));
    EXPECT_FALSE(voice_flag());
    EXPECT_EQ(take_speech_problem(), QStringLiteral("没有语音引擎"));
    EXPECT_EQ(take_speech_problem(), QString());
    EXPECT_TRUE(get_value().isEmpty());
    EXPECT_FALSE(get_thread_safe_value());
}

TEST_F(StartupTest, FirstStartWithVoicesAddsOnlyTheVoiceKey) {
    start(fake_engine_factory({voice(QStringLiteral("English"))}));

    QSettings file(config(), QSettings::IniFormat);
    file.setIniCodec(QTextCodec::codecForName("UTF-8"));
    QStringList expected_keys = template_keys();
    expected_keys.append(VOICE_KEY);
    QStringList keys = file.allKeys();
    keys.sort();
    expected_keys.sort();
    EXPECT_EQ(keys, expected_keys);
    for (const QString& key : template_keys())
        EXPECT_EQ(file.value(key), template_value(key)) << key.toStdString();
    EXPECT_EQ(file.value(VOICE_KEY).toString(), QStringLiteral("English"));
}

TEST_F(StartupTest, FillsAbsentKeysAndKeepsPresentOnes) {
    write_config("[read_windows]\nrate_aloud=150\nfont=宋体\n\n[history]\nread_width=1200\n");
    start(missing_engine_factory());

    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("read_windows/rate_aloud"), QStringLiteral("150")},
        {QStringLiteral("read_windows/font"), QStringLiteral("宋体")},
        {QStringLiteral("history/read_width"), QStringLiteral("1200")},
        {QStringLiteral("read_windows/volume_aloud"), QStringLiteral("1")},
        {QStringLiteral("read_windows/slider_btn"), QStringLiteral("开始朗读")},
        {QStringLiteral("history/read_height"), QStringLiteral("300")},
        {QStringLiteral("history/download_width"), QStringLiteral("950")},
        {QStringLiteral("history/download_height"), QStringLiteral("300")},
        {QStringLiteral("history/book_shelf_width"), QStringLiteral("950")},
        {QStringLiteral("history/book_shelf_height"), QStringLiteral("300")},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(stored(key).toString(), value) << key.toStdString();
    // Keys outside the fill list stay absent; readers fall back to the template.
    EXPECT_FALSE(stored(QStringLiteral("main_windows/width")).isValid());
    EXPECT_EQ(settings().value_or_template(QStringLiteral("main_windows/width")).toInt(), 1000);
    EXPECT_EQ(settings().value_or_template(QStringLiteral("history/read_width")).toInt(), 1200);
}

struct VoiceCase {
    const char* name;
    QList<Voice> offered; // empty with no_engine: the engine cannot be started
    bool no_engine;
    std::optional<QString> stored; // the voice in the file before start-up
    std::optional<QString> expected_voice;
    bool expected_flag;
};

// Names the case in test output instead of its bytes.
void PrintTo(const VoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class VoiceRuleTest : public StartupTest, public testing::WithParamInterface<VoiceCase> {};

TEST_P(VoiceRuleTest, ChoosesAndKeepsTheVoice) {
    const VoiceCase& c = GetParam();
    if (c.stored)
        write_config("[read_windows]\nvoice_aloud=" + c.stored->toUtf8() + "\n");
    start(c.no_engine ? missing_engine_factory() : fake_engine_factory(c.offered));

    const QVariant voice_value = stored(VOICE_KEY);
    EXPECT_EQ(voice_value.isValid(), c.expected_voice.has_value());
    if (c.expected_voice) {
        EXPECT_EQ(voice_value.toString(), *c.expected_voice);
    }
    EXPECT_EQ(voice_flag(), c.expected_flag);
    EXPECT_EQ(log.contains(QStringLiteral("<---无声音设备")), !c.expected_flag);
    EXPECT_EQ(log.lines().last(), QStringLiteral("<---初始化完成!!!"));

    QStringList names;
    QMap<QString, QString> ids;
    for (const Voice& v : c.offered) {
        names.append(v.name);
        ids.insert(v.name, v.id);
    }
    EXPECT_EQ(voices_item(), names);
    EXPECT_EQ(voice_list(), ids);
}

const QString ENGLISH = QStringLiteral("English");
const QString MANDARIN = QStringLiteral("Chinese (Mandarin)");
const QString CANTONESE = QStringLiteral("Chinese (Cantonese)");

INSTANTIATE_TEST_SUITE_P(
    Voices, VoiceRuleTest,
    testing::Values(
        // Mended: a Mandarin voice is preferred among the Chinese ones; otherwise the last Chinese voice.
        VoiceCase{
            "MandarinBeforeCantonese", {voice(ENGLISH), voice(MANDARIN), voice(CANTONESE)}, false, {}, MANDARIN, true},
        VoiceCase{"EspeakNgChineseVoices",
                  {voice(ENGLISH), voice(QStringLiteral("Chinese (Mandarin, latin as English)")),
                   voice(QStringLiteral("Chinese (Mandarin, latin as Pinyin)")), voice(QStringLiteral("Hakka Chinese")),
                   voice(QStringLiteral("Chinese (Cantonese)")),
                   voice(QStringLiteral("Chinese (Cantonese, latin as Jyutping)"))},
                  false,
                  {},
                  QStringLiteral("Chinese (Mandarin, latin as English)"),
                  true},
        VoiceCase{"LastChineseWithoutMandarin",
                  {voice(ENGLISH), voice(QStringLiteral("Hakka Chinese")), voice(CANTONESE)},
                  false,
                  {},
                  CANTONESE,
                  true},
        VoiceCase{
            "FirstVoiceWithoutChinese", {voice(ENGLISH), voice(QStringLiteral("German"))}, false, {}, ENGLISH, true},
        VoiceCase{"ChineseIsCaseSensitive",
                  {voice(QStringLiteral("Afrikaans")), voice(QStringLiteral("chinese (lower case)"))},
                  false,
                  {},
                  QStringLiteral("Afrikaans"),
                  true},
        VoiceCase{"StoredVoiceKeptEvenWhenNotOffered",
                  {voice(ENGLISH), voice(MANDARIN)},
                  false,
                  QStringLiteral("Old voice"),
                  QStringLiteral("Old voice"),
                  true},
        VoiceCase{"NoVoicesWithStoredVoice", {}, false, MANDARIN, MANDARIN, true},
        VoiceCase{"NoVoicesAndNoneStored", {}, false, {}, {}, false}, VoiceCase{"NoEngine", {}, true, {}, {}, false},
        VoiceCase{"NoEngineKeepsStoredVoice", {}, true, MANDARIN, MANDARIN, false}),
    [](const testing::TestParamInfo<VoiceCase>& info) { return info.param.name; });

// Places where the configuration file cannot be made or written, whoever runs the test: start-up must go on with its
// settings in memory and say which file failed.
TEST_F(StartupTest, UnusableConfigFileIsReportedAndSettingsStayInMemory) {
    QFile blocker(folder.filePath(QStringLiteral("not_a_folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("norvane_config.ini")));
    const QStringList unusable = {blocker.fileName() + QStringLiteral("/norvane_config.ini"), config()};

    for (const QString& path : unusable) {
        const StartupReport report = start_up({path, fake_engine_factory({voice(MANDARIN)})});

        EXPECT_TRUE(report.config_problem.contains(path)) << report.config_problem.toStdString();
        EXPECT_EQ(log.lines().last(), QStringLiteral("<---初始化完成!!!"));
        EXPECT_EQ(settings().value(VOICE_KEY).toString(), MANDARIN);
        EXPECT_EQ(settings().value_or_template(QStringLiteral("main_windows/height")).toInt(), 450);
        settings().set_value(QStringLiteral("main_windows/width"), 1234);
        EXPECT_EQ(settings().value(QStringLiteral("main_windows/width")).toInt(), 1234);
    }
}

TEST_F(StartupTest, ReadOnlyFolderIsReported) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into read-only folders";
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
    const StartupReport report = start(missing_engine_factory());
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(report.config_problem.contains(config())) << report.config_problem.toStdString();
}

// Files that cannot be read whole: start-up still ends, says where the untouched file and its copy are, and keeps
// the file byte for byte although it fills absent keys and syncs.
TEST_F(StartupTest, DamagedFilesAreLeftAsTheyAreAndReported) {
    for (const char* name : {"huge-list-count.ini", "unterminated-section.ini", "truncated-in-history.ini"}) {
        QTemporaryDir own;
        const QString path = own.filePath(QStringLiteral("norvane_config.ini"));
        ASSERT_TRUE(QFile::copy(test_support::fixture_path(QStringLiteral("settings/") + QLatin1String(name)), path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        file.close();

        const StartupReport report = start_up({path, fake_engine_factory({voice(MANDARIN)})});

        const QStringList backups = QDir(own.path()).entryList({QStringLiteral("norvane_config.ini.bad-*")});
        ASSERT_EQ(backups.size(), 1) << name;
        EXPECT_TRUE(report.config_problem.contains(own.filePath(backups.first()))) << name;
        EXPECT_TRUE(
            report.config_problem.endsWith(QStringLiteral("本次运行的设置只保存在内存中，关闭程序后不会保留。")));
        EXPECT_TRUE(log.contains(QStringLiteral("<---") + report.config_problem)) << name;
        EXPECT_EQ(log.lines().last(), QStringLiteral("<---初始化完成!!!"));
        EXPECT_EQ(settings().value(VOICE_KEY).toString(), MANDARIN);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), original) << name;
    }
}

// A damaged installation names each missing shipped file in the log; a whole one logs nothing.
TEST(StartupResources, MissingShippedFilesAreLogged) {
    {
        test_support::LogCapture log;
        log_missing_resources();
        EXPECT_EQ(log.lines(), QStringList());
    }
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    set_resource_dir(empty.path());
    test_support::LogCapture log;
    log_missing_resources();
    set_resource_dir(QStringLiteral(QUILLORA_RESOURCES));
    ASSERT_EQ(log.lines().size(), 6);
    EXPECT_EQ(log.lines().first(),
              QStringLiteral("<---缺少资源文件：") + empty.filePath(QStringLiteral("ico/logo.ico")));
}

} // namespace
