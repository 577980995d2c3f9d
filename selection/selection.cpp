#include "app/form1.h"

namespace conwav {

void Form1::Drive1_Change() { }

void Form1::File1_Click() { }

void Form1::File1_DblClick() { }

void Form1::List1_Click() { }

void Form1::List1_DblClick() { }

} // namespace conwav
