// Resource and control ids of the interface's dialogs, icons and cursor. The parameter
// controls' ids are given to them by the plug-in object; the ones the dialogs handle themselves
// are named here.
#pragma once

// Dialogs, icons and the cursor.
#define IDD_INTERFACE 101
#define IDD_PREVIEW 105
#define IDD_ABOUT 111
#define IDD_SAVE_AS 113
#define IDC_PICK_CURSOR 102
#define IDI_INTERFACE 116
#define IDI_ABOUT 3000

// Parameter dialog.
#define IDC_PRESETS 1001
#define IDC_SAVE_PRESET 1002
#define IDC_DELETE_PRESET 1003
#define IDC_UNDO 1004
#define IDC_ZOOM_IN 1005
#define IDC_ZOOM_OUT 1006
#define IDC_ZOOM_LABEL 1007
#define IDC_REDO 1010
#define IDC_OPEN_PRESETS 1015
#define IDC_RESET 1084
#define IDC_FIXED_PREVIEW 1085

// Preview dialog: the invisible static that marks the picture area.
#define IDC_PICTURE 1022

// About box: the text.
#define IDC_ABOUT_TEXT 1083

// Save-as dialog: the name.
#define IDC_PRESET_NAME 1073
