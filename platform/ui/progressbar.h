#pragma once

#include <QWidget>

namespace conwav::ui {

// A progress bar whose Min, Max and Value are single-precision numbers. Value gives back exactly
// what was last written; a value outside Min to Max is refused with PlatformError and the bar
// keeps its value. It draws itself as the style draws a progress bar, with no progress bar
// inside: a screen reader finds one bar, this one, and hears its value once.
class ProgressBar : public QWidget {
    Q_OBJECT
public:
    ProgressBar(float min, float max, QWidget* parent = nullptr);

    float Min() const { return m_min; }
    float Max() const { return m_max; }
    float Value() const { return m_value; }
    void setValue(float value);
    // Where Value stands between Min and Max, as a whole percentage: what a screen reader says.
    int percent() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The drawn position, in steps of the drawn bar.
    int drawnStep() const;

    float m_min;
    float m_max;
    float m_value;
};

} // namespace conwav::ui
