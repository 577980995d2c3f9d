#include "app/form1.h"

namespace conwav {

void Form1::qualite() { }

void Form1::Command1_Click() { }

void Form1::Command6_Click() { }

} // namespace conwav
