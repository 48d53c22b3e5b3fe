/*
 * Registers the stream properties and classes of the spin edit, font combo, colour picker and
 * placement units, one call each.
 */
#include "controls/ControlsModule.h"

#include "controls/ColorPickerButton.h"
#include "controls/FontComboBox.h"
#include "controls/FormStorage.h"
#include "controls/SpinEdit.h"

void InitFormControls() {
    RegisterSpinEditClasses();
    RegisterFontComboClasses();
    RegisterColorPickerClasses();
    RegisterFormStorageClasses();
}
