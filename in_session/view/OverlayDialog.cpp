#include "in_session/view/OverlayDialog.h"

#include "in_session/view/OverlayController.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <QPainter>
#include <QVariantAnimation>

namespace
{
constexpr int kMargin = 20;
constexpr int kSpacing = 13;

// The spinner's picture, read as the PNG it is. Left to guess, Qt's image
// reader first loads every image-format plug-in to ask each whether it reads
// PNG: a few milliseconds of the first session window of a process.
QPixmap spinnerPicture()
{
    QImageReader reader(":/session/spinnerProgress/spinner.png", "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// The waiting spinner: its picture turning clockwise once a second while it
// is shown. Painted here rather than by a Qt Quick scene, which every display
// window would otherwise start.
class Spinner : public QWidget
{
public:
    explicit Spinner(QWidget* parent)
        : QWidget(parent), m_picture(spinnerPicture()), m_turn(new QVariantAnimation(this))
    {
        setStyleSheet("background: transparent");
        setFixedSize(m_picture.size());
        m_turn->setStartValue(0.0);
        m_turn->setEndValue(360.0);
        m_turn->setDuration(1000);
        m_turn->setLoopCount(-1);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
            m_angle = angle.toReal();
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_turn->start(); }
    void hideEvent(QHideEvent*) override { m_turn->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(m_angle);
        painter.drawPixmap(-m_picture.width() / 2, -m_picture.height() / 2, m_picture);
    }

private:
    QPixmap m_picture;
    QVariantAnimation* m_turn;
    qreal m_angle = 0;
};
}  // namespace

OverlayDialog::OverlayDialog(const OverlayController& controller, QWidget* parent)
    : QWidget(parent), m_dimming(new QWidget(this)), m_panel(new QWidget(this))
{
    m_dimming->setAutoFillBackground(true);
    setAlpha(0);

    m_panel->setAutoFillBackground(true);
    auto* grid = new QGridLayout(m_panel);
    grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    grid->setSpacing(kSpacing);
    m_spinner = new Spinner(m_panel);
    m_label = new QLabel(m_panel);
    m_label->setAlignment(Qt::AlignCenter);
    m_buttons = new QDialogButtonBox(Qt::Vertical, m_panel);
    QPushButton* disconnect = m_buttons->addButton(tr("&Disconnect"), QDialogButtonBox::RejectRole);
    disconnect->setFixedSize(disconnect->sizeHint());
    grid->addWidget(m_spinner, 0, 0, -1, 1, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(m_label, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(m_buttons, 1, 1, Qt::AlignRight | Qt::AlignVCenter);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &OverlayDialog::rejected);

    connect(&controller, &OverlayController::opacityChanged, this, &OverlayDialog::setAlpha);
    connect(&controller, &OverlayController::textChanged, this, &OverlayDialog::setText);
    connect(&controller, &OverlayController::showOverlay, this, &QWidget::show);
    connect(&controller, &OverlayController::hideOverlay, this, &QWidget::hide);
    setAlpha(controller.opacity());
    setText(controller.text());
    setVisible(controller.isVisible());
}

void OverlayDialog::setText(const QString& text)
{
    m_label->setText(text);
    m_label->setMinimumSize(m_label->sizeHint());
    m_panel->setVisible(!text.isEmpty());
    layoutOverlay(size());
}

void OverlayDialog::setAlpha(int alpha)
{
    m_alpha = alpha;
    QPalette palette = m_dimming->palette();
    QColor colour(Qt::black);
    colour.setAlpha(alpha);
    palette.setColor(QPalette::All, QPalette::Window, colour);
    m_dimming->setPalette(palette);
}

void OverlayDialog::enableButton(bool enable)
{
    m_buttons->setEnabled(enable);
}

QString OverlayDialog::text() const
{
    return m_label->text();
}

bool OverlayDialog::panelShown() const
{
    return !m_panel->isHidden();
}

bool OverlayDialog::buttonEnabled() const
{
    return m_buttons->isEnabled();
}

void OverlayDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutOverlay(size());
}

void OverlayDialog::layoutOverlay(QSize size)
{
    m_dimming->setGeometry(0, 0, size.width(), size.height());
    // The panel's own layout knows what its spinner, text and button need:
    // the spinner has a fixed size but no size hint of its own, and adding up
    // the parts' hints left the text short by the spinner's width.
    const QSize panel = m_panel->layout()->sizeHint().expandedTo(m_panel->layout()->minimumSize());
    m_panel->setGeometry((size.width() - panel.width()) / 2, (size.height() - panel.height()) / 2, panel.width(),
                         panel.height());
    m_panel->raise();
}
