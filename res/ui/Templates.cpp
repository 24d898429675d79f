// The program's dialog templates and menus, in dialog units of the
// "MS Shell Dlg" 8 pt dialog font.
#include "res/ResourceIds.h"

#include "platform/ui/Constants.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Menu.h"

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;
namespace style = ui::style;

// kVisible is the default style for controls; kButton adds TabStop and serves buttons, edits,
// radios and lists.
constexpr unsigned kVisible = style::Visible;
constexpr unsigned kButton = style::Visible | style::TabStop;

// Fills every field it takes, with position and size in dialog units. Callers that need more, such
// as an image, set it on the returned copy.
ControlTemplate Control(int id, ControlKind kind, const char* text, int x, int y, int cx, int cy,
                        unsigned styles = kVisible)
{
    ControlTemplate control;
    control.id = id;
    control.kind = kind;
    control.text = text;
    control.x = x;
    control.y = y;
    control.cx = cx;
    control.cy = cy;
    control.styles = styles;
    return control;
}

ControlTemplate Banner()
{
    // Spans the full 520-unit page width from the top-left corner and is 49 units tall; the header
    // bitmap is attached through imageId rather than text.
    ControlTemplate banner = Control(IDC_STATIC, ControlKind::StaticPicture, "", 0, 0, 520, 49);
    banner.imageId = IDB_HEADER_BANNER;
    return banner;
}

// The defaults give the 55 by 18 visible tab-stop button that most pages use in their bottom row
// at y 278, which ends at 296 inside the 300-unit page.
ControlTemplate PushButton(int id, const char* text, int x, int y, int cx = 55, int cy = 18,
                           unsigned styles = kButton)
{
    return Control(id, ControlKind::PushButton, text, x, y, cx, cy, styles);
}

// The three small buttons over the banner's right end; the buy button is
// never visible.
void AddTopRightButtons(DialogTemplate& page, int buyId, int buyX, int minimizeId, int minimizeX, int closeId)
{
    // The buy button gets TabStop without Visible, so it is created hidden; minimize and close use
    // the default kButton.
    page.controls.push_back(PushButton(buyId, "", buyX, 0, 18, 14, style::TabStop));
    page.controls.push_back(PushButton(minimizeId, "", minimizeX, 0, 18, 14));
    // Close is fixed at x 501, ending at 519 within the 520 width; on the main page, buy at
    // 464..482 and minimize at 483..501 sit in a row with it.
    page.controls.push_back(PushButton(closeId, "", 501, 0, 18, 14));
}

DialogTemplate Page(int id, bool visible)
{
    DialogTemplate page;
    page.id = id;
    page.cx = 520;
    page.cy = 300;
    // visible picks one flag or the other: the main page starts shown without SysMenu, and every
    // other page starts hidden and gets SysMenu instead.
    page.styles = style::Popup | style::Border | style::AppWindow | (visible ? style::Visible : style::SysMenu);
    // The banner is always the first control of every page.
    page.controls.push_back(Banner());
    return page;
}

DialogTemplate MainPage()
{
    DialogTemplate page = Page(IDD_MAIN_PAGE, true);
    // Each radio button sits in its own group box. The first box spans x 37..482 and y 122..177,
    // just above the second, which begins at 179.
    page.controls.push_back(Control(IDC_STATIC, ControlKind::GroupBox, "", 37, 122, 445, 55));
    page.controls.push_back(Control(IDC_RADIO_SINGLE_FILE, ControlKind::RadioButton, "Select single file", 43, 130,
                                    67, 10, kButton | style::Group));
    page.controls.push_back(Control(IDC_EDIT_FILE_PATH, ControlKind::Edit, "", 52, 146, 388, 16,
                                    kButton | style::AutoHScroll));
    page.controls.push_back(PushButton(IDC_BUTTON_BROWSE_FILE, "....", 445, 145, 31, 18));
    page.controls.push_back(Control(IDC_STATIC, ControlKind::GroupBox, "", 38, 179, 445, 37, kVisible | style::Group));
    page.controls.push_back(Control(IDC_RADIO_MULTIPLE_FILES, ControlKind::RadioButton, "Select multiple files", 43,
                                    194, 76, 10, kButton | style::Group));
    page.controls.push_back(PushButton(IDC_MAIN_HELP, "Help", 5, 278, 55, 18, kButton | style::Group));
    page.controls.push_back(PushButton(IDC_BUTTON_NEXT, "Next", 400, 278));
    // Close uses the platform's cancel id rather than a resource id.
    page.controls.push_back(PushButton(ui::IDCANCEL, "Close", 460, 278));
    AddTopRightButtons(page, IDC_MAIN_BUY, 464, IDC_MAIN_MINIMIZE, 483, IDC_MAIN_CLOSE);
    return page;
}

DialogTemplate RecoveryModePage()
{
    DialogTemplate page = Page(IDD_RECOVERY_MODE, false);
    // One group box holds both mode radios; each radio has a 16 by 16 info button at x 165 beside
    // it.
    page.controls.push_back(Control(IDC_STATIC, ControlKind::GroupBox, "Select Recovery mode", 79, 113, 374, 80));
    page.controls.push_back(Control(IDC_RADIO_STANDARD_MODE, ControlKind::RadioButton, "Standard Mode", 87, 129, 65,
                                    10, kButton | style::Group));
    page.controls.push_back(PushButton(IDC_BUTTON_STANDARD_INFO, "", 165, 127, 16, 16));
    page.controls.push_back(Control(IDC_RADIO_ADVANCED_MODE, ControlKind::RadioButton, "Advanced Mode", 87, 151, 67,
                                    10, kButton | style::Group));
    page.controls.push_back(PushButton(IDC_BUTTON_ADVANCED_INFO, "", 165, 148, 16, 16));
    page.controls.push_back(PushButton(IDC_BUTTON_HELP, "Help", 5, 278, 55, 18, kButton | style::Group));
    page.controls.push_back(PushButton(IDC_BUTTON_BACK, "Back", 340, 278));
    page.controls.push_back(PushButton(IDC_BUTTON_NEXT, "Next", 400, 278));
    page.controls.push_back(PushButton(ui::IDCANCEL, "Close", 460, 278));
    AddTopRightButtons(page, IDC_BUTTON_BUY, 464, IDC_BUTTON_MINIMIZE, 483, IDC_BUTTON_CLOSE);
    return page;
}

DialogTemplate FilePreviewPage()
{
    DialogTemplate page = Page(IDD_FILE_PREVIEW, false);
    // Two lists share the row from y 60: a report list at x 7..341 and an icon list at x 344..514,
    // both 200 units tall, above a progress bar spanning x 7..513.
    page.controls.push_back(Control(IDC_LIST_LOG, ControlKind::ListView, "", 7, 60, 334, 200,
                                    kButton | style::ListReport | style::ListAlignLeft));
    page.controls.push_back(Control(IDC_LIST_IMAGES, ControlKind::ListView, "", 344, 60, 170, 200,
                                    kButton | style::ListIcon | style::ListAlignLeft));
    page.controls.push_back(Control(IDC_PROGRESS, ControlKind::Progress, "", 7, 264, 506, 11));
    page.controls.push_back(PushButton(IDC_BUTTON_HELP, "Help", 5, 278));
    page.controls.push_back(PushButton(IDC_BUTTON_HOME, "Home", 65, 278));
    page.controls.push_back(Control(IDC_STATIC_STATUS, ControlKind::StaticText,
                                    "Please wait while process is running....", 149, 280, 186, 12,
                                    kVisible | style::Group));
    page.controls.push_back(PushButton(IDC_BUTTON_BACK, "Back", 339, 278));
    // Stop and Next share almost the same spot, x 400 and 399 at y 279, so the two overlap on this
    // page.
    page.controls.push_back(PushButton(IDC_BUTTON_STOP, "Stop", 400, 279));
    page.controls.push_back(PushButton(IDC_BUTTON_NEXT, "Next", 399, 279));
    page.controls.push_back(PushButton(ui::IDCANCEL, "Close", 460, 279));
    AddTopRightButtons(page, IDC_BUTTON_BUY, 464, IDC_BUTTON_MINIMIZE, 483, IDC_BUTTON_CLOSE);
    return page;
}

DialogTemplate AddMultipleFilesPage()
{
    DialogTemplate page = Page(IDD_ADD_MULTIPLE_FILES, false);
    // Four 65-unit toolbar buttons at x 10, 80, 150 and 220 leave a 5-unit gap between each.
    page.controls.push_back(PushButton(IDC_BUTTON_ADD_FILES, "Add files", 10, 55, 65, 18));
    page.controls.push_back(PushButton(IDC_BUTTON_SEARCH_FILES, "Search files", 80, 55, 65, 18));
    page.controls.push_back(PushButton(IDC_BUTTON_REMOVE_FILES, "Remove files", 150, 55, 65, 18));
    page.controls.push_back(PushButton(IDC_BUTTON_REMOVE_ALL, "Remove All", 220, 55, 65, 18));
    // The file list fills x 7..512 and y 76..244, leaving the rows below for the current-file
    // text, the count, the progress bar and the status line.
    page.controls.push_back(Control(IDC_LIST_FILES, ControlKind::ListView, "", 7, 76, 505, 168,
                                    kButton | style::ListReport | style::ListAlignLeft));
    page.controls.push_back(Control(IDC_STATIC_CURRENT_FILE, ControlKind::StaticText, "", 10, 249, 499, 12));
    page.controls.push_back(Control(IDC_STATIC_FILE_COUNT_LABEL, ControlKind::StaticText, "Number of Docm files:", 11,
                                    252, 66, 10));
    page.controls.push_back(Control(IDC_STATIC_FILE_COUNT, ControlKind::StaticText, "s", 90, 252, 72, 11));
    page.controls.push_back(Control(IDC_PROGRESS, ControlKind::Progress, "", 6, 266, 506, 10));
    page.controls.push_back(Control(IDC_STATIC_STATUS, ControlKind::StaticText,
                                    "Please wait while process is running.....", 166, 285, 128, 8));
    page.controls.push_back(PushButton(IDC_BUTTON_HELP, "Help", 5, 278));
    page.controls.push_back(PushButton(IDC_BUTTON_HOME, "Home", 65, 278));
    page.controls.push_back(PushButton(IDC_BUTTON_BACK, "Back", 340, 278));
    // Next and Stop are given the identical rectangle at x 400, y 278.
    page.controls.push_back(PushButton(IDC_BUTTON_NEXT, "Next", 400, 278));
    page.controls.push_back(PushButton(IDC_BUTTON_STOP, "Stop", 400, 278));
    page.controls.push_back(PushButton(ui::IDCANCEL, "Close", 460, 278));
    AddTopRightButtons(page, IDC_BUTTON_BUY, 465, IDC_BUTTON_MINIMIZE, 484, IDC_BUTTON_CLOSE);
    return page;
}

DialogTemplate SaveFilesPage()
{
    DialogTemplate page = Page(IDD_SAVE_FILES, false);
    page.controls.push_back(Control(IDC_STATIC, ControlKind::GroupBox, "Select path to save repaired file(s)", 34, 106,
                                    449, 57));
    // The destination edit and its browse button share y 123 inside the group box that starts at y
    // 106.
    page.controls.push_back(Control(IDC_EDIT_DESTINATION, ControlKind::Edit, "", 43, 123, 394, 16,
                                    kButton | style::AutoHScroll));
    page.controls.push_back(PushButton(IDC_BUTTON_BROWSE_FOLDER, "....", 443, 123, 33, 18));
    page.controls.push_back(Control(IDC_CHECK_SAVE_IMAGES, ControlKind::CheckBox, "Save recovered images", 46, 146,
                                    91, 10, kButton));
    // The processing-file text at y 171..191 sits above the progress bar at 197, with the status
    // line below it at 212.
    page.controls.push_back(Control(IDC_PROGRESS, ControlKind::Progress, "", 35, 197, 450, 11));
    page.controls.push_back(Control(IDC_STATIC_PROCESSING_FILE, ControlKind::StaticText, "", 38, 171, 450, 20,
                                    kVisible | style::Group));
    page.controls.push_back(Control(IDC_PROGRESS_SMALL, ControlKind::Progress, "", 147, 283, 23, 11));
    page.controls.push_back(Control(IDC_STATIC_SPARE, ControlKind::StaticText, "Static", 201, 280, 23, 14,
                                    kVisible | style::Group));
    page.controls.push_back(PushButton(IDC_BUTTON_HELP, "Help", 5, 278));
    page.controls.push_back(PushButton(IDC_BUTTON_HOME, "Home", 65, 278));
    page.controls.push_back(Control(IDC_STATIC_STATUS, ControlKind::StaticText,
                                    "Please wait while process is running....", 39, 212, 222, 15,
                                    kVisible | style::Group));
    page.controls.push_back(PushButton(IDC_BUTTON_BACK, "Back", 340, 278));
    // Stop and Save take nearly the same place, x 399 and 400 at y 278.
    page.controls.push_back(PushButton(IDC_BUTTON_STOP, "Stop", 399, 278));
    page.controls.push_back(PushButton(IDC_BUTTON_SAVE, "Save", 400, 278));
    page.controls.push_back(PushButton(ui::IDCANCEL, "Close", 460, 278));
    AddTopRightButtons(page, IDC_BUTTON_BUY, 464, IDC_BUTTON_MINIMIZE, 483, IDC_BUTTON_CLOSE);
    return page;
}

// The About box is 220 by 124 units, has SysMenu but neither AppWindow nor Visible, and carries no
// banner; its picture fills the whole box and the OK button sits on top of it.
DialogTemplate AboutBox()
{
    DialogTemplate box;
    box.id = IDD_ABOUTBOX;
    box.cx = 220;
    box.cy = 124;
    box.styles = style::Popup | style::Border | style::SysMenu;
    ControlTemplate picture = Control(IDC_STATIC, ControlKind::StaticPicture, "", 0, 0, 220, 124);
    picture.imageId = IDB_ABOUT_PICTURE;
    box.controls.push_back(picture);
    box.controls.push_back(PushButton(ui::IDOK, "OK", 94, 97, 50, 14));
    return box;
}

// These are namespace-scope objects, so each page builder runs once, during static initialisation,
// when its registration is constructed.
const ui::DialogTemplateRegistration g_main(MainPage());
const ui::DialogTemplateRegistration g_recovery(RecoveryModePage());
const ui::DialogTemplateRegistration g_preview(FilePreviewPage());
const ui::DialogTemplateRegistration g_addFiles(AddMultipleFilesPage());
const ui::DialogTemplateRegistration g_save(SaveFilesPage());
const ui::DialogTemplateRegistration g_about(AboutBox());

// One top-level entry with id 0 and text Menu_Help holds two commands, Help and About, each with
// an empty list of children.
const ui::MenuRegistration g_helpMenu(IDR_MENU_HELP,
                                      {{0, "Menu_Help", {{ID_MENU_HELP, "Help", {}}, {ID_MENU_ABOUT, "About", {}}}}});

} // namespace
