#pragma once

#include <QWidget>

// Base of every about-box body; emits done() when the body wants the box closed.
class AboutContent : public QWidget
{
    Q_OBJECT

public:
    explicit AboutContent(QWidget* parent = nullptr);

signals:
    void done();
};
