#include "app/form1.h"

namespace conwav {

void Form1::Command3_Click() { }

void Form1::Timer1_Timer() { }

} // namespace conwav
