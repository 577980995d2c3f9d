#pragma once

#include <QWidget>

namespace conwav {

class Form1;

// The Help window.
class Form3 : public QWidget {
    Q_OBJECT
public:
    explicit Form3(Form1& main, QWidget* parent = nullptr);

private:
    Form1& m_main;
};

} // namespace conwav
