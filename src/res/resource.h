// Resource ids of the program: string table, dialog templates, controls,
// the side picture and the icon. The numbers are fixed: the templates and
// the code refer to them, and the tests read them back from setup.exe.
#pragma once

// The maker's web site (scheme and host). The home page, the pages opened
// after an installation and the uninstall entry's "URLInfoAbout" use it.
#define SETUP_VENDOR_URL "http://www.quorvane.com"
// The program's own version, as its diagnostics log names it.
#define SETUP_PROGRAM_VERSION "6.1.2"

// String table.
#define IDS_CLOSE_ONE_INSTANCE      1   // one other copy of the product runs
#define IDS_SETUP_CAPTION           2   // caption of the start-up message boxes
#define IDS_SETUP_ABORTED           3   // the user declined closing the copies
#define IDS_CLOSE_INSTANCES         4   // several copies run; %d is their number
#define IDS_CONFIRM_UNINSTALL       6
#define IDS_AGREEMENT_CAPTION       7
#define IDS_FINISH_BUTTON           8
#define IDS_INSTALLED               9
#define IDS_PRESS_FINISH            10
#define IDS_CONFIRM_CANCEL          11
#define IDS_BROWSE_TITLE            12
#define IDS_INVALID_FOLDER          13
#define IDS_OLD_VERSION_FOLDER      14
#define IDS_OLDER_VERSION           16
#define IDS_SAME_VERSION            17
#define IDS_DAMAGED_SETUP           18
#define IDS_PREVIOUS_COPY_NOTE      19
#define IDS_UNINSTALLED             20
#define IDS_YES_BUTTON              21
#define IDS_NO_BUTTON               22
#define IDS_GROUP_TOO_SHORT         23
#define IDS_GROUP_IS_STARTUP        24
#define IDS_INSTALL_FAILED          25  // the item that failed (%s) and the system's reason (%s)
#define IDS_UNDO_INCOMPLETE         26  // after 25: what could not be put back (%s) and why (%s)
#define IDS_NOT_INSTALLED           27  // the last page after a failed installation
#define IDS_NOTHING_CHANGED         28
#define IDS_NOT_ALL_UNDONE          29
#define IDS_RECOVERY_FAILED         30  // an interrupted installation could not be undone: %s, %s (a file in use)
#define IDS_SETUP_RUNNING           31  // a second setup while one runs
#define IDS_CONFIRM_CANCEL_INSTALL  32  // Cancel while installing
#define IDS_RESTART_NEEDED          33  // the last page when files wait for the restart
#define IDS_REFUSED_FOLDER          34  // an install folder that cannot be uninstalled safely: %s
#define IDS_UNINSTALLED_BUT_RESTART 35  // the end of an uninstall that the restart completes
#define IDS_CLOSE_FOR_INSTALL       36  // before an installation: the running copies (%s), one a line
#define IDS_CLOSE_FOR_UNINSTALL     37  // the same before an uninstall
#define IDS_BAD_INSTALL_DIR         38  // an "-instdir" that cannot be used: as received (%s), why (%s)
#define IDS_LOG_NOT_OPENED          39  // "-log FILE" cannot be opened: the file (%s), why (%s)
#define IDS_DESTINATION_IS_FILE     40  // the destination (%s) is a file
#define IDS_RECOVERY_FAILED_CAUSE   41  // as 30, for any other cause: the item (%s), the system's reason (%s), the journal (%s)
#define IDS_DEVICE_FOLDER           42  // an install folder (%s) whose path names a device (NUL, CON, COM1, ...)
#define IDS_GROUP_IS_DEVICE         43  // a program group (%s) that names a device
#define IDS_REMOVING                44  // the progress window of "-passive" while it uninstalls
// The recovery's texts.
#define IDS_CANCELLED_NOT_UNDONE    80  // a cancel whose undo left something
#define IDS_RECOVERY_MISSING        81  // as 30, for a drive or folder that is not there: the item (%s), the drive or folder (%s), the journal (%s)
#define IDS_UNDO_MISSING            82  // as 26, for a drive or folder that is not there: the item (%s), the drive or folder (%s)
// Names of the shortcuts in the program group, in the run's language (the
// product's own shortcut bears the product's name): names that an
// installation stores, which the uninstall looks for in every language.
#define IDS_HELP_SHORTCUT           101
#define IDS_README_SHORTCUT         102
#define IDS_UNINSTALL_SHORTCUT      104
#define IDS_UNINSTALL_INCOMPLETE    130 // the end of an uninstall that left something: what remains (%s)
#define IDS_CLEANUP_COPY_FAILED     131 // no clean-up copy: the item (%s) and the system's reason (%s)
// The room on the drives: the destination page's lines and the message
// that keeps the wizard on its page.
#define IDS_SPACE_NEEDED            140 // what the installation needs (%s)
#define IDS_SPACE_AVAILABLE         141 // the install folder's drive (%s) and its free space (%s)
#define IDS_SPACE_NOT_KNOWN         142 // the drive (%s) whose free space cannot be read
#define IDS_SPACE_SHORT_ELSEWHERE   143 // another drive (%s) that is short: needed (%s), free (%s)
#define IDS_NOT_ENOUGH_SPACE        144 // Next refused: the drive (%s), needed (%s), free (%s)
// The welcome page's beta text (%d is the build number), and a number of
// bytes (%s, with the language's separators) in each unit that the space
// lines show, from bytes up, in order.
#define IDS_BETA_VERSION            150
#define IDS_SIZE_BYTES              151
#define IDS_SIZE_KB                 152
#define IDS_SIZE_MB                 153
#define IDS_SIZE_GB                 154
#define IDS_SIZE_TB                 155
#define IDS_SIZE_PB                 156
#define IDS_SIZE_EB                 157
#define AFX_IDS_APP_TITLE           57344  // the application title

// Dialog templates.
#define IDD_SETUP                   103  // the wizard frame
#define IDD_AGREEMENT               104
#define IDD_WELCOME                 105
#define IDD_FOLDER                  106
#define IDD_GROUP                   107
#define IDD_START                   108
#define IDD_PASSIVE                 109  // the progress window of "-passive"

// Bitmap and icon.
#define IDB_SIDE_PICTURE            101
#define IDR_MAINFRAME               128

// Controls that the code never addresses (labels, the separator, the
// group box).
#ifndef IDC_STATIC
#define IDC_STATIC                  (-1)
#endif

// Controls of the frame (103); Back, Next and Cancel use 3, IDOK and IDCANCEL.
#define IDC_BACK                    3
#define IDC_PICTURE                 1002
// Agreement page (104).
#define IDC_AGREEMENT_TEXT          1000
// Welcome page (105).
#define IDC_VERSION                 1003
// Destination page (106).
#define IDC_CURRENT_USER            1001
#define IDC_ALL_USERS               1002
#define IDC_BROWSE                  1005
#define IDC_FOLDER_HINT             1006
#define IDC_FOLDER                  1013
#define IDC_SPACE_NEEDED            1016  // the space the installation needs
#define IDC_SPACE_AVAILABLE         1017  // the space free on the folder's drive
#define IDC_SPACE_ELSEWHERE         1018  // another drive that is short, or nothing
// Program group page (107).
#define IDC_GROUP                   1000
#define IDC_AUTOSTART               1008
#define IDC_DESKTOP_ICON            1009
// Ready page (108).
#define IDC_READY_TEXT              1010
#define IDC_READY_HINT              1011
#define IDC_INSTALLING              1009
#define IDC_RUN_AFTER               1012
#define IDC_PROGRESS                1014  // the installation's progress bar
#define IDC_PROGRESS_LABEL          1019  // the label that names the bar
#define IDC_PROGRESS_FILE           1015  // the file last put in place
// Progress window (109): IDC_INSTALLING (what the run does), IDC_PROGRESS,
// IDC_PROGRESS_FILE and IDCANCEL.

// The side picture's place in the frame template, in dialog units. The
// frame scales the bitmap to this rectangle at the screen's DPI.
#define PICTURE_LEFT                11
#define PICTURE_TOP                 8
#define PICTURE_WIDTH               81
#define PICTURE_HEIGHT              161

// The framework's standard help command.
#define ID_HELP                     0xE146
