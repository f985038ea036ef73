#include "editor/DVKEditor.h"

// The main menu arrives with its own change; until then the button opens nothing.
void DVKEditor::showMainMenu()
{
}
