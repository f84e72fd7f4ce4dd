#pragma once

// The format converter of the download tasks: re-encodes text files itself and drives the two converter programs
// of the resource folder, kaf-cli (text to epub, or to azw3 together with epub) and kindlegen (epub to mobi).
// Operations block the calling task's thread until the work is done and return whether it succeeded; every
// failure is logged and sent once, as a message text, to the task's message signal.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ConvertFile {
public:
    // The task's message signal; each failure sends one text to it.
    using MessageSignal = std::function<void(const QString&)>;

    // The author written into books whose author is absent or empty.
    static const QString DEFAULT_AUTHOR;
    // The text by which kaf-cli reports a finished book.
    static const QString SUCCESS_TEXT;

    explicit ConvertFile(MessageSignal msg_signal = {});

    // Text file (full path) to BASE.epub in the converter folder. cover is an image in the converter folder; only
    // its file name reaches kaf-cli.
    bool convert_epub(const QString& path, const std::optional<QString>& author = std::nullopt,
                      const std::optional<QString>& cover = std::nullopt);
    // Text file to BASE.azw3 and BASE.epub in the converter folder.
    bool convert_azw3(const QString& path, const std::optional<QString>& author = std::nullopt,
                      const std::optional<QString>& cover = std::nullopt);
    // Runs kindlegen on an epub (full path); it writes the mobi beside it. Success means the tool ran to its end.
    bool convert_mobi(const QString& path);
    // Re-encodes a text file from encode (absent: "utf-8") to file_type ("utf-16" or "gbk") into
    // reencoded_path(path, file_type), with CR LF line ends. The source is never changed.
    bool convert_txt(const QString& path, const QString& file_type,
                     const std::optional<QString>& encode = std::nullopt);

    // The converter folder, ending with a separator: the folder the converters run in, which holds the no-cover
    // image, the saved covers and the books made. It is "kaf-cli" in the resource folder while this user may write
    // there; an installed program's resource folder belongs to the system, so then it is work_folder's own one.
    static QString kaf_cli_path();
    // The converter folder for the shipped kaf-cli folder: itself when writable (or missing), else
    // $XDG_CACHE_HOME/quillora/kaf-cli, made when absent and given a copy of the shipped no-cover image.
    static QString work_folder(const QString& shipped, bool shipped_writable);
    // The mobi maker: kindlegen in the folder "kindlegen" of the resource folder.
    static QString kindlegen_path();
    // The kaf-cli program in the resource folder's "kaf-cli".
    static QString kaf_cli_program();
    // book.txt becomes book_gbk.txt for gbk: only the final ".txt" of the file name changes.
    static QString reencoded_path(const QString& path, const QString& file_type);

private:
    bool convert_ebook(const QString& format, const QStringList& format_arguments, const QString& path,
                       const std::optional<QString>& author, const std::optional<QString>& cover);
    void send(const QString& message) const;

    MessageSignal msg_signal_;
};
