#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QSlider;

// The read-aloud settings window: speaking rate, volume and voice. "保存" writes the three settings, syncs the store
// and closes; closing it any other way leaves the settings as they were. The values reach the next speech task that
// is made, never one already speaking. It is a window of its own even with a parent, application-modal; the caller
// owns it.
class ReadAloud : public QWidget {
    Q_OBJECT
public:
    explicit ReadAloud(QWidget* parent = nullptr);

private:
    void build_layout();
    void fill_from_settings();
    void follow_slider_moves();
    void save();

    QLabel* rate_label_;
    QSlider* rate_slider_;
    QLabel* volume_label_;
    QSlider* volume_slider_;
    QLabel* voice_label_;
    QComboBox* voice_combo_;
};
