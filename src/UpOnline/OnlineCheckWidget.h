#pragma once

// The check window of the updater: the running version, the server's newest version and the button that compares
// them. On a newer version and the user's Yes it hands over to the download window. Every failure of its own steps
// (no server address, no connection or login, no version file, a version it cannot read) is a "提示" box; the
// window stays and the program goes on.

#include "UpOnline/MyFtp.h"
#include "UpOnline/UpdateSetup.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class UpOnlineWidget;

class OnlineCheckWidget : public QWidget {
    Q_OBJECT
public:
    // Opens its connection before it shows.
    explicit OnlineCheckWidget(const UpdateSetup& setup = shipped_update_setup(), QWidget* parent = nullptr);
    ~OnlineCheckWidget() override;

    QString future_version() const { return future_version_; }

public Q_SLOTS:
    void up_checked();

Q_SIGNALS:
    // The download window this check handed over to (tests follow it).
    void download_started(UpOnlineWidget* window);

private:
    Result<QString> fetch_version();
    // A failed step of the check: logged, then the critical box.
    void report(const QString& problem);

    UpdateSetup setup_;
    std::unique_ptr<MyFtp> ftp_;
    Status opened_ = done();
    QString future_version_;
    QLabel* future_label_ = nullptr;
    QPushButton* check_button_ = nullptr;
};
