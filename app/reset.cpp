#include "app/form1.h"

namespace conwav {

void Form1::Command7_Click() { }

} // namespace conwav
