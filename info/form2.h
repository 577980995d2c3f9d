#pragma once

#include <QWidget>

namespace conwav {

class Form1;

// The About window.
class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(Form1& main, QWidget* parent = nullptr);

private:
    Form1& m_main;
};

} // namespace conwav
