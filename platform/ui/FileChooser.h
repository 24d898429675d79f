#pragma once

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace ui {

// The desktop's open-file dialog and folder browser. It lists a folder by
// the bytes of its entries: Qt's own file dialog leaves out every name that
// is not UTF-8, so a file copied from an old disk could not even be seen
// there. Names are shown as ToDisplay shows them (U+FFFD for a byte that
// cannot be shown), and what the user chooses comes back as its own bytes.
//
// The user opens folders with a double click or Enter, goes up with "Up"
// (Alt+Up) and home with "Home", types a folder into "Look in", and picks
// files in the list or types their names (several in double quotes) into
// "File name"; a typed pattern such as *.docm lists only what matches it.
class FileChooser : public QDialog {
public:
    struct Options {
        bool chooseFolder = false;   // a folder browser: lists folders only
        bool multiSelect = false;    // several files at once
        bool mustExist = false;      // a typed name must name an existing file
        bool newFolderButton = false; // folder browser: offers "New Folder"
        QString filterDescription;   // shown under the list: ".Docm Files (*.docm)"
        std::string filterPattern;   // "*.docm": "*" and "?", ASCII letters in any case
        std::string defaultExtension; // added to a typed name without a "."
        QString initialFileName;
    };

    FileChooser(QWidget* owner, const QString& title, Options options);

    // Shows folder (bytes); false when it cannot be read, and the chooser
    // stays where it was.
    bool ShowFolder(const std::string& folder);
    const std::string& Folder() const { return m_folder; }
    // After Accepted: the chosen paths (a folder browser: one folder), as bytes.
    const std::vector<std::string>& Chosen() const { return m_chosen; }

    // The controls, for keyboard users' shortcuts and for tests.
    QTreeWidget* Entries() const { return m_entries; }
    QLineEdit* FileNameEdit() const { return m_nameEdit; }
    QLineEdit* FolderEdit() const { return m_folderEdit; }
    QPushButton* OpenButton() const { return m_openButton; }
    QLabel* Notice() const { return m_notice; }
    // The row that shows name as shown, or null.
    QTreeWidgetItem* RowShown(const QString& name) const;

    // The folder a new chooser shows: the last folder a chooser was
    // accepted in, else the current folder.
    static std::string StartFolder();
    // name matches pattern: "*" any run of bytes, "?" one byte, ASCII letters
    // in any case, every other byte as it is.
    static bool Matches(const std::string& name, const std::string& pattern);

    void accept() override;

private:
    void Refill();
    void OnSelectionChanged();
    void OnActivated(QTreeWidgetItem* row);
    void OnFolderTyped();
    void OnNewFolder();
    // A name typed in "File name" or "Look in", as a path.
    std::string TypedPath(const QString& typed) const;
    bool Finish(std::vector<std::string> paths);

    Options m_options;
    std::string m_folder;
    std::string m_pattern;
    std::vector<std::string> m_chosen;
    // What a selection put into "File name", and the paths it stands for:
    // while the text is unchanged, Open takes these bytes.
    QString m_nameFromSelection;
    std::vector<std::string> m_selectedPaths;

    QLineEdit* m_folderEdit = nullptr;
    QToolButton* m_upButton = nullptr;
    QToolButton* m_homeButton = nullptr;
    QTreeWidget* m_entries = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLabel* m_notice = nullptr;
    QPushButton* m_openButton = nullptr;
};

} // namespace ui
