#include "platform/ui/progressbar.h"

#include "platform/error.h"

#include <QAccessible>
#include <QProgressBar>
#include <QVBoxLayout>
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
    , m_bar(new QProgressBar(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bar);
    m_bar->setRange(0, kSteps);
    m_bar->setTextVisible(false);
    m_bar->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::NoFocus);
    redraw();
}

void ProgressBar::setValue(float value)
{
    if (!(value >= m_min && value <= m_max)) {
        throw PlatformError(QStringLiteral("progress value %1 outside %2 to %3")
                                .arg(double(value))
                                .arg(double(m_min))
                                .arg(double(m_max)));
    }
    const int before = percent();
    m_value = value;
    redraw();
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

void ProgressBar::redraw()
{

    const double span = double(m_max) - double(m_min);
    const double fraction = span > 0 ? (double(m_value) - double(m_min)) / span : 0.0;
    m_bar->setValue(int(std::lround(fraction * kSteps)));
}

} // namespace conwav::ui
