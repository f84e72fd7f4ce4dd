#pragma once

// The FTP connection of the updater, on libcurl: passive mode, binary (image type) transfers, the SIZE query, the
// server's time-out for connecting and for every wait, and transfers handed on in blocks of BLOCK_SIZE bytes. The
// login comes from the netrc file (the user's ~/.netrc unless the server names another); it never passes through
// this class, so it cannot reach a log line or a message.
//
// One connection, used by one thread at a time. Failures are values with a text fit for the user.

#include "UpOnline/UpdateSetup.h"
#include "Util/Result.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// The failure of a step that a stop by the user ended.
inline const QString UPDATE_STOPPED_TEXT = QStringLiteral("已停止在线更新");

class MyFtp {
public:
    explicit MyFtp(FtpServer server);
    ~MyFtp();
    MyFtp(const MyFtp&) = delete;
    MyFtp& operator=(const MyFtp&) = delete;

    // A flag that, once set, ends the step under way within about a second (connecting, waiting on a stalled
    // server or transferring); the step then fails with UPDATE_STOPPED_TEXT. The flag must outlive this object.
    void set_stop_flag(const std::atomic<bool>* stop);

    // Connects and logs in; kept for the transfers that follow.
    Status open();
    bool is_open() const { return open_; }

    // The size of a remote file in bytes (SIZE).
    Result<qint64> size(const QString& remote_path);

    // Hands the remote file on in blocks of BLOCK_SIZE bytes (the last one shorter). A handler that answers false
    // aborts the transfer and ends the connection; the failure then is stopped_text.
    using BlockHandler = std::function<bool(const QByteArray& block)>;
    Status retrieve(const QString& remote_path, const BlockHandler& on_block, const QString& stopped_text);

    // Retrieves the remote file into a new file that then lands at local_path (see LandingFile) and gives its bytes,
    // read back through that file. A file larger than max_bytes ends the transfer; a failed transfer leaves no file.
    Result<QByteArray> download(const QString& remote_path, const QString& local_path, qint64 max_bytes);

    // Ends the connection (QUIT); a later transfer connects again.
    void quit();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool open_ = false;
};
