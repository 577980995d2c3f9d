#include "platform/ui/progressbar.h"

#include "platform/error.h"

#include <QAccessible>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <cmath>

namespace conwav::ui {

namespace {
// The drawn bar has this many steps; Value itself keeps full single precision.
constexpr int kSteps = 100000;
} // namespace

ProgressBar::ProgressBar(float min, float max, QWidget* parent)
    : QWidget(parent)
    , m_min(min)
    , m_max(max)
    , m_value(min)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressBar::setValue(float value)
{
    if (!(value >= m_min && value <= m_max)) {
        throw PlatformError(Reason::ProgressOutOfRange,
            { QString::number(double(value)), QString::number(double(m_min)),
                QString::number(double(m_max)) });
    }
    const int before = percent();
    const int drawn = drawnStep();
    m_value = value;
    // Painted at once, as the toolkit's own bar does: a handler that runs long still shows it.
    if (drawnStep() != drawn)
        repaint();
    if (percent() != before) {
        QAccessibleValueChangeEvent event(this, percent());
        QAccessible::updateAccessibility(&event);
    }
}

int ProgressBar::percent() const
{
    const double span = double(m_max) - double(m_min);
    const double fraction = span > 0 ? (double(m_value) - double(m_min)) / span : 0.0;
    return int(std::lround(fraction * 100.0));
}

int ProgressBar::drawnStep() const
{
    const double span = double(m_max) - double(m_min);
    const double fraction = span > 0 ? (double(m_value) - double(m_min)) / span : 0.0;
    return int(std::lround(fraction * kSteps));
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.minimum = 0;
    option.maximum = kSteps;
    option.progress = drawnStep();
    option.textVisible = false;
    option.state |= QStyle::State_Horizontal;
    painter.drawControl(QStyle::CE_ProgressBar, option);
}

} // namespace conwav::ui
