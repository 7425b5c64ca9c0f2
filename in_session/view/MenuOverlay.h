#pragma once

#include <QWidget>

class QMenu;
class QMenuBar;
class QPropertyAnimation;
class QTimer;

// The menu bar of a full-screen window: it waits above the top edge and
// slides in while the pointer rests on the edge or a menu of it is open.
// The bar opens only after the pointer stays 300 ms, always finishes an
// opening slide, and closes 500 ms after the last reason to stay open.
class MenuOverlay : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int ypos READ ypos WRITE setYPos)

public:
    explicit MenuOverlay(QWidget* parent);

    void addMenu(QMenu* menu);
    void setWidth(int width);
    void setMouseInside(bool inside);
    void updateOpenCount(int delta);
    void showImmediately() {}
    void hideImmediately() {}

    int ypos() const { return y(); }
    int openCount() const { return m_openCount; }
    QMenuBar* menuBar() const { return m_menuBar; }
    // The state's name: "closed", "closedWaiting", "opening",
    // "openingToWaiting", "open", "waiting" or "closing".
    QString stateName() const;
    const QPropertyAnimation& openingAnimation() const { return *m_opening; }
    const QPropertyAnimation& closingAnimation() const { return *m_closing; }

signals:
    void detectorAnimateOpen();
    void animateOpen();
    void animateClose();
    void startWaiting();
    void animateOpenImmediately();
    void animateCloseImmediately();

public slots:
    void setYPos(int y);
    void onConfigureAndStartOpeningAnimation();
    void onConfigureAndStartClosingAnimation();
    // The ends of the two waits.
    void openDelayElapsed();
    void closeWaitElapsed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class State { Closed, ClosedWaiting, Opening, OpeningToWaiting, Open, Waiting, Closing };
    enum class Trigger {
        Open, Close, OpenImmediately, CloseImmediately, OpenDelay, CloseWait, OpeningDone, ClosingDone
    };

    int barHeight() const;
    void fitBarHeight();
    int slideMs(int distance, int fullSlideMs) const;
    void handle(Trigger trigger);
    void moveTo(State state);
    void enter(State state);
    void leave(State state);

    int m_openCount = 0;
    QMenuBar* m_menuBar;
    QTimer* m_closeWait;
    QTimer* m_openDelay;
    bool m_mouseInside = false;
    QPropertyAnimation* m_opening;
    QPropertyAnimation* m_closing;
    State m_state = State::Closed;
};
