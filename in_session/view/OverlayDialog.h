#pragma once

#include <QWidget>

class OverlayController;
class QDialogButtonBox;
class QLabel;

// The message overlay over a whole display window: a dimming layer and, when
// there is a text, a centred panel with a spinner, the text and a
// "&Disconnect" button.
class OverlayDialog : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int alpha READ alpha WRITE setAlpha)

public:
    OverlayDialog(const OverlayController& controller, QWidget* parent);

    int alpha() const { return m_alpha; }
    void setAlpha(int alpha);
    void enableButton(bool enable);

    QString text() const;
    bool panelShown() const;
    bool buttonEnabled() const;

public slots:
    void setText(const QString& text);

signals:
    void rejected();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutOverlay(QSize size);

    int m_alpha = 0;
    QWidget* m_dimming;
    QWidget* m_panel;
    QWidget* m_spinner;
    QLabel* m_label;
    QDialogButtonBox* m_buttons;
};
