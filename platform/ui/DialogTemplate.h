#pragma once

#include <string>
#include <vector>

namespace ui {

// Kinds of child controls a dialog template can hold.
enum class ControlKind {
    PushButton,
    RadioButton,   // automatic: checks itself when clicked; exclusive within its group
    CheckBox,      // automatic: toggles itself when clicked
    GroupBox,
    Edit,
    StaticText,
    StaticPicture, // shows the bitmap imageId at its natural size
    Progress,
    ListView,
};

// Style bits of templates and their controls.
namespace style {
// Dialog window.
constexpr unsigned Popup = 1u << 0;
constexpr unsigned Visible = 1u << 1;  // shown when created (controls: visible)
constexpr unsigned Border = 1u << 2;
constexpr unsigned SysMenu = 1u << 3;
constexpr unsigned AppWindow = 1u << 4; // own task-bar entry
// Controls.
constexpr unsigned Disabled = 1u << 8;
constexpr unsigned TabStop = 1u << 9;
constexpr unsigned Group = 1u << 10;   // starts a group (radio exclusivity, tab groups)
constexpr unsigned AutoHScroll = 1u << 11;
constexpr unsigned ListReport = 1u << 12;
constexpr unsigned ListIcon = 1u << 13;
constexpr unsigned ListSingleSel = 1u << 14;
constexpr unsigned ListShowSelAlways = 1u << 15;
constexpr unsigned ListAlignLeft = 1u << 16;
constexpr unsigned DefaultButton = 1u << 17;
} // namespace style

struct ControlTemplate {
    int id = -1;             // -1: a control nobody addresses
    ControlKind kind = ControlKind::StaticText;
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    unsigned styles = style::Visible;
    int imageId = 0;         // StaticPicture: the bitmap resource
};

struct DialogTemplate {
    int id = 0;
    int cx = 0, cy = 0;      // dialog units
    unsigned styles = style::Popup | style::Border;
    std::string faceName = "MS Shell Dlg";
    int pointSize = 8;
    std::string caption;
    std::vector<ControlTemplate> controls; // in tab order
};

// The program's dialog templates, by id (its resource script registers them).
class DialogTemplates {
public:
    static void Register(DialogTemplate dialogTemplate);
    static const DialogTemplate* Find(int id);
};

// Registers a template during static initialisation.
struct DialogTemplateRegistration {
    explicit DialogTemplateRegistration(DialogTemplate dialogTemplate)
    {
        DialogTemplates::Register(std::move(dialogTemplate));
    }
};

} // namespace ui
