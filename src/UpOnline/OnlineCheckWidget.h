#pragma once

// The check window of the updater: the running version, the server's newest version and the button that compares
// them. The button starts a VersionCheckThread, so the window never waits on the server; closing the window stops
// that task. On a newer version and the user's Yes it hands over to the download window. Every failure of the check
// (no server address, no connection or login, no version file, a version it cannot read) is a "提示" box; the
// window stays and the program goes on.

#include "UpOnline/UpdateSetup.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class UpOnlineWidget;
class VersionCheckThread;

class OnlineCheckWidget : public QWidget {
    Q_OBJECT
public:
    explicit OnlineCheckWidget(const UpdateSetup& setup = shipped_update_setup(), QWidget* parent = nullptr);
    ~OnlineCheckWidget() override;

    QString future_version() const { return future_version_; }
    // Whether a check started by the button is still under way.
    bool checking() const { return checking_; }

public Q_SLOTS:
    void up_checked();

Q_SIGNALS:
    // The download window this check handed over to (tests follow it).
    void download_started(UpOnlineWidget* window);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void version_back(const QString& version);
    void error_back(const QString& problem);
    void stop_check();

    UpdateSetup setup_;
    QPointer<VersionCheckThread> task_;
    bool checking_ = false;
    QString future_version_;
    QLabel* future_label_ = nullptr;
    QPushButton* check_button_ = nullptr;
};
