/*
 * Names every numeric id the resources use: dialog templates, pictures and icons, menu commands,
 * embedded files and the controls of each page. Control ids are grouped by page and repeat across
 * pages, so a control id names a control only together with its page.
 */
#pragma once

// Numeric ids of the program's resources: dialog templates, controls,
// pictures, icons, menus and embedded files.

// Dialog templates.
constexpr int IDD_MAIN_PAGE = 102;
constexpr int IDD_SAVE_FILES = 129;
constexpr int IDD_ADD_MULTIPLE_FILES = 130;
constexpr int IDD_FILE_PREVIEW = 131;
constexpr int IDD_RECOVERY_MODE = 132;
constexpr int IDD_ABOUTBOX = 134;

// Pictures and icons.
constexpr int IDR_MAINFRAME = 128;
constexpr int IDB_ABOUT_PICTURE = 135;
// Every picture with a _HOT form has its plain form one number below, as ADD at 137 and ADD_HOT at
// 138, except HELP and HELP_HOT at 150 and 152, so a hot id cannot be worked out by adding one.
constexpr int IDB_PNG_ADD = 137;
constexpr int IDB_PNG_ADD_HOT = 138;
constexpr int IDB_PNG_BACK = 140;
constexpr int IDB_PNG_BACK_HOT = 141;
constexpr int IDI_BUY = 142;
constexpr int IDI_BUY_HOT = 143;
constexpr int IDI_CLOSE = 145;
constexpr int IDI_CLOSE_HOT = 146;
// The close button has both icon ids (145, 146) and picture ids (147, 148).
constexpr int IDB_PNG_CLOSE = 147;
constexpr int IDB_PNG_CLOSE_HOT = 148;
constexpr int IDI_MODE_INFO = 149;
constexpr int IDB_PNG_HELP = 150;
constexpr int IDB_PNG_HELP_HOT = 152;
constexpr int IDB_PNG_HOME = 153;
constexpr int IDB_PNG_HOME_HOT = 154;
constexpr int IDB_FILE_LIST_ICON = 156;
constexpr int IDI_MINIMIZE = 157;
constexpr int IDI_MINIMIZE_HOT = 158;
constexpr int IDB_PNG_NEXT = 159;
constexpr int IDB_PNG_NEXT_HOT = 160;
constexpr int IDB_PNG_OK = 161;
constexpr int IDB_PNG_REMOVE_ALL = 162;
constexpr int IDB_PNG_REMOVE_ALL_HOT = 163;
constexpr int IDB_PNG_REMOVE = 164;
constexpr int IDB_PNG_REMOVE_HOT = 165;
constexpr int IDB_PNG_SAVE = 166;
constexpr int IDB_PNG_SAVE_HOT = 167;
constexpr int IDB_PNG_SEARCH = 168;
constexpr int IDB_PNG_SEARCH_HOT = 169;
constexpr int IDB_PNG_STOP = 170;
constexpr int IDB_PNG_STOP_HOT = 171;
constexpr int IDB_HEADER_BANNER = 172;

// Menus and menu commands.
constexpr int IDR_MENU_HELP = 173;
// Menu commands use their own numbers, apart from the resource ids above.
constexpr int ID_MENU_HELP = 32771;
constexpr int ID_WEB_PREVIEW = 32772;
constexpr int ID_MENU_ABOUT = 32773;

// Embedded files.
constexpr int IDR_WAIT_PAGE = 177;
constexpr int IDR_TEMPLATE_PACKAGE = 181;

constexpr int IDC_STATIC = -1;

// Main page.
constexpr int IDC_RADIO_SINGLE_FILE = 1000;
constexpr int IDC_RADIO_MULTIPLE_FILES = 1001;
constexpr int IDC_EDIT_FILE_PATH = 1004;
constexpr int IDC_MAIN_HELP = 1005;
constexpr int IDC_MAIN_BUY = 1006;
constexpr int IDC_MAIN_MINIMIZE = 1007;
constexpr int IDC_BUTTON_BROWSE_FILE = 1009;
constexpr int IDC_MAIN_CLOSE = 1010;

// Frame of the later pages.
constexpr int IDC_BUTTON_HELP = 1004;
// These ids reuse the main page's numbers: 1004 is the file-path edit there and the help button
// here, and 1010 is the main close button there and the back button here.
constexpr int IDC_BUTTON_MINIMIZE = 1005;
constexpr int IDC_BUTTON_BUY = 1006;
constexpr int IDC_BUTTON_CLOSE = 1007;
constexpr int IDC_BUTTON_NEXT = 1008;
constexpr int IDC_BUTTON_BACK = 1010;
constexpr int IDC_BUTTON_HOME = 1031;
constexpr int IDC_BUTTON_STOP = 1033;
constexpr int IDC_PROGRESS = 1027;
constexpr int IDC_STATIC_STATUS = 1032;

// Recovery-mode page.
constexpr int IDC_RADIO_STANDARD_MODE = 1011;
constexpr int IDC_RADIO_ADVANCED_MODE = 1012;
constexpr int IDC_BUTTON_STANDARD_INFO = 1026;
constexpr int IDC_BUTTON_ADVANCED_INFO = 1027;

// File-preview page.
constexpr int IDC_LIST_IMAGES = 1002;
constexpr int IDC_LIST_LOG = 1015;

// Save page.
constexpr int IDC_BUTTON_SAVE = 1000;
// The save page reuses the main page's 1000 and 1001 for its save and browse-folder buttons.
constexpr int IDC_BUTTON_BROWSE_FOLDER = 1001;
constexpr int IDC_EDIT_DESTINATION = 1003;
constexpr int IDC_CHECK_SAVE_IMAGES = 1011;
constexpr int IDC_PROGRESS_SMALL = 1012;
constexpr int IDC_STATIC_PROCESSING_FILE = 1013;
constexpr int IDC_STATIC_SPARE = 1014;

// Add-multiple-files page.
constexpr int IDC_BUTTON_REMOVE_ALL = 1009;
constexpr int IDC_LIST_FILES = 1021;
constexpr int IDC_BUTTON_SEARCH_FILES = 1022;
constexpr int IDC_BUTTON_REMOVE_FILES = 1023;
constexpr int IDC_BUTTON_ADD_FILES = 1025;
constexpr int IDC_STATIC_FILE_COUNT_LABEL = 1028;
constexpr int IDC_STATIC_FILE_COUNT = 1029;
constexpr int IDC_STATIC_CURRENT_FILE = 1030;
