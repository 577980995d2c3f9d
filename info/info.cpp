#include "app/form1.h"
#include "info/form2.h"
#include "info/form3.h"

namespace conwav {

Form2::Form2(Form1& main, QWidget* parent)
    : QWidget(parent)
    , m_main(main)
{
}

Form3::Form3(Form1& main, QWidget* parent)
    : QWidget(parent)
    , m_main(main)
{
}

void Form1::Command4_Click() { }

void Form1::Command5_Click() { }

} // namespace conwav
