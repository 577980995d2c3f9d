#pragma once

#include <QWidget>

class QProgressBar;

namespace conwav::ui {

// A progress bar whose Min, Max and Value are single-precision numbers. Value gives back exactly
// what was last written; a value outside Min to Max is refused with PlatformError and the bar
// keeps its value.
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

private:
    void redraw();

    float m_min;
    float m_max;
    float m_value;
    QProgressBar* m_bar;
};

} // namespace conwav::ui
