/*
 * A file and folder chooser that reads directories with opendir and readdir and carries every name
 * as raw bytes, turning them into text only for display. The constructor builds the controls and
 * wires them to ShowFolder, which reads, filters and sorts a folder and then refills the list. A
 * selection copies names into "File name" and remembers their byte paths. accept turns that field
 * into navigation, a new filter or paths, and Finish checks those paths before the dialog closes.
 * m_folder changes only after a folder was read, so a failed navigation leaves the list as it was,
 * and each accepted folder is remembered for the next chooser.
 */
#include "platform/ui/FileChooser.h"

#include "platform/ui/FileNames.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace ui {

namespace {

// The exact bytes are kept on each row so selection and activation rebuild the path even when the
// shown text holds replacement characters.
constexpr int kBytesRole = Qt::UserRole + 1;  // the entry's name, as bytes
constexpr int kFolderRole = Qt::UserRole + 2; // true for a folder

enum Column { kNameColumn, kSizeColumn, kModifiedColumn };

// The folder of the last accepted chooser (UI thread only).
std::string& LastFolder()
{
    // Created on first use and empty until some chooser is accepted.
    static std::string folder;
    return folder;
}

// Adds a slash only where needed: ("/", "a") gives "/a" and ("/x", "a") gives "/x/a"; an empty
// folder gives the bare name.
std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Everything before the last slash: "/x/y" gives "/x", while "/x", "/" and a name without a slash
// all give "/".
std::string Parent(const std::string& folder)
{
    std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return folder.substr(0, slash);
}

// The text after the last slash; the whole string when it has none, and empty when it ends with a
// slash.
std::string LastComponent(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops trailing slashes but keeps a lone root: "/x//" gives "/x".
std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// stat follows links, so a link to a folder counts as a folder; false when stat fails.
bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string BytesOf(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

std::string HomeFolder()
{
    // Only an absolute HOME is used; an unset, empty or relative value falls back to the root.
    const char* home = std::getenv("HOME");
    return home && *home == '/' ? std::string(home) : std::string("/");
}

// Names typed into "File name": several in double quotes, else one.
QStringList TypedNames(const QString& typed)
{
    // Without quotes the whole text is one name, spaces included.
    if (!typed.contains(QLatin1Char('"')))
        return {typed};
    QStringList names;
    const QStringList parts = typed.split(QLatin1Char('"'));
    // Quoted names are the odd pieces after splitting on quotes: "a" "b" splits into "", a, space,
    // b, "" and yields a and b. Text outside quotes and empty quotes are dropped, and an unclosed
    // last quote still yields its text.
    for (qsizetype i = 1; i < parts.size(); i += 2)
        if (!parts[i].isEmpty())
            names << parts[i];
    return names;
}

struct Entry {
    std::string name;
    QString shown;
    bool folder = false;
    bool known = false; // its size and time could be read
    long long size = 0;
    long long modified = 0;
};

// Deleter that closes the directory on every return path.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The entries of folder to list, folders first, then by the name shown.
// Links are shown as what they lead to; hidden names (".x") are left out.
bool ReadEntries(const std::string& folder, bool foldersOnly, const std::string& pattern, std::vector<Entry>& entries)
{
    // Returns false only when the folder cannot be opened. Entries are appended, so callers pass
    // an empty vector.
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return false;
    // Names are stat'ed relative to the open directory's descriptor, so the folder path is not
    // resolved again for each name.
    const int fd = ::dirfd(dir.get());
    while (const dirent* item = ::readdir(dir.get())) {
        Entry entry;
        entry.name = item->d_name;
        // A single test skips ".", ".." and hidden names.
        if (entry.name.empty() || entry.name.front() == '.')
            continue;
        struct stat st {};
        // The first stat follows links, so a link shows the kind, size and time of its target.
        if (::fstatat(fd, item->d_name, &st, 0) == 0) {
            entry.known = true;
            entry.folder = S_ISDIR(st.st_mode);
            entry.size = static_cast<long long>(st.st_size);
            entry.modified = static_cast<long long>(st.st_mtime);
        } else if (::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue; // gone since it was listed
        }
        // A folder browser keeps only folders, links to folders included; folders are never
        // filtered by the pattern.
        if (foldersOnly && !entry.folder)
            continue;
        if (!entry.folder && !pattern.empty() && !FileChooser::Matches(entry.name, pattern))
            continue;
        entry.shown = ToDisplay(entry.name);
        entries.push_back(std::move(entry));
    }
    // Folders come first, then case-insensitive display order. The bytes break ties, so two names
    // that look alike always sort the same way.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder)
            return a.folder;
        int order = a.shown.compare(b.shown, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return true;
}

char FoldAscii(char c)
{
    // Only ASCII letters fold; bytes of multibyte UTF-8 sequences pass unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// Backtracks only to the last star. For "ab.x" against "*.x", the star first takes nothing and '.'
// fails against 'a'; it then takes "a" and then "ab", after which ".x" matches. An empty pattern
// matches only an empty name.
bool FileChooser::Matches(const std::string& name, const std::string& pattern)
{
    // Greedy match with one step back to the last "*".
    std::size_t n = 0, p = 0, starAt = std::string::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string::npos) {
            p = starAt + 1;
            // Retry with the star taking one more byte of the name.
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc" matches "abc*".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// A remembered folder that no longer exists is skipped; when the current folder cannot be read,
// HOME is used.
std::string FileChooser::StartFolder()
{
    if (!LastFolder().empty() && IsFolder(LastFolder()))
        return LastFolder();
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    return error ? HomeFolder() : current.string();
}

// m_pattern can read m_options because m_options is declared first and is already set; a typed
// pattern later replaces it for this chooser only.
FileChooser::FileChooser(QWidget* owner, const QString& title, Options options)
    : QDialog(owner), m_options(std::move(options)), m_pattern(m_options.filterPattern)
{
    const bool folders = m_options.chooseFolder;
    setObjectName(QStringLiteral("FileChooser")); // the application's look has rules for it
    setWindowTitle(!title.isEmpty() ? title : folders ? tr("Select Folder") : tr("Open"));
    setSizeGripEnabled(true);

    auto* lookIn = new QLabel(tr("&Look in:"));
    m_folderEdit = new QLineEdit;
    lookIn->setBuddy(m_folderEdit);
    m_upButton = new QToolButton;
    m_upButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_upButton->setText(tr("Up"));
    m_upButton->setToolTip(tr("Up one folder (Alt+Up)"));
    m_upButton->setAccessibleName(tr("Up one folder"));
    // Alt+Up works from anywhere in the dialog.
    m_upButton->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
    m_homeButton = new QToolButton;
    m_homeButton->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    m_homeButton->setText(tr("Home"));
    m_homeButton->setToolTip(tr("Home folder"));
    m_homeButton->setAccessibleName(tr("Home folder"));
    auto* top = new QHBoxLayout;
    top->addWidget(lookIn);
    top->addWidget(m_folderEdit, 1);
    top->addWidget(m_upButton);
    top->addWidget(m_homeButton);

    m_entries = new QTreeWidget;
    m_entries->setAccessibleName(folders ? tr("Folders") : tr("Files and folders"));
    m_entries->setColumnCount(3);
    m_entries->setHeaderLabels({tr("Name"), tr("Size"), tr("Date Modified")});
    m_entries->setRootIsDecorated(false);
    m_entries->setUniformRowHeights(true);
    m_entries->setAllColumnsShowFocus(true);
    m_entries->setSelectionMode(m_options.multiSelect ? QAbstractItemView::ExtendedSelection
                                                      : QAbstractItemView::SingleSelection);
    m_entries->header()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    m_entries->header()->setSectionResizeMode(kSizeColumn, QHeaderView::ResizeToContents);
    m_entries->header()->setSectionResizeMode(kModifiedColumn, QHeaderView::ResizeToContents);
    m_entries->header()->setStretchLastSection(false);
    // Folder rows never show a size, so a folder browser hides the column.
    m_entries->setColumnHidden(kSizeColumn, folders);

    auto* nameLabel = new QLabel(folders ? tr("&Folder:") : tr("File &name:"));
    m_nameEdit = new QLineEdit;
    nameLabel->setBuddy(m_nameEdit);
    auto* form = new QGridLayout;
    form->addWidget(nameLabel, 0, 0);
    form->addWidget(m_nameEdit, 0, 1);
    if (!folders) {
        auto* typeLabel = new QLabel(tr("Files of type:"));
        auto* type = new QLabel(m_options.filterDescription.isEmpty() ? tr("All files") : m_options.filterDescription);
        typeLabel->setBuddy(type);
        form->addWidget(typeLabel, 1, 0);
        form->addWidget(type, 1, 1);
    }

    m_notice = new QLabel;
    m_notice->setWordWrap(true);
    // Plain text, so names containing markup characters appear literally.
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setAccessibleName(tr("Notice"));

    // No button is the default: Enter opens a folder in the list, goes to
    // the folder typed in "Look in" and opens what "File name" names.
    auto* buttons = new QHBoxLayout;
    if (folders && m_options.newFolderButton) {
        auto* newFolder = new QPushButton(tr("&New Folder"));
        newFolder->setAutoDefault(false);
        connect(newFolder, &QPushButton::clicked, this, [this] { OnNewFolder(); });
        buttons->addWidget(newFolder);
    }
    buttons->addStretch(1);
    m_openButton = new QPushButton(folders ? tr("&Choose") : tr("&Open"));
    m_openButton->setAutoDefault(false);
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(m_openButton);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_entries, 1);
    layout->addLayout(form);
    layout->addWidget(m_notice);
    layout->addLayout(buttons);
    resize(700, 460);

    connect(m_openButton, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // The parent of "/" is "/", so Up at the root would only reread it; ShowFolder disables the
    // button there.
    connect(m_upButton, &QToolButton::clicked, this, [this] { ShowFolder(Parent(m_folder)); });
    connect(m_homeButton, &QToolButton::clicked, this, [this] { ShowFolder(HomeFolder()); });
    connect(m_folderEdit, &QLineEdit::returnPressed, this, [this] { OnFolderTyped(); });
    // Enter in "File name" runs accept, which may navigate, filter or finish.
    connect(m_nameEdit, &QLineEdit::returnPressed, this, [this] { accept(); });
    connect(m_entries, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    connect(m_entries, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* row, int) { OnActivated(row); });

    // Falls back to the root when the start folder cannot be listed; if that fails too, the list
    // stays empty with a notice.
    if (!ShowFolder(StartFolder()))
        ShowFolder("/");
    m_nameEdit->setText(m_options.initialFileName);
    m_nameEdit->setFocus();
}

bool FileChooser::ShowFolder(const std::string& folder)
{
    // Trailing slashes are dropped so Up and the "Look in" comparison work on one spelling; an
    // empty result counts as unreadable.
    std::string target = WithoutTrailingSlash(folder);
    std::vector<Entry> entries;
    if (target.empty() || !ReadEntries(target, m_options.chooseFolder, m_pattern, entries)) {
        m_notice->setText(tr("\u201C%1\u201D cannot be opened.").arg(ToDisplay(target)));
        // On failure "Look in" is reset to the current folder, dropping what was typed.
        m_folderEdit->setText(ToDisplay(m_folder));
        return false;
    }
    m_folder = std::move(target);
    m_notice->clear();
    m_folderEdit->setText(ToDisplay(m_folder));
    m_upButton->setEnabled(m_folder != "/");

    m_entries->clear();
    // The remembered selection belongs to the old folder, so it is dropped with the rows.
    m_nameFromSelection.clear();
    m_selectedPaths.clear();
    const QLocale locale;
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(entries.size()));
    for (const Entry& entry : entries) {
        auto* row = new QTreeWidgetItem;
        row->setText(kNameColumn, entry.shown);
        row->setIcon(kNameColumn, entry.folder ? folderIcon : fileIcon);
        row->setData(kNameColumn, kBytesRole, QByteArray(entry.name.data(), static_cast<qsizetype>(entry.name.size())));
        row->setData(kNameColumn, kFolderRole, entry.folder);
        // Size and time appear only when the entry's stat succeeded; folders show a time but no
        // size.
        if (entry.known) {
            if (!entry.folder) {
                row->setText(kSizeColumn, locale.formattedDataSize(entry.size));
                row->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
            }
            row->setText(kModifiedColumn, locale.toString(QDateTime::fromSecsSinceEpoch(entry.modified),
                                                           QLocale::ShortFormat));
        }
        rows << row;
    }
    m_entries->addTopLevelItems(rows);
    return true;
}

void FileChooser::Refill()
{
    ShowFolder(m_folder);
}

// Compares shown text, so when two names look alike the first in list order wins.
QTreeWidgetItem* FileChooser::RowShown(const QString& name) const
{
    for (int i = 0; i < m_entries->topLevelItemCount(); ++i)
        if (m_entries->topLevelItem(i)->text(kNameColumn) == name)
            return m_entries->topLevelItem(i);
    return nullptr;
}

void FileChooser::OnSelectionChanged()
{
    QStringList names;
    std::vector<std::string> paths;
    for (int i = 0; i < m_entries->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_entries->topLevelItem(i);
        // Only rows of the kind being chosen count: files in a file chooser, folders in a folder
        // browser.
        if (!row->isSelected() || row->data(kNameColumn, kFolderRole).toBool() != m_options.chooseFolder)
            continue;
        names << row->text(kNameColumn);
        paths.push_back(Join(m_folder, row->data(kNameColumn, kBytesRole).toByteArray().toStdString()));
    }
    // A selection holding nothing of the chosen kind leaves "File name" and the remembered paths
    // untouched.
    if (names.isEmpty())
        return;
    QString text = names.front();
    // Several names are written quoted and space-separated, the form TypedNames reads back.
    if (names.size() > 1)
        text = QLatin1Char('"') + names.join(QLatin1String("\" \"")) + QLatin1Char('"');
    m_nameFromSelection = text;
    m_selectedPaths = std::move(paths);
    m_nameEdit->setText(text);
}

void FileChooser::OnActivated(QTreeWidgetItem* row)
{
    if (!row)
        return;
    const std::string path = Join(m_folder, row->data(kNameColumn, kBytesRole).toByteArray().toStdString());
    // Activating a folder opens it, in a folder browser too.
    if (row->data(kNameColumn, kFolderRole).toBool()) {
        ShowFolder(path);
        return;
    }
    // The activated file alone is selected and finished at once; if Finish refuses, its notice
    // shows and the dialog stays open.
    m_entries->clearSelection();
    row->setSelected(true);
    Finish({path});
}

std::string FileChooser::TypedPath(const QString& typed) const
{
    // "~" and "~/" expand against HOME; any other text is resolved against the shown folder.
    if (typed == QLatin1String("~"))
        return HomeFolder();
    if (typed.startsWith(QLatin1String("~/")))
        return PathFromDisplay(typed.mid(2), HomeFolder());
    return PathFromDisplay(typed, m_folder);
}

void FileChooser::OnFolderTyped()
{
    const QString typed = m_folderEdit->text();
    // Enter on the unchanged folder text rereads the folder.
    if (typed == ToDisplay(m_folder)) {
        Refill();
        return;
    }
    const std::string path = TypedPath(typed);
    // Checked first so that a bad entry leaves the folder and list as they were.
    if (!IsFolder(path)) {
        m_notice->setText(tr("\u201C%1\u201D is not a folder.").arg(typed));
        return;
    }
    ShowFolder(path);
}

void FileChooser::OnNewFolder()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("New Folder"), tr("Name of the new folder:"),
                                               QLineEdit::Normal, tr("New Folder"), &ok);
    if (!ok || name.isEmpty())
        return;
    // Refuses names that would be a path or would stand for this folder or its parent.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        m_notice->setText(tr("\u201C%1\u201D cannot be a folder's name.").arg(name));
        return;
    }
    const std::string path = Join(m_folder, BytesOf(name));
    // The 0777 mode is narrowed by the process umask.
    if (::mkdir(path.c_str(), 0777) != 0) {
        m_notice->setText(tr("The folder \u201C%1\u201D could not be made.").arg(name));
        return;
    }
    Refill();
    // The new folder is found by its shown text and selected, which fills "File name" through
    // OnSelectionChanged.
    if (QTreeWidgetItem* row = RowShown(name)) {
        m_entries->setCurrentItem(row);
        row->setSelected(true);
    }
}

void FileChooser::accept()
{
    m_notice->clear();
    const QString typed = m_nameEdit->text();
    // While the text a selection put there is unchanged, the stored byte paths are used, so names
    // shown with replacement characters still resolve.
    if (!m_nameFromSelection.isEmpty() && typed == m_nameFromSelection) {
        Finish(m_selectedPaths);
        return;
    }
    if (typed.trimmed().isEmpty()) {
        // A folder browser with an empty name chooses the folder being shown.
        if (m_options.chooseFolder) {
            Finish({m_folder});
            return;
        }
        // Open with a folder selected and nothing typed opens the folder.
        QTreeWidgetItem* current = m_entries->currentItem();
        if (current && current->isSelected() && current->data(kNameColumn, kFolderRole).toBool())
            OnActivated(current);
        return;
    }
    const QStringList names = TypedNames(typed);
    if (names.size() == 1 && !m_options.chooseFolder) {
        const QString& name = names.front();
        // A single name with a wildcard becomes the filter and the folder is listed again instead
        // of anything being opened.
        if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
            m_pattern = BytesOf(name); // a pattern lists what matches it
            Refill();
            return;
        }
        const std::string path = TypedPath(name);
        // A single typed folder is opened and the field is cleared.
        if (IsFolder(path)) {
            ShowFolder(path);
            m_nameEdit->clear();
            return;
        }
    }
    std::vector<std::string> paths;
    for (QString name : names) {
        // The default extension is added only to a last component without a dot that is not an
        // existing folder: with extension "txt", "notes" becomes "notes.txt", while "notes.old" is
        // left alone.
        if (!m_options.chooseFolder && !m_options.defaultExtension.empty()
            && !name.section(QLatin1Char('/'), -1).contains(QLatin1Char('.')) && !IsFolder(TypedPath(name)))
            name += QLatin1Char('.') + ToDisplay(m_options.defaultExtension);
        paths.push_back(TypedPath(name));
    }
    Finish(std::move(paths));
}

// Every path is checked before anything is accepted; the first failure shows its notice and leaves
// the dialog open.
bool FileChooser::Finish(std::vector<std::string> paths)
{
    if (paths.empty())
        return false;
    for (const std::string& path : paths) {
        const QString shown = ToDisplay(LastComponent(path));
        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0;
        if (m_options.chooseFolder && !(exists && S_ISDIR(st.st_mode))) {
            m_notice->setText(tr("\u201C%1\u201D is not a folder.").arg(shown));
            return false;
        }
        // A folder is refused only among several paths; a lone folder passes this test.
        if (!m_options.chooseFolder && exists && S_ISDIR(st.st_mode) && paths.size() > 1) {
            m_notice->setText(tr("\u201C%1\u201D is a folder.").arg(shown));
            return false;
        }
        if (!m_options.chooseFolder && m_options.mustExist && !exists) {
            m_notice->setText(tr("\u201C%1\u201D was not found. Check the name and try again.").arg(shown));
            return false;
        }
    }
    m_chosen = std::move(paths);
    // Remembers the folder being shown, not the folder of the chosen paths, for the next
    // StartFolder.
    LastFolder() = m_folder;
    QDialog::accept();
    return true;
}

} // namespace ui
