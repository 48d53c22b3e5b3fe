#pragma once
// Start-up of the form controls: the stream properties and classes of the
// spin edit, the font combo box, the colour picker button and the
// placement components, so that a component stream writes and reads them.
void InitFormControls();
