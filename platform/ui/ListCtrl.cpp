/*
 * Implements a list control on one of two widgets: a QTreeWidget for report view with small
 * images, or a QListWidget for icon view with normal images. Each method checks which one m_widget
 * is and acts on it inside Ui; any other widget gets a failure value. Items keep their image index
 * so ApplyImages can redraw every icon. An item whose text does not show as it is keeps its bytes
 * beside the shown text, so GetItemText returns what it was given.
 */
#include "platform/ui/ListCtrl.h"

#include "platform/ui/FileNames.h"
#include "platform/ui/ImageList.h"

#include <QHeaderView>
#include <QListWidget>
#include <QPixmap>
#include <QStyle>
#include <QTreeWidget>

namespace ui {

namespace {

// This holds each item's image index, kept so ApplyImages can look up its icon again when the list
// changes.
constexpr int kImageRole = Qt::UserRole + 1;
// An item's text as bytes, kept beside the text shown when the two differ
// (a file name that is not UTF-8): the item gives back what it was given.
constexpr int kBytesRole = Qt::UserRole + 2;

QString FromUtf8(const std::string& text)
{
    return ToDisplay(text);
}

QVariant BytesBehind(const std::string& text)
{
    if (ShowsAsItIs(text))
        return {};
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string TextOf(const QString& shown, const QVariant& bytes)
{
    return bytes.isValid() ? bytes.toByteArray().toStdString() : shown.toStdString();
}

QIcon IconFor(const ImageList* list, int image)
{
    // No list or a negative index gives an empty icon. So does an index past the list's end, since
    // GetImage returns a null image then.
    if (!list || image < 0)
        return {};
    QImage picture = list->GetImage(image);
    // The pixmap shares the list's pixels instead of holding a converted copy.
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture, Qt::NoFormatConversion));
}

} // namespace

bool ListCtrl::IsIconView() const
{
    return Ui([&] { return qobject_cast<QListWidget*>(m_widget.data()) != nullptr; });
}

void ListCtrl::OnAttached()
{
    if (auto* icons = qobject_cast<QListWidget*>(m_widget.data()))
        icons->setViewMode(QListView::IconMode);
}

int ListCtrl::InsertColumn(int column, const std::string& heading, int, int width)
{
    return Ui([&] {
        auto* report = qobject_cast<QTreeWidget*>(m_widget.data());
        if (!report || column < 0)
            return -1;
        QTreeWidgetItem* header = report->headerItem();
        // The count comes from the "columns" property set below, which reads 0 before the first
        // insert, not from the widget's own column count. Example: with 2 columns, inserting at 5
        // clamps to 2 and appends, while inserting at 0 shifts both headings right.
        int count = report->property("columns").toInt();
        if (column > count)
            column = count;
        QStringList labels;
        for (int i = 0; i < count; ++i)
            labels << header->text(i);
        labels.insert(column, FromUtf8(heading));
        report->setColumnCount(static_cast<int>(labels.size()));
        report->setHeaderLabels(labels);
        report->setProperty("columns", static_cast<int>(labels.size()));
        if (width >= 0)
            report->header()->resizeSection(column, width);
        return column;
    });
}

int ListCtrl::InsertItem(int index, const std::string& text, int image)
{
    return Ui([&] {
        QString value = FromUtf8(text);
        // Info tips show the full text as a tooltip. They apply only to report rows, and only to
        // items inserted while the style is set.
        bool infoTip = (m_extendedStyle & LVS_EX_INFOTIP) != 0;
        if (auto* report = qobject_cast<QTreeWidget*>(m_widget.data())) {
            int count = report->topLevelItemCount();
            // A negative or too-large index appends, and the index actually used is returned.
            if (index < 0 || index > count)
                index = count;
            auto* item = new QTreeWidgetItem;
            item->setText(0, value);
            item->setData(0, kBytesRole, BytesBehind(text));
            item->setData(0, kImageRole, image);
            item->setIcon(0, IconFor(m_smallImages, image));
            if (infoTip)
                item->setToolTip(0, value);
            report->insertTopLevelItem(index, item);
            return index;
        }
        if (auto* icons = qobject_cast<QListWidget*>(m_widget.data())) {
            int count = icons->count();
            if (index < 0 || index > count)
                index = count;
            auto* item = new QListWidgetItem(value);
            item->setData(kBytesRole, BytesBehind(text));
            item->setData(kImageRole, image);
            item->setIcon(IconFor(m_normalImages, image));
            item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
            icons->insertItem(index, item);
            return index;
        }
        return -1;
    });
}

int ListCtrl::GetItemCount() const
{
    // Goes through LVM_GETITEMCOUNT, whose case in OnControlMessage counts top-level rows or list
    // entries, and gives 0 for any other widget.
    return static_cast<int>(const_cast<ListCtrl*>(this)->SendMessage(LVM_GETITEMCOUNT, 0, 0));
}

std::string ListCtrl::GetItemText(int item, int subItem) const
{
    return Ui([&] {
        if (auto* report = qobject_cast<QTreeWidget*>(m_widget.data())) {
            QTreeWidgetItem* row = report->topLevelItem(item);
            // A missing row gives an empty string. In icon view only sub-item 0 has text.
            return row ? TextOf(row->text(subItem), row->data(subItem, kBytesRole)) : std::string();
        }
        if (auto* icons = qobject_cast<QListWidget*>(m_widget.data())) {
            QListWidgetItem* entry = icons->item(item);
            return entry && subItem == 0 ? TextOf(entry->text(), entry->data(kBytesRole)) : std::string();
        }
        return std::string();
    });
}

bool ListCtrl::SetItemText(int item, int subItem, const std::string& text)
{
    return Ui([&] {
        if (auto* report = qobject_cast<QTreeWidget*>(m_widget.data())) {
            QTreeWidgetItem* row = report->topLevelItem(item);
            if (!row)
                return false;
            row->setText(subItem, FromUtf8(text));
            // This also replaces bytes kept for an earlier text: UTF-8 text stores an invalid
            // value, so TextOf falls back to the shown text.
            row->setData(subItem, kBytesRole, BytesBehind(text));
            return true;
        }
        if (auto* icons = qobject_cast<QListWidget*>(m_widget.data())) {
            QListWidgetItem* entry = icons->item(item);
            if (!entry || subItem != 0)
                return false;
            entry->setText(FromUtf8(text));
            entry->setData(kBytesRole, BytesBehind(text));
            return true;
        }
        return false;
    });
}

int ListCtrl::GetItemImage(int item) const
{
    return Ui([&] {
        if (auto* report = qobject_cast<QTreeWidget*>(m_widget.data())) {
            QTreeWidgetItem* row = report->topLevelItem(item);
            // Gives -1 for a missing item. A stored -1 also means no icon in IconFor.
            return row ? row->data(0, kImageRole).toInt() : -1;
        }
        if (auto* icons = qobject_cast<QListWidget*>(m_widget.data())) {
            QListWidgetItem* entry = icons->item(item);
            return entry ? entry->data(kImageRole).toInt() : -1;
        }
        return -1;
    });
}

bool ListCtrl::DeleteItem(int item)
{
    return Ui([&] {
        if (auto* report = qobject_cast<QTreeWidget*>(m_widget.data())) {
            // take gives null for an index out of range, and deleting null does nothing, so that
            // case returns false.
            QTreeWidgetItem* row = report->takeTopLevelItem(item);
            delete row;
            return row != nullptr;
        }
        if (auto* icons = qobject_cast<QListWidget*>(m_widget.data())) {
            QListWidgetItem* entry = icons->takeItem(item);
            delete entry;
            return entry != nullptr;
        }
        return false;
    });
}

bool ListCtrl::DeleteAllItems()
{
    return Ui([&] {
        if (auto* report = qobject_cast<QTreeWidget*>(m_widget.data())) {
            report->clear();
            return true;
        }
        if (auto* icons = qobject_cast<QListWidget*>(m_widget.data())) {
            icons->clear();
            return true;
        }
        return false;
    });
}

std::vector<int> ListCtrl::DeleteSelectedItems()
{
    return Ui([&] {
        std::vector<int> rows;
        auto* report = qobject_cast<QTreeWidget*>(m_widget.data());
        auto* icons = qobject_cast<QListWidget*>(m_widget.data());
        // Indexes are gathered in ascending order and returned that way, as positions before any
        // removal.
        int count = report ? report->topLevelItemCount() : icons ? icons->count() : 0;
        for (int i = 0; i < count; ++i)
            if (report ? report->topLevelItem(i)->isSelected() : icons->item(i)->isSelected())
                rows.push_back(i);
        if (rows.empty())
            return rows;
        // Without a selection left, a removed row no longer costs a pass over
        // every selected range; from the bottom up, the indexes still to go stay valid.
        if (report)
            report->clearSelection();
        else
            icons->clearSelection();
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            if (report)
                delete report->takeTopLevelItem(*row);
            else
                delete icons->takeItem(*row);
        }
        return rows;
    });
}

int ListCtrl::GetNextItem(int start, int flags) const
{
    return Ui([&] {
        auto selectedAt = [&](int i) -> int {
            if (auto* report = qobject_cast<QTreeWidget*>(m_widget.data())) {
                QTreeWidgetItem* row = report->topLevelItem(i);
                return row ? (row->isSelected() ? 1 : 0) : -1;
            }
            if (auto* icons = qobject_cast<QListWidget*>(m_widget.data())) {
                QListWidgetItem* entry = icons->item(i);
                return entry ? (entry->isSelected() ? 1 : 0) : -1;
            }
            return -1;
        };
        // Starts after start, or at 0 when start is negative, and gives -1 at the first index with
        // no item. Example: with rows 0 to 3 and only row 2 selected, (-1, LVNI_SELECTED) gives 2
        // and (2, LVNI_SELECTED) gives -1; without the flag, (1, 0) gives 2.
        for (int i = start < 0 ? 0 : start + 1;; ++i) {
            int state = selectedAt(i);
            if (state < 0)
                return -1;
            if (!(flags & LVNI_SELECTED) || state == 1)
                return i;
        }
    });
}

bool ListCtrl::SetItemState(int item, unsigned state, unsigned mask)
{
    return Ui([&] {
        // Only the selection bit is honoured. A mask without it changes nothing and still reports
        // success.
        if (!(mask & LVIS_SELECTED))
            return true;
        bool selected = (state & LVIS_SELECTED) != 0;
        if (auto* report = qobject_cast<QTreeWidget*>(m_widget.data())) {
            QTreeWidgetItem* row = report->topLevelItem(item);
            if (!row)
                return false;
            row->setSelected(selected);
            return true;
        }
        if (auto* icons = qobject_cast<QListWidget*>(m_widget.data())) {
            QListWidgetItem* entry = icons->item(item);
            if (!entry)
                return false;
            entry->setSelected(selected);
            return true;
        }
        return false;
    });
}

int ListCtrl::GetSelectedCount() const
{
    int count = 0;
    // Each call resumes after the previous hit, so the whole list is walked once in all.
    for (int i = GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetNextItem(i, LVNI_SELECTED))
        ++count;
    return count;
}

bool ListCtrl::EnsureVisible(int item, bool partialOK)
{
    return SendMessage(LVM_ENSUREVISIBLE, static_cast<WParam>(item), partialOK ? 1 : 0) != 0;
}

ImageList* ListCtrl::SetImageList(ImageList* list, int which)
{
    return Ui([&] {
        // LVSIL_SMALL picks the small list and any other value the normal one. The list is only
        // pointed to, never deleted here; the previous one is returned.
        ImageList*& slot = which == LVSIL_SMALL ? m_smallImages : m_normalImages;
        ImageList* previous = slot;
        slot = list;
        ApplyImages();
        return previous;
    });
}

ImageList* ListCtrl::GetImageList(int which) const
{
    return which == LVSIL_SMALL ? m_smallImages : m_normalImages;
}

unsigned ListCtrl::SetExtendedStyle(unsigned styles)
{
    return Ui([&] {
        unsigned previous = m_extendedStyle;
        m_extendedStyle = styles;
        if (auto* report = qobject_cast<QTreeWidget*>(m_widget.data())) {
            // Grid lines are only a dynamic property. The unpolish and polish below make the style
            // read it again.
            report->setProperty("gridlines", (styles & LVS_EX_GRIDLINES) != 0);
            // Rows are always selected whole. FULLROWSELECT only decides whether the focus frame
            // spans all columns.
            report->setSelectionBehavior(QAbstractItemView::SelectRows);
            report->setAllColumnsShowFocus((styles & LVS_EX_FULLROWSELECT) != 0);
            report->style()->unpolish(report);
            report->style()->polish(report);
        }
        // Returns the styles that were set before. An icon view only records the new ones.
        return previous;
    });
}

void ListCtrl::ApplyImages()
{
    // Sizes the view from the current list, then rebuilds each item's icon from its stored index.
    // Without a list the icon size stays as it was and every icon becomes empty.
    if (auto* report = qobject_cast<QTreeWidget*>(m_widget.data())) {
        if (m_smallImages)
            report->setIconSize(m_smallImages->GetImageSize());
        for (int i = 0; i < report->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = report->topLevelItem(i);
            row->setIcon(0, IconFor(m_smallImages, row->data(0, kImageRole).toInt()));
        }
    } else if (auto* icons = qobject_cast<QListWidget*>(m_widget.data())) {
        if (m_normalImages) {
            QSize size = m_normalImages->GetImageSize();
            icons->setIconSize(size);
            // Each grid cell is the icon plus 16 pixels across, and below the icon one text line
            // plus 14 pixels. For example, 32x32 icons with a 15-pixel font give cells of 48 by
            // 61.
            icons->setGridSize(QSize(size.width() + 16, size.height() + icons->fontMetrics().height() + 14));
        }
        for (int i = 0; i < icons->count(); ++i) {
            QListWidgetItem* entry = icons->item(i);
            entry->setIcon(IconFor(m_normalImages, entry->data(kImageRole).toInt()));
        }
    }
}

LResult ListCtrl::OnControlMessage(MessageId message, WParam wParam, LParam lParam)
{
    auto* report = qobject_cast<QTreeWidget*>(m_widget.data());
    auto* icons = qobject_cast<QListWidget*>(m_widget.data());
    switch (message) {
    case LVM_GETITEMCOUNT:
        return report ? report->topLevelItemCount() : icons ? icons->count() : 0;
    case LVM_ENSUREVISIBLE: {
        int item = static_cast<int>(wParam);
        if (report) {
            QTreeWidgetItem* row = report->topLevelItem(item);
            if (!row)
                return 0;
            QRect shown = report->visualItemRect(row);
            QRect view = report->viewport()->rect();
            // A row fully in view always suffices. With a nonzero lParam a partly visible row does
            // too: a row half below the viewport scrolls into view when lParam is 0 and stays put
            // when it is 1.
            bool enough = view.contains(shown) || (lParam != 0 && view.intersects(shown));
            if (!enough)
                report->scrollToItem(row, QAbstractItemView::EnsureVisible);
            return 1;
        }
        if (icons) {
            QListWidgetItem* entry = icons->item(item);
            if (!entry)
                return 0;
            // Icon view ignores lParam and lets scrollToItem decide whether to scroll.
            icons->scrollToItem(entry, QAbstractItemView::EnsureVisible);
            return 1;
        }
        return 0;
    }
    case LVM_SETIMAGELIST: {
        ImageList*& slot = static_cast<int>(wParam) == LVSIL_SMALL ? m_smallImages : m_normalImages;
        ImageList* previous = slot;
        // The same swap as SetImageList, with the list pointer carried in lParam and the previous
        // pointer returned as the result.
        slot = reinterpret_cast<ImageList*>(lParam);
        ApplyImages();
        return reinterpret_cast<LResult>(previous);
    }
    default:
        return 0;
    }
}

} // namespace ui
