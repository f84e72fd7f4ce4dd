#pragma once

// The program's constants and the template of a new configuration file.

#include <QString>
#include <QStringList>
#include <QVariant>

inline const QString VERSION = QStringLiteral("v1.5.1");

// Captions of the busy window.
inline const QString LOADING_TXT = QStringLiteral("努力加载中，请稍等...");
inline const QString CONVERT_LOADING_TXT = QStringLiteral("努力转换格式中，请稍等...");

// Caps of the list-valued settings.
constexpr int MAX_READ_HISTORY = 500;
constexpr int MAX_DOWNLOAD_HISTORY = 500;
constexpr int MAX_BOOK_SHELF = 100;
// Queued cover images per bookshelf cover worker.
constexpr int MAX_BOOK_THREAD = 5;

// Encoding names used by the source adapters.
inline const QString ENCODE_GBK = QStringLiteral("gbk");
inline const QString ENCODE_UTF_8 = QStringLiteral("utf-8");

// The update server: its folder, file names, default port, time-out (seconds) and transfer block size (bytes). Its
// address and port are settings (HOST, UPDATE_PORT in com/Settings.h); its login comes from ~/.netrc.
inline const QString FTP_PREFIX = QStringLiteral("/up_online_novel/");
inline const QString FTP_VERSION = QStringLiteral("novel_version.txt");
inline const QString FTP_EXE = QStringLiteral("32bit.zip");
constexpr int PORT = 21;
constexpr int TIMEOUT = 30;
constexpr int BLOCK_SIZE = 8192;

// The configuration file, relative to the working folder at start-up.
inline const QString CONFIG_FILE = QStringLiteral("./norvane_config.ini");

// The text of a new configuration file: each section opened by "[name]", its keys as key=value one per line, one
// empty line between sections, every line ending in a line feed.
inline const QString INIT = QStringLiteral("[main_windows]\n"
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
                                           "book_shelf_height=300\n");

// The template's value of a key such as "main_windows/width"; an invalid QVariant for a key the template lacks.
QVariant template_value(const QString& key);
// Every template key as "section/key", in file order.
QStringList template_keys();
