#include "Aloud/ReadAloud.h"

#include "Aloud/AloudSettings.h"
#include "NorvaneGui/MessageBox.h"
#include "Util/Util.h"
#include "com/AppState.h"
#include "com/Settings.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// The saved fraction as the slider's whole percent, rounded: 0.57 is 57, not the 56 that truncating gives.
int saved_volume_percent() {
    return static_cast<int>(std::lround(std::clamp(saved_volume(), 0.0, 1.0) * 100));
}

QSlider* new_slider(const QString& name, int minimum, int maximum, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(10);
    slider->setTickPosition(QSlider::TicksAbove);
    slider->setTickInterval(10);
    return slider;
}

QLabel* new_centred_label(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

ReadAloud::ReadAloud(QWidget* parent)
    : QWidget(parent), rate_label_(new_centred_label(QStringLiteral("rate_label"), this)),
      rate_slider_(new_slider(QStringLiteral("rate_slider"), 100, 400, this)),
      volume_label_(new_centred_label(QStringLiteral("volume_label"), this)),
      volume_slider_(new_slider(QStringLiteral("volume_slider"), 0, 100, this)),
      voice_label_(new QLabel(QStringLiteral("声音："), this)), voice_combo_(new QComboBox(this)) {
    setObjectName(QStringLiteral("read_aloud"));
    setWindowFlag(Qt::Window);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(500, 200);
    setWindowTitle(QStringLiteral("朗读设置"));
    setWindowIcon(QIcon(logo_path()));
    voice_label_->setObjectName(QStringLiteral("voice_label"));
    voice_combo_->setObjectName(QStringLiteral("voice_combo"));

    build_layout();
    fill_from_settings();
    follow_slider_moves();
}

// Bottom to top: the save row, the voice row, the slider block.
void ReadAloud::build_layout() {
    auto* save_button = new QPushButton(QStringLiteral("保存"), this);
    save_button->setObjectName(QStringLiteral("save_button"));
    connect(save_button, &QPushButton::clicked, this, &ReadAloud::save);
    auto* save_row = new QHBoxLayout;
    save_row->addStretch();
    save_row->addWidget(save_button);
    save_row->addStretch();

    auto* voice_row = new QHBoxLayout;
    voice_row->addStretch();
    voice_row->addWidget(voice_label_);
    voice_row->addWidget(voice_combo_);
    voice_row->addStretch();

    auto* slider_block = new QVBoxLayout;
    slider_block->addWidget(rate_label_);
    slider_block->addWidget(rate_slider_);
    slider_block->addWidget(volume_label_);
    slider_block->addWidget(volume_slider_);

    auto* layout = new QBoxLayout(QBoxLayout::BottomToTop, this);
    layout->addLayout(save_row);
    layout->addLayout(voice_row);
    layout->addLayout(slider_block);
}

// The opening texts carry a hint that the first move of a slider drops.
void ReadAloud::fill_from_settings() {
    rate_slider_->setValue(saved_rate());
    rate_label_->setText(QStringLiteral("语速：%1（*默认200是正常语速）").arg(rate_slider_->value()));
    volume_slider_->setValue(saved_volume_percent());
    volume_label_->setText(QStringLiteral("音量：%1（*默认100是正常音量，只能减）").arg(volume_slider_->value()));

    voice_combo_->addItems(voices_item());
    // A saved voice the engine no longer offers leaves the combo on the engine's first voice.
    voice_combo_->setCurrentText(saved_voice());
}

void ReadAloud::follow_slider_moves() {
    connect(rate_slider_, &QSlider::valueChanged, this,
            [this](int rate) { rate_label_->setText(QStringLiteral("语速：%1").arg(rate)); });
    connect(volume_slider_, &QSlider::valueChanged, this,
            [this](int percent) { volume_label_->setText(QStringLiteral("音量：%1").arg(percent)); });
}

void ReadAloud::save() {
    Status synced = done();
    {
        std::lock_guard lock(settings_lock());
        settings().set_value(RATE_ALOUD_KEY, rate_slider_->value());
        settings().set_value(VOLUME_ALOUD_KEY, volume_slider_->value() / 100.0);
        // With no voice to choose from, the stored one stays: an empty name would never be replaced again.
        if (voice_combo_->count() > 0)
            settings().set_value(VOICE_ALOUD_KEY, voice_combo_->currentText());
        synced = settings().sync();
    }
    // The values stay in memory and reach the next speech task; only the file missed them.
    if (!synced)
        show_critical(this, synced.error());
    close();
}
