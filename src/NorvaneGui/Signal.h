#pragma once

#include <QWidget>

class QLCDNumber;

// The progress window of a whole-book download: the megabytes received so far. Closing it, by the user or by the
// window that shows the final message, sends closed(), which stops the transfer.
class Signal : public QWidget {
    Q_OBJECT
public:
    explicit Signal(const QString& title, QWidget* parent = nullptr);

    QLCDNumber* number() const { return number_; }

public Q_SLOTS:
    // Shows the megabytes received so far.
    void replace(double megabytes);

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLCDNumber* number_;
};
