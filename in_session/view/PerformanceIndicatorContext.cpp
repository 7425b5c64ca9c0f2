/*
 * Stores the new status before emitting, because the signal carries no value and receivers must
 * call status().
 */
#include "in_session/view/PerformanceIndicatorContext.h"

PerformanceIndicatorContext::PerformanceIndicatorContext(QObject* parent) : QObject(parent) {}

void PerformanceIndicatorContext::setStatus(int status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit performanceIndicatorStatusChanged();
}
