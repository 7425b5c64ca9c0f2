#pragma once

#include <QObject>

// How the session performs, as the windows show it: 1 good, 2 impaired,
// 3 disconnected; 0 until the host first reports.
class PerformanceIndicatorContext : public QObject
{
    Q_OBJECT

public:
    explicit PerformanceIndicatorContext(QObject* parent = nullptr);

    int status() const { return m_status; }
    void setStatus(int status);

signals:
    void performanceIndicatorStatusChanged();

private:
    int m_status = 0;
};
